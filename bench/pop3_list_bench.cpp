// The mail list as a browser gets it from the real server, against a raw
// POP3 client sending the same commands to the same Dovecot in the same run:
//   - the first list of 200 new messages (login, STAT, LIST, 200 TOP, QUIT)
//     against raw USER, PASS, STAT, LIST, 200 TOP, QUIT;
//   - the second list of the same mailbox, from the list cache (STAT, LIST,
//     QUIT) against raw USER, PASS, STAT, LIST, QUIT.
// Prints the times and the ratios. Asserts nothing.
//
// Needs root (the mail servers of the test harness run as root) and
// python3; run it from the build folder: bench/pop3_list_bench [rounds].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

constexpr int kMessages = 200;
constexpr int kDefaultRounds = 7;
constexpr int kMaxRounds = 10;
constexpr int kCachedVisits = 10;
const char* const kPassword = "bench-pw";

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What was started, stopped again however the program ends.
std::string g_stack_state, g_server_home, g_message_folder, g_support;

void stop_everything() {
    if (!g_server_home.empty()) {
        std::system(("python3 " + g_support + "/qavo_server.py stop --home " + g_server_home).c_str());
    }
    if (!g_stack_state.empty()) {
        std::system(("python3 " + g_support + "/mailstack.py stop --state " + g_stack_state).c_str());
        std::system(("rm -rf " + g_stack_state).c_str());
    }
    if (!g_message_folder.empty()) {
        std::system(("rm -rf " + g_message_folder).c_str());
    }
}

// Runs a command and returns what it printed; exits when it fails.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::fprintf(stderr, "cannot run: %s\n", command.c_str());
        std::exit(1);
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n%s\n", command.c_str(), output.c_str());
        std::exit(1);
    }
    return output;
}

// The value of "key": in the JSON the harness scripts print (numbers and
// plain strings only).
std::string json_value(const std::string& json, const std::string& key) {
    std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) {
        std::fprintf(stderr, "no %s in %s\n", key.c_str(), json.c_str());
        std::exit(1);
    }
    at = json.find_first_not_of(" ", at + key.size() + 3);
    if (json[at] == '"') {
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    return json.substr(at, json.find_first_of(",}\n", at) - at);
}

// The source folder, from the build folder's CMake cache.
std::string source_folder(const std::string& build_folder) {
    std::ifstream cache(build_folder + "/CMakeCache.txt");
    std::string line;
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(cache, line)) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(key.size());
        }
    }
    std::fprintf(stderr, "no CMakeCache.txt in %s\n", build_folder.c_str());
    std::exit(1);
}

int connect_to(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

// A plain POP3 client: one command at a time, each reply read to its end.
class RawPop3 {
public:
    RawPop3(const std::string& host, int port) : fd_(connect_to(host, port)) { reply(false); }
    ~RawPop3() { ::close(fd_); }

    void command(const std::string& text, bool multi_line) {
        std::string line = text + "\r\n";
        ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        reply(multi_line);
    }

private:
    void reply(bool multi_line) {
        const char* end = multi_line ? "\r\n.\r\n" : "\r\n";
        for (;;) {
            std::size_t at = buffer_.find(end);
            if (at != std::string::npos) {
                if (buffer_.compare(0, 4, "-ERR") == 0) {
                    std::fprintf(stderr, "server: %s\n", buffer_.c_str());
                    std::exit(1);
                }
                buffer_.erase(0, at + std::strlen(end));
                return;
            }
            char chunk[65536];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                std::fprintf(stderr, "the POP3 server closed the connection\n");
                std::exit(1);
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int fd_;
    std::string buffer_;
};

double raw_dialogue(const std::string& host, int port, const std::string& user, bool with_tops) {
    double start = now_seconds();
    RawPop3 pop3(host, port);
    pop3.command("USER " + user, false);
    pop3.command(std::string("PASS ") + kPassword, false);
    pop3.command("STAT", false);
    pop3.command("LIST", true);
    if (with_tops) {
        for (int n = 1; n <= kMessages; ++n) {
            pop3.command("TOP " + std::to_string(n) + " 0", true);
        }
    }
    pop3.command("QUIT", false);
    return now_seconds() - start;
}

// One HTTP request to the gateway, read until it closes the connection.
std::string http_exchange(int port, const std::string& request) {
    int fd = connect_to("127.0.0.1", port);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
        response.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return response;
}

std::string login_request(const std::string& user) {
    std::string body = "a=" + user + "&b=" + kPassword;
    return "POST /mail/index.html HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The link suffix of a list page (after its write link).
std::string suffix_of(const std::string& page) {
    const std::string key = "<a href=\"/mail/write/index.html";
    std::size_t at = page.find(key);
    if (at == std::string::npos) {
        std::fprintf(stderr, "no list page:\n%.600s\n", page.c_str());
        std::exit(1);
    }
    at += key.size();
    return page.substr(at, page.find('"', at) - at);
}

void check_rows(const std::string& page) {
    char last[32];
    std::snprintf(last, sizeof last, "name=\"delete_%d\"", kMessages);
    if (page.find(last) == std::string::npos || page.find("</html>") == std::string::npos) {
        std::fprintf(stderr, "the list is not complete:\n%.600s\n", page.c_str());
        std::exit(1);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& gateway, const std::vector<double>& raw) {
    double g = median(gateway), r = median(raw);
    std::printf("%s: gateway %.4f s (best %.4f), raw POP3 %.4f s (best %.4f), ratio %.2f (goal <= 1.5)\n", what, g,
                *std::min_element(gateway.begin(), gateway.end()), r, *std::min_element(raw.begin(), raw.end()),
                g / r);
}

void write_messages(const std::string& folder) {
    for (int n = 1; n <= kMessages; ++n) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= number %d\r\n"
                      "From: Sender %d <sender%d@example.test>\r\nTo: reader@example.test\r\n"
                      "Date: Tue, 5 Mar 2002 10:20:%02d +0900\r\nMessage-Id: <bench%d@example.test>\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
                      "Received: from relay.example.test by mx.example.test; Tue, 5 Mar 2002 10:20:00 +0900\r\n"
                      "\r\nbody of message %d\r\n",
                      n, n, n, n % 60, n, n);
        std::ofstream(folder + "/" + std::to_string(n) + ".eml", std::ios::binary) << text;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // One gateway user per round, and the gateway has room for ten.
    int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, kMaxRounds) : kDefaultRounds;
    std::string build = qavo::executable_directory() + "/..";
    std::string source = source_folder(build);
    std::string qavo = build + "/qavo";
    std::string support = source + "/tests/support";

    char state_template[] = "/tmp/qvb-XXXXXX";
    char message_template[] = "/tmp/qvb-mail-XXXXXX";
    std::string state = ::mkdtemp(state_template);
    std::string mail = ::mkdtemp(message_template);
    g_support = support;
    g_stack_state = state;
    g_message_folder = mail;
    std::atexit(stop_everything);
    write_messages(mail);

    std::string users;
    std::string gateway_users;
    for (int r = 0; r < rounds; ++r) {
        users += " --user bench" + std::to_string(r) + ":" + kPassword;
        gateway_users += " --user bench" + std::to_string(r) + ":" + kPassword;
    }
    std::string stack = run("python3 " + support + "/mailstack.py start --state " + state + " --no-poppassd" + users);
    std::string host = json_value(stack, "pop3_host");
    int port = std::atoi(json_value(stack, "pop3_port").c_str());
    std::string files;
    for (int n = 1; n <= kMessages; ++n) {
        files += " " + mail + "/" + std::to_string(n) + ".eml";
    }
    for (int r = 0; r < rounds; ++r) {
        run("python3 " + support + "/mailstack.py deliver --state " + state + " bench" + std::to_string(r) + files +
            " > /dev/null");
    }
    std::string server = run("python3 " + support + "/qavo_server.py start --binary " + qavo +
                             " --setting pop3_server=" + host + " --setting pop3_port=" + std::to_string(port) +
                             gateway_users);
    int http_port = std::atoi(json_value(server, "port").c_str());
    std::string home = json_value(server, "home");
    g_server_home = home;

    // Dovecot reads each new mailbox once (its index and caches); neither
    // side is to pay for that.
    for (int r = 0; r < rounds; ++r) {
        raw_dialogue(host, port, "bench" + std::to_string(r), true);
    }
    std::vector<double> raw_first, raw_cached, first, cached;
    for (int r = 0; r < rounds; ++r) {
        std::string user = "bench" + std::to_string(r);
        // Each mailbox is listed once by the gateway with an empty cache;
        // the raw client goes before it in even rounds and after it in odd ones.
        if (r % 2 == 0) raw_first.push_back(raw_dialogue(host, port, user, true));
        double start = now_seconds();
        std::string page = http_exchange(http_port, login_request(user));
        first.push_back(now_seconds() - start);
        if (r % 2 == 1) raw_first.push_back(raw_dialogue(host, port, user, true));
        check_rows(page);
        std::string get = "GET /mail/index.html" + suffix_of(page) + " HTTP/1.0\r\n\r\n";
        for (int i = 0; i < kCachedVisits; ++i) {
            raw_cached.push_back(raw_dialogue(host, port, user, false));
            start = now_seconds();
            std::string again = http_exchange(http_port, get);
            cached.push_back(now_seconds() - start);
            check_rows(again);
        }
    }

    report("mail list, 200 new messages", first, raw_first);
    report("mail list from the cache   ", cached, raw_cached);
    std::printf("(%d first lists and %d cached lists; median and best of each side)\n", rounds,
                rounds * kCachedVisits);
    return 0;
}

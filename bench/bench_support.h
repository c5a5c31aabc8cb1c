// What the benchmarks that drive the real server share: the clock, running
// the test harness's scripts (and stopping what they started however the
// program ends), reading their JSON, a raw POP3 client for the baseline and
// one HTTP exchange with the gateway.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qavo::bench {

inline double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What was started, stopped again however the program ends (register
// stop_everything with std::atexit).
inline std::string g_stack_state, g_server_home, g_message_folder, g_support;

inline void stop_everything() {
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

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Runs a command and returns what it printed; exits when it fails.
inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        fail("cannot run: " + command);
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        fail("failed: " + command + "\n" + output);
    }
    return output;
}

// The value of "key": in the JSON the harness scripts print (numbers and
// plain strings only).
inline std::string json_value(const std::string& json, const std::string& key) {
    std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) {
        fail("no " + key + " in " + json);
    }
    at = json.find_first_not_of(" ", at + key.size() + 3);
    if (json[at] == '"') {
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    }
    return json.substr(at, json.find_first_of(",}\n", at) - at);
}

// The source folder, from the build folder's CMake cache.
inline std::string source_folder(const std::string& build_folder) {
    std::ifstream cache(build_folder + "/CMakeCache.txt");
    std::string line;
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(cache, line)) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(key.size());
        }
    }
    fail("no CMakeCache.txt in " + build_folder);
}

// Where a benchmark finds what it drives: the built server beside it and
// the test harness of the source folder.
struct BenchLayout {
    std::string qavo;     // the server binary
    std::string support;  // tests/support of the source folder
};

inline BenchLayout bench_layout() {
    std::string build = qavo::executable_directory() + "/..";
    return {build + "/qavo", source_folder(build) + "/tests/support"};
}

// The rounds asked for on the command line, within 1..most.
inline int rounds_argument(int argc, char** argv, int fallback, int most) {
    return argc > 1 ? std::clamp(std::atoi(argv[1]), 1, most) : fallback;
}

inline int connect_to(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("cannot connect to " + host + ":" + std::to_string(port));
    }
    return fd;
}

// A plain POP3 client: one command at a time, each reply read to its end.
class RawPop3 {
public:
    RawPop3(const std::string& host, int port) : fd_(connect_to(host, port)) { reply(false); }
    ~RawPop3() { ::close(fd_); }
    RawPop3(const RawPop3&) = delete;
    RawPop3& operator=(const RawPop3&) = delete;

    // USER and PASS, each answered before the next.
    void log_in(const std::string& user, const std::string& password) {
        command("USER " + user, false);
        command("PASS " + password, false);
    }

    // The reply's length.
    std::size_t command(const std::string& text, bool multi_line) {
        send_lines(text + "\r\n");
        return reply(multi_line);
    }
    // Commands sent in one piece (each line ended by CR LF) without waiting,
    // as a client does when the server names PIPELINING; their replies are
    // then read one by one with reply().
    void send_lines(const std::string& lines) { ::send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL); }

    // The next reply, read to its end; its length.
    std::size_t reply(bool multi_line) {
        const std::string end = multi_line ? "\r\n.\r\n" : "\r\n";
        std::size_t searched = 0;
        for (;;) {
            std::size_t at = buffer_.find(end, searched);
            if (at != std::string::npos) {
                if (buffer_.compare(0, 4, "-ERR") == 0) {
                    fail("server: " + buffer_.substr(0, 200));
                }
                std::size_t length = at + end.size();
                buffer_.erase(0, length);
                return length;
            }
            searched = buffer_.size() > end.size() ? buffer_.size() - end.size() : 0;
            char chunk[65536];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                fail("the POP3 server closed the connection");
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

// One HTTP request to the gateway, read until it closes the connection.
inline std::string http_exchange(int port, const std::string& request) {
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

// The login form posted for `user`.
inline std::string login_request(const std::string& user, const std::string& password) {
    std::string body = "a=" + user + "&b=" + password;
    return "POST /mail/index.html HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace qavo::bench

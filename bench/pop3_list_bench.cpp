// The mail list as a browser gets it from the real server, against a raw
// POP3 client sending the same commands to the same Dovecot in the same run:
//   - the first list of 200 new messages (login, STAT, LIST, CAPA, 200 TOP
//     pipelined, QUIT) against raw USER, PASS, STAT, LIST, 200 TOP, QUIT
//     each waiting for its answer;
//   - the second list of the same mailbox, from the list cache (STAT, LIST,
//     QUIT) against raw USER, PASS, STAT, LIST, QUIT.
// Prints the times and the ratios, the share of the raw first list that is
// the server's greeting and login, and how fast a raw client that pipelines
// gets the same first list (the floor the server sets). Asserts nothing.
//
// A first list needs a mailbox the gateway has not listed yet, and the
// gateway has room for ten users: the rounds go through nine mailboxes,
// and a new gateway (with empty list caches) is started for every nine, so
// that the medians rest on enough first lists to stand above the noise of
// a shared machine.
//
// Needs root (the mail servers of the test harness run as root) and
// python3; run it from the build folder: bench/pop3_list_bench [rounds].
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace qavo::bench;

constexpr int kMessages = 200;
constexpr int kMailboxes = 9;
constexpr int kDefaultRounds = 27;
constexpr int kMaxRounds = 90;
constexpr int kCachedVisits = 5;
const char* const kPassword = "bench-pw";

// How a raw dialogue asks for the headers: not at all (the cached list's
// commands), one TOP at a time as a plain client does, or every TOP and
// QUIT in one piece after LIST (what the server allows a client that
// pipelines, with no browser, page or thread in front of it).
enum class RawTops { none, one_by_one, pipelined };

// One raw dialogue; `login`, when given, gets the time up to the answer to
// PASS (the server's greeting and login, which both sides pay alike).
double raw_dialogue(const std::string& host, int port, const std::string& user, RawTops tops,
                    double* login = nullptr) {
    double start = now_seconds();
    RawPop3 pop3(host, port);
    pop3.log_in(user, kPassword);
    if (login != nullptr) {
        *login = now_seconds() - start;
    }
    pop3.command("STAT", false);
    pop3.command("LIST", true);
    if (tops == RawTops::pipelined) {
        std::string batch;
        for (int n = 1; n <= kMessages; ++n) {
            batch += "TOP " + std::to_string(n) + " 0\r\n";
        }
        pop3.send_lines(batch + "QUIT\r\n");
        for (int n = 1; n <= kMessages; ++n) {
            pop3.reply(true);
        }
        pop3.reply(false);
        return now_seconds() - start;
    }
    if (tops == RawTops::one_by_one) {
        for (int n = 1; n <= kMessages; ++n) {
            pop3.command("TOP " + std::to_string(n) + " 0", true);
        }
    }
    pop3.command("QUIT", false);
    return now_seconds() - start;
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

void report(const char* what, const std::vector<double>& gateway, const std::vector<double>& raw, double goal) {
    double g = median(gateway), r = median(raw);
    std::printf("%s: gateway %.4f s (best %.4f), raw POP3 %.4f s (best %.4f), ratio %.2f (goal <= %.1f)\n", what, g,
                *std::min_element(gateway.begin(), gateway.end()), r, *std::min_element(raw.begin(), raw.end()),
                g / r, goal);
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

std::string mailbox_name(int m) { return "bench" + std::to_string(m); }

// A gateway of its own for the mailboxes, with every list cache empty;
// returns its HTTP port (its home is stopped and removed at the exit, or by
// stop_gateway).
int start_gateway(const std::string& qavo, const std::string& host, int port, int mailboxes) {
    std::string users;
    for (int m = 0; m < mailboxes; ++m) {
        users += " --user " + mailbox_name(m) + ":" + kPassword;
    }
    std::string server = run("python3 " + g_support + "/qavo_server.py start --binary " + qavo +
                             " --setting pop3_server=" + host + " --setting pop3_port=" + std::to_string(port) +
                             users);
    g_server_home = json_value(server, "home");
    return std::atoi(json_value(server, "port").c_str());
}

void stop_gateway() {
    run("python3 " + g_support + "/qavo_server.py stop --home " + g_server_home);
    g_server_home.clear();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = rounds_argument(argc, argv, kDefaultRounds, kMaxRounds);
    int mailboxes = std::min(rounds, kMailboxes);
    BenchLayout layout = bench_layout();

    char state_template[] = "/tmp/qvb-XXXXXX";
    char message_template[] = "/tmp/qvb-mail-XXXXXX";
    std::string state = ::mkdtemp(state_template);
    std::string mail = ::mkdtemp(message_template);
    g_support = layout.support;
    g_stack_state = state;
    g_message_folder = mail;
    std::atexit(stop_everything);
    write_messages(mail);

    std::string users;
    for (int m = 0; m < mailboxes; ++m) {
        users += " --user " + mailbox_name(m) + ":" + kPassword;
    }
    std::string stack = run("python3 " + g_support + "/mailstack.py start --state " + state + " --no-poppassd" + users);
    std::string host = json_value(stack, "pop3_host");
    int port = std::atoi(json_value(stack, "pop3_port").c_str());
    std::string files;
    for (int n = 1; n <= kMessages; ++n) {
        files += " " + mail + "/" + std::to_string(n) + ".eml";
    }
    for (int m = 0; m < mailboxes; ++m) {
        run("python3 " + g_support + "/mailstack.py deliver --state " + state + " " + mailbox_name(m) + files +
            " > /dev/null");
    }

    // Dovecot reads each new mailbox once (its index and caches); neither
    // side is to pay for that.
    for (int m = 0; m < mailboxes; ++m) {
        raw_dialogue(host, port, mailbox_name(m), RawTops::one_by_one);
    }
    std::vector<double> raw_first, raw_cached, first, cached, raw_login, raw_pipelined;
    int http_port = 0;
    for (int r = 0; r < rounds; ++r) {
        if (r % mailboxes == 0) {
            if (r != 0) {
                stop_gateway();
            }
            http_port = start_gateway(layout.qavo, host, port, mailboxes);
        }
        std::string user = mailbox_name(r % mailboxes);
        // Each mailbox is listed once by each gateway with an empty cache;
        // the raw clients go before it in even rounds and after it in odd ones.
        double login = 0;
        bool raw_first_in_round = r % 2 == 0;
        if (raw_first_in_round) {
            raw_pipelined.push_back(raw_dialogue(host, port, user, RawTops::pipelined));
            raw_first.push_back(raw_dialogue(host, port, user, RawTops::one_by_one, &login));
        }
        double start = now_seconds();
        std::string page = http_exchange(http_port, login_request(user, kPassword));
        first.push_back(now_seconds() - start);
        if (!raw_first_in_round) {
            raw_first.push_back(raw_dialogue(host, port, user, RawTops::one_by_one, &login));
            raw_pipelined.push_back(raw_dialogue(host, port, user, RawTops::pipelined));
        }
        raw_login.push_back(login);
        check_rows(page);
        std::string get = "GET /mail/index.html" + suffix_of(page) + " HTTP/1.0\r\n\r\n";
        for (int i = 0; i < kCachedVisits; ++i) {
            raw_cached.push_back(raw_dialogue(host, port, user, RawTops::none));
            start = now_seconds();
            std::string again = http_exchange(http_port, get);
            cached.push_back(now_seconds() - start);
            check_rows(again);
        }
    }

    // The gateway pipelines its TOPs (Dovecot names PIPELINING); the raw
    // client waits for every answer, as a plain POP3 client does.
    report("mail list, 200 new messages", first, raw_first, 0.8);
    report("mail list from the cache   ", cached, raw_cached, 1.2);
    std::printf("(%d first lists and %d cached lists through %d gateways; median and best of each side)\n", rounds,
                rounds * kCachedVisits, (rounds + mailboxes - 1) / mailboxes);
    // What no client can save: the server's greeting and login take this
    // share of the raw client's first list, and a raw client that pipelines
    // everything it can shows how far the server lets any client go.
    std::printf("server greeting and login in the raw first list: %.4f s (%.0f%% of it)\n", median(raw_login),
                100.0 * median(raw_login) / median(raw_first));
    std::printf("raw client pipelining its TOPs and QUIT: %.4f s, ratio %.2f (the server's floor)\n",
                median(raw_pipelined), median(raw_pipelined) / median(raw_first));
    return 0;
}

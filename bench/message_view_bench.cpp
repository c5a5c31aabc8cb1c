// A message with a 20 MB attachment viewed and its attachment downloaded
// through the real server, against a raw POP3 client fetching the same
// message (USER, PASS, RETR, QUIT) from the same Dovecot in the same run.
// Prints the times, their ratio (goal: at most 1.5) and how much the
// server's peak resident memory grew while it showed the message (goal: at
// most 16 MB). Asserts nothing.
//
// Needs root (the mail servers of the test harness run as root) and
// python3; run it from the build folder: bench/message_view_bench [rounds].
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "bench_support.h"

namespace {

using namespace qavo::bench;

constexpr std::size_t kAttachmentBytes = 20u << 20;
constexpr int kDefaultRounds = 5;
constexpr int kMaxRounds = 10;
const char* const kPassword = "bench-pw";

double raw_retr(const std::string& host, int port, const std::string& user) {
    double start = now_seconds();
    RawPop3 pop3(host, port);
    pop3.log_in(user, kPassword);
    pop3.command("RETR 1", true);
    pop3.command("QUIT", false);
    return now_seconds() - start;
}

// The text of `page` from `key` up to the next double quote.
std::string quoted_after(const std::string& page, const std::string& key) {
    std::size_t at = page.find(key);
    if (at == std::string::npos) {
        fail("no " + key + " in:\n" + page.substr(0, 600));
    }
    at += key.size();
    return page.substr(at, page.find('"', at) - at);
}

// The peak resident memory of a process so far, in kB.
long peak_resident_kb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

std::string attachment_bytes() {
    std::string bytes(kAttachmentBytes, '\0');
    std::mt19937 random(20);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// A text part and a 20 MB ZIP file in base64 lines of 76 characters.
void write_message(const std::string& path, const std::string& attachment) {
    std::ofstream out(path, std::ios::binary);
    out << "Subject: big attachment\r\nFrom: sender@example.test\r\nTo: reader@example.test\r\n"
           "Date: Tue, 5 Mar 2002 10:20:00 +0900\r\nMessage-Id: <big@example.test>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"=_big\"\r\n\r\n"
           "--=_big\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe archive is attached.\r\n\r\n"
           "--=_big\r\nContent-Type: application/zip; name=\"big.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    char line[80];
    for (std::size_t at = 0; at < attachment.size(); at += 57) {
        std::size_t n = std::min<std::size_t>(57, attachment.size() - at);
        std::size_t length = qavo::base64_encode(line, attachment.data() + at, n);
        out.write(line, static_cast<std::streamsize>(length));
        out << "\r\n";
    }
    out << "\r\n--=_big--\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    // One gateway user per round, and the gateway has room for ten.
    int rounds = rounds_argument(argc, argv, kDefaultRounds, kMaxRounds);
    BenchLayout layout = bench_layout();
    const std::string& qavo = layout.qavo;
    const std::string& support = layout.support;

    char state_template[] = "/tmp/qvb-XXXXXX";
    char message_template[] = "/tmp/qvb-mail-XXXXXX";
    g_support = support;
    g_stack_state = ::mkdtemp(state_template);
    g_message_folder = ::mkdtemp(message_template);
    std::atexit(stop_everything);
    std::string attachment = attachment_bytes();
    std::string message = g_message_folder + "/big.eml";
    write_message(message, attachment);

    std::string users;
    for (int r = 0; r < rounds; ++r) {
        users += " --user bench" + std::to_string(r) + ":" + kPassword;
    }
    std::string stack =
        run("python3 " + support + "/mailstack.py start --state " + g_stack_state + " --no-poppassd" + users);
    std::string host = json_value(stack, "pop3_host");
    int port = std::atoi(json_value(stack, "pop3_port").c_str());
    for (int r = 0; r < rounds; ++r) {
        run("python3 " + support + "/mailstack.py deliver --state " + g_stack_state + " bench" + std::to_string(r) +
            " " + message + " > /dev/null");
    }
    std::string server = run("python3 " + support + "/qavo_server.py start --binary " + qavo +
                             " --setting pop3_server=" + host + " --setting pop3_port=" + std::to_string(port) + users);
    int http_port = std::atoi(json_value(server, "port").c_str());
    g_server_home = json_value(server, "home");
    std::string pid = json_value(server, "pid");

    // Dovecot reads each new mailbox once (its index and caches); neither
    // side is to pay for that.
    for (int r = 0; r < rounds; ++r) {
        raw_retr(host, port, "bench" + std::to_string(r));
    }
    std::vector<double> raw, view, download, both;
    long peak_growth_kb = 0;
    for (int r = 0; r < rounds; ++r) {
        std::string user = "bench" + std::to_string(r);
        std::string list = http_exchange(http_port, login_request(user, kPassword));
        std::string suffix = quoted_after(list, "<a href=\"/mail/write/index.html");
        if (r % 2 == 0) raw.push_back(raw_retr(host, port, user));
        long peak_before = peak_resident_kb(pid);
        double start = now_seconds();
        std::string page = http_exchange(http_port, "GET /mail/0001.html" + suffix + " HTTP/1.0\r\n\r\n");
        double viewed = now_seconds();
        std::string link = quoted_after(page, "<a href=\"/mail/~");
        std::string file = http_exchange(http_port, "GET /mail/~" + link + " HTTP/1.0\r\n\r\n");
        double downloaded = now_seconds();
        peak_growth_kb = std::max(peak_growth_kb, peak_resident_kb(pid) - peak_before);
        if (r % 2 == 1) raw.push_back(raw_retr(host, port, user));
        std::size_t body = file.find("\r\n\r\n");
        if (body == std::string::npos || file.compare(body + 4, std::string::npos, attachment) != 0) {
            fail("the downloaded file differs from the attachment");
        }
        view.push_back(viewed - start);
        download.push_back(downloaded - viewed);
        both.push_back(downloaded - start);
    }

    double r = median(raw);
    std::printf("raw RETR of the %.1f MB message: %.4f s (best %.4f)\n",
                static_cast<double>(std::ifstream(message, std::ios::ate | std::ios::binary).tellg()) / 1048576.0,
                r, *std::min_element(raw.begin(), raw.end()));
    std::printf("message view: %.4f s, download of the 20 MB file: %.4f s\n", median(view), median(download));
    std::printf("view and download: %.4f s (best %.4f), ratio %.2f to the raw RETR (goal <= 1.5)\n", median(both),
                *std::min_element(both.begin(), both.end()), median(both) / r);
    std::printf("peak resident memory grew by %.1f MB while showing the message (goal <= 16 MB)\n",
                static_cast<double>(peak_growth_kb) / 1024.0);
    std::printf("(%d rounds; medians)\n", rounds);
    return 0;
}

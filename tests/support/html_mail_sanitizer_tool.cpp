// Runs the HTML mail sanitiser on standard input and writes what the
// message page would get to standard output (text escaped as the page's
// escaping mode escapes it). Used by the browser tests.
//
//   html_mail_sanitizer_tool [--login NAME] [--suffix TEXT] [--utf8]
//
// --utf8: the input is UTF-8 and is converted to Shift_JIS first.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "common/byte_sink.h"
#include "platform/code_page.h"
#include "sanitizer/html_sanitizer.h"

namespace {

class StdoutSink final : public qavo::ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override { std::fwrite(bytes, 1, length, stdout); }
};

}  // namespace

int main(int argc, char** argv) {
    std::string login = "taro";
    std::string suffix;
    bool utf8 = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--login") == 0 && i + 1 < argc) {
            login = argv[++i];
        } else if (std::strcmp(argv[i], "--suffix") == 0 && i + 1 < argc) {
            suffix = argv[++i];
        } else if (std::strcmp(argv[i], "--utf8") == 0) {
            utf8 = true;
        } else {
            std::fprintf(stderr, "usage: html_mail_sanitizer_tool [--login NAME] [--suffix TEXT] [--utf8]\n");
            return 2;
        }
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (utf8) input = qavo::utf8_to_cp932(input);
    StdoutSink out;
    qavo::EscapingHtmlSink sink(out);
    qavo::sanitize_html_mail(input, qavo::MailLinks{login, suffix}, sink);
    return 0;
}

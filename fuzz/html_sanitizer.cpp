// HTML mail through the sanitiser, with the property that what comes out
// opens no script, frame, form, object or embedded document: whatever the
// mail held, no such tag stands in the page outside a comment (the
// sanitiser leaves a dropped tag's name in one; a name never holds ">",
// so it cannot end the comment).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/byte_sink.h"
#include "sanitizer/html_sanitizer.h"
#include "fuzz_input.h"

namespace {

// The page in lower case with its comments left out.
std::string markup_outside_comments(const std::string& page) {
    std::string markup;
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t open = page.find("<!--", at);
        markup.append(page, at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) {
            break;
        }
        std::size_t close = page.find("-->", open + 4);
        at = close == std::string::npos ? page.size() : close + 3;
    }
    for (char& c : markup) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return markup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    StringSink out;
    EscapingHtmlSink sink(out);
    MailLinks links{"taro", "?user=taro?check=42"};
    sanitize_html_mail(input_text(data, size), links, sink);
    std::string page = markup_outside_comments(out.text);
    for (const char* tag : {"<script", "<iframe", "<frame", "<form", "<object", "<embed", "<base", "<meta"}) {
        if (page.find(tag) != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}

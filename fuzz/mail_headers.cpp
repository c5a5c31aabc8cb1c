// A message's header section through the header collector (unfolding,
// encoded words of every charset, the known fields and their limits), and
// the same text through the encoded-word decoder alone.
#include <cstdint>
#include <memory>
#include <string_view>

#include "mime/encoded_words.h"
#include "mime/header_collector.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    std::string_view text = input_text(data, size);
    auto collector = std::make_unique<HeaderCollector>();
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        collector->add_line(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    collector->finish();
    static char decoded[4096];
    decode_encoded_words(input_text(data, size), decoded, sizeof decoded);
    decode_encoded_words(input_text(data, size), decoded, 7, RawText::as_is);
    return 0;
}

// The transfer codings both ways: base64 and quoted-printable text as it
// arrives decoded, and the property that both give back what was encoded
// (base64 by the system's own encoder, quoted-printable as a mail client
// writes it: lines of at most 76 bytes, soft line breaks, "=" and two
// hexadecimal digits for every byte that is not printable ASCII).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/base64.h"
#include "mime/quoted_printable.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kQuotedPrintableLine = 76;

bool stands_as_itself(unsigned char c) { return c > ' ' && c < 0x7F && c != '='; }

// The bytes in quoted-printable lines (without their line ends): every
// line but the last ends with a soft line break.
std::vector<std::string> quoted_printable_lines(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        std::string unit = stands_as_itself(data[i]) ? std::string(1, static_cast<char>(data[i]))
                                                     : std::string{'=', kDigits[data[i] >> 4], kDigits[data[i] & 15]};
        if (lines.back().size() + unit.size() + 1 > kQuotedPrintableLine) {
            lines.back().push_back('=');
            lines.emplace_back();
        }
        lines.back() += unit;
    }
    return lines;
}

// Decoded line by line, the lines give back the bytes and the CR LF that
// ends the last, hard line.
void check_quoted_printable_round_trip(const std::uint8_t* data, std::size_t size) {
    std::string decoded;
    for (const std::string& line : quoted_printable_lines(data, size)) {
        std::vector<char> target(line.size() + 3);
        decoded.append(target.data(), qavo::quoted_printable_decode_line(target.data(), line.data(), line.size()));
    }
    if (decoded != std::string(reinterpret_cast<const char*>(data), size) + "\r\n") {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    const char* text = reinterpret_cast<const char*>(data);
    std::string decoded(base64_decoded_capacity(size) + 1, '\0');
    base64_decode(decoded.data(), text, size);
    std::string line(size + 3, '\0');  // the line, CR LF and the NUL
    quoted_printable_decode_line(line.data(), text, size);

    std::string encoded(base64_encoded_length(size), '\0');
    std::size_t written = base64_encode(encoded.data(), data, size);
    if (written != encoded.size()) {
        std::abort();
    }
    std::string back(base64_decoded_capacity(written), '\0');
    std::size_t length = base64_decode(back.data(), encoded.data(), written);
    if (length != size || std::memcmp(back.data(), data, size) != 0) {
        std::abort();  // decode(encode(x)) must be x
    }
    check_quoted_printable_round_trip(data, size);
    return 0;
}

#include "http/percent_decoding.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/hex_digits.h"
#include "text/shift_jis_unicode.h"

namespace qavo {

namespace {

// The byte of an escape at `p` ("%" and two digits), or -1 when `p` holds none.
int escaped_byte(const char* p) {
    if (p[0] != '%') {
        return -1;
    }
    int high = hex_digit_value(p[1]);
    if (high < 0) {
        return -1;
    }
    int low = hex_digit_value(p[2]);
    if (low < 0) {
        return -1;
    }
    return high * 16 + low;
}

class BoundedWriter {
public:
    BoundedWriter(char* target, std::size_t max_bytes) : target_(target), room_(max_bytes) {}
    ~BoundedWriter() { target_[written_] = '\0'; }
    bool full() const { return written_ >= room_; }
    bool fits(std::size_t n) const { return written_ + n <= room_; }
    void put(char c) {
        if (!full()) {
            target_[written_++] = c;
        }
    }
    void put(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            put(bytes[i]);
        }
    }

private:
    char* target_;
    std::size_t room_;
    std::size_t written_ = 0;
};

// The length of the well-formed UTF-8 sequence of two to four bytes at
// `text[at]`, with its code point; 0 when none starts there (ASCII, a
// stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code_point) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    code_point = code;
    return length;
}

}  // namespace

void percent_decode(char* target, const char* source, std::size_t max_bytes) {
    BoundedWriter out(target, max_bytes);
    const char* p = source;
    while (*p != '\0' && !out.full()) {
        int byte = escaped_byte(p);
        if (byte >= 0) {
            out.put(static_cast<char>(byte));
            p += 3;
        } else {
            out.put(*p++);
        }
    }
}

void percent_decode_utf8(char* target, const char* source, std::size_t max_bytes) {
    std::string bytes(std::strlen(source), '\0');
    percent_decode(bytes.data(), source, bytes.size());
    bytes.resize(std::strlen(bytes.c_str()));
    BoundedWriter out(target, max_bytes);
    for (std::size_t at = 0; at < bytes.size() && !out.full();) {
        char32_t code_point = 0;
        std::size_t length = utf8_sequence(bytes, at, code_point);
        if (length == 0) {
            out.put(bytes[at++]);
            continue;
        }
        // As a stored file name has it: a character CP932 lacks is "_".
        std::uint16_t code = shift_jis_code_of(code_point);
        if (code == kNoShiftJisCode) {
            out.put('_');
        } else if (code > 0xFF) {
            if (!out.fits(2)) {
                break;  // never half a character
            }
            out.put(static_cast<char>(code >> 8));
            out.put(static_cast<char>(code & 0xFF));
        } else {
            out.put(static_cast<char>(code));
        }
        at += length;
    }
}

}  // namespace qavo

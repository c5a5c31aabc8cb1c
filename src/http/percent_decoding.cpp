#include "http/percent_decoding.h"

#include <string>

#include "common/hex_digits.h"
#include "platform/code_page.h"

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

// The three bytes of a gathered group as one character in Shift_JIS.
std::string utf8_group_to_sjis(const unsigned char* group) {
    unsigned code = ((group[0] & 0x0Fu) << 12) | ((group[1] & 0x3Fu) << 6) | (group[2] & 0x3Fu);
    // Re-encode the code point properly, so that the converter sees valid
    // UTF-8 whatever the continuation bits of the escapes said.
    std::string utf8;
    if (code < 0x80) {
        utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code >> 6));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
    return utf8_to_cp932(utf8);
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
    BoundedWriter out(target, max_bytes);
    unsigned char group[3];
    std::size_t gathered = 0;
    auto flush_unchanged = [&] {
        out.put(reinterpret_cast<const char*>(group), gathered);
        gathered = 0;
    };
    const char* p = source;
    while (*p != '\0' && !out.full()) {
        int byte = escaped_byte(p);
        if (byte < 0) {
            flush_unchanged();
            out.put(*p++);
            continue;
        }
        group[gathered++] = static_cast<unsigned char>(byte);
        p += 3;
        if (gathered == 3) {
            if ((group[0] & 0xF0) == 0xE0) {
                std::string sjis = utf8_group_to_sjis(group);
                out.put(sjis.data(), sjis.size());
                gathered = 0;
            } else {
                flush_unchanged();
            }
        }
    }
    flush_unchanged();
}

}  // namespace qavo

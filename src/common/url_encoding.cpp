/*
 * Percent-encodes a text byte by byte into a caller's buffer, so both halves of a double-byte
 * character are judged separately.
 */
#include "common/url_encoding.h"

#include <cstring>

namespace qavo {

namespace {

bool kept_by_url_encoding(unsigned char c) {
    return c > 0x29 && c <= 0x7A && std::strchr("+,/:;<=>?@[\\]^`%", c) == nullptr;
}

}  // namespace

void url_encode(char* target, const char* text, std::size_t room) {
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t used = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        bool kept = kept_by_url_encoding(c);
        std::size_t cost = kept ? 1 : 3;
        // Using >= reserves the byte for the NUL: with room 4 one "%20" fits, with room 3 it does
        // not.
        if (used + cost >= room) {
            break;
        }
        if (kept) {
            target[used++] = static_cast<char>(c);
        } else {
            target[used++] = '%';
            target[used++] = kHex[c >> 4];
            target[used++] = kHex[c & 0x0F];
        }
    }
    if (room > 0) {
        target[used] = '\0';
    }
}

}  // namespace qavo

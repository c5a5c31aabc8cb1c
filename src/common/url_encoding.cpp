#include "common/url_encoding.h"

#include <cstring>

namespace qavo {
namespace {

bool stays(unsigned char b) {
    return b > 0x29 && b <= 0x7A && b != 0x60 && std::strchr("+,/:;<=>?@[\\]^%", b) == nullptr;
}

}  // namespace

std::size_t url_encode(char* target, std::size_t capacity, std::string_view text) {
    if (capacity == 0) {
        return 0;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t length = 0;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        std::size_t cost = stays(b) ? 1 : 3;
        if (length + cost >= capacity) {
            break;
        }
        if (cost == 1) {
            target[length++] = c;
        } else {
            target[length++] = '%';
            target[length++] = kHex[b >> 4];
            target[length++] = kHex[b & 0x0F];
        }
    }
    target[length] = '\0';
    return length;
}

}  // namespace qavo

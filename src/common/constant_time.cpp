#include "common/constant_time.h"

#include <algorithm>

namespace qavo {

bool constant_time_equal(std::uint64_t a, std::uint64_t b) {
    // Fold the differing bits into one without a branch on any of them.
    volatile std::uint64_t difference = a ^ b;
    std::uint64_t folded = difference;
    folded |= folded >> 32;
    folded |= folded >> 16;
    folded |= folded >> 8;
    return (folded & 0xFFu) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    std::size_t longer = std::max(a.size(), b.size());
    // A length difference counts as a difference, but every byte position of
    // the longer text is still visited (missing bytes read as zero).
    volatile unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < longer; ++i) {
        unsigned byte_a = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
        unsigned byte_b = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
        difference = difference | (byte_a ^ byte_b);
    }
    return difference == 0;
}

}  // namespace qavo

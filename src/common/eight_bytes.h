// Eight bytes of a text looked at in one step, for the walks that cross long
// runs of ordinary bytes (header text, page text): a load, and whether any
// of the eight has a given value or its high bit set.
#pragma once

#include <cstdint>
#include <cstring>

namespace qavo {

inline std::uint64_t load_eight_bytes(const char* bytes) {
    std::uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

inline bool any_high_bit(std::uint64_t v) { return (v & 0x8080808080808080ULL) != 0; }

// Exact for any value of `v` (the borrow of the subtraction cannot make a
// byte look zero when none is).
inline bool any_byte_is(std::uint64_t v, unsigned char value) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::uint64_t x = v ^ (kOnes * value);
    return ((x - kOnes) & ~x & 0x8080808080808080ULL) != 0;
}

}  // namespace qavo

/*
 * Computes MD5 digests of data that may arrive in pieces. update cuts the input into 64-byte
 * blocks, keeping an incomplete one in buffer_, and transform mixes each block into the four words
 * of state_. length_ counts the bytes taken in and so also tells how full buffer_ is. finish sends
 * its padding through update and changes the state, so it must be the last call on an object.
 */
#include "common/md5.h"

#include <cstring>

namespace qavo {
namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the amounts in kShifts run from 4 to 23.
constexpr std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts, four per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

void Md5::transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {  // little-endian words, whatever the host
        x[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
               std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        std::uint32_t f;
        int word;
        // Each round reads all 16 words once, in its own order: round 1 begins with words 1, 6, 11
        // and 0.
        switch (round) {
            case 0: f = (b & c) | (~b & d); word = i; break;
            case 1: f = (b & d) | (c & ~d); word = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
        }
        std::uint32_t rotated = rotate_left(a + f + kSines[i] + x[word], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // Adding to the old state, instead of replacing it, chains each block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(const void* data, std::size_t length) {
    if (length == 0) {
        return;  // an empty piece may come as a null pointer
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    length_ += length;
    if (used > 0) {
        // Tops up the waiting block first: with 60 bytes used and 10 arriving, 4 complete it and
        // the other 6 end up at the start of buffer_.
        std::size_t take = 64 - used < length ? 64 - used : length;
        std::memcpy(buffer_ + used, bytes, take);
        bytes += take;
        length -= take;
        if (used + take < 64) {
            return;
        }
        transform(buffer_);
    }
    // Whole blocks are read straight from the caller's data, without a copy through buffer_.
    for (; length >= 64; bytes += 64, length -= 64) {
        transform(bytes);
    }
    std::memcpy(buffer_, bytes, length);
}

Md5Digest Md5::finish() {
    // Taken before the padding, because update adds the padding to length_ as well.
    std::uint64_t bit_length = length_ * 8;
    // A 1 bit, zeros up to 56 bytes modulo 64, then the length in bits.
    static const std::uint8_t kPadding[64] = {0x80};
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    // Pads by 1 to 64 bytes, so kPadding always suffices: 3 bytes used need 53, while 60 used
    // leave no room for the length and need 60, which runs into another block.
    update(kPadding, used < 56 ? 56 - used : 120 - used);
    std::uint8_t length_bytes[8];
    for (int i = 0; i < 8; ++i) {
        length_bytes[i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
    }
    // These eight bytes complete the last block, so update runs transform on it and state_ is
    // final.
    update(length_bytes, 8);
    Md5Digest digest;
    for (int i = 0; i < 16; ++i) {
        // Each word gives its lowest byte first: 0x67452301 would become 01 23 45 67.
        digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    }
    return digest;
}

Md5Digest md5(std::string_view text) {
    Md5 context;
    context.update(text);
    return context.finish();
}

// The array reference makes the compiler insist on exactly 33 characters: 32 digits and the NUL.
void md5_hex(const Md5Digest& digest, char (&hex)[33]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        hex[i * 2] = kDigits[digest[i] >> 4];
        hex[i * 2 + 1] = kDigits[digest[i] & 0x0F];
    }
    hex[32] = '\0';
}

}  // namespace qavo

/*
 * Converts bytes to base64 text and back through one alphabet: the encoder indexes it directly,
 * the decoder looks characters up in a table derived from it at compile time. Both directions
 * collect 24 bits in an integer and emit them from the top down. No state outlives a call, and the
 * caller must provide enough room in the target, since neither function checks it.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace qavo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both markers are negative, so they cannot collide with the values 0-63.
constexpr std::int8_t kSkip = -1;
constexpr std::int8_t kPad = -2;

// Value of every byte as a base64 character: 0-63, kPad for "=", kSkip for
// anything outside the alphabet.
constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(kSkip);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    values['='] = kPad;
    return values;
}();

}  // namespace

std::size_t base64_encode(char* target, const void* bytes, std::size_t length) {
    const auto* s = static_cast<const unsigned char*>(bytes);
    char* out = target;
    std::size_t i = 0;
    // Written as a sum because length - 3 would wrap around for lengths below 3.
    for (; i + 3 <= length; i += 3) {
        std::uint32_t group = std::uint32_t{s[i]} << 16 | std::uint32_t{s[i + 1]} << 8 | s[i + 2];
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = kAlphabet[(group >> 6) & 63];
        out[3] = kAlphabet[group & 63];
        out += 4;
    }
    if (std::size_t rest = length - i) {
        // The missing bytes count as zero bits: a single byte 0x4D gives the group 0x4D0000 and
        // the text "TQ==".
        std::uint32_t group = std::uint32_t{s[i]} << 16 | (rest == 2 ? std::uint32_t{s[i + 1]} << 8 : 0);
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return static_cast<std::size_t>(out - target);
}

std::size_t base64_decode(char* target, const char* text, std::size_t length) {
    char* out = target;
    std::uint32_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The cast keeps bytes from 0x80 on from becoming negative indexes where char is signed.
        std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
        if (value == kPad) {
            break;
        }
        if (value == kSkip) {
            continue;
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out[0] = static_cast<char>(group >> 16);
            out[1] = static_cast<char>(group >> 8);
            out[2] = static_cast<char>(group);
            out += 3;
            group = 0;
            count = 0;
        }
    }
    // An incomplete group: two characters hold one byte, three hold two; a
    // single character holds too few bits for a byte.
    if (count >= 2) {
        // Moves the bits to where a full group has them: "TQ" collects 0x4D0, which shifted by 12
        // is 0x4D0000, whose top byte is 0x4D. The bits left over below are dropped.
        group <<= 6 * (4 - count);
        *out++ = static_cast<char>(group >> 16);
        if (count == 3) {
            *out++ = static_cast<char>(group >> 8);
        }
    }
    return static_cast<std::size_t>(out - target);
}

}  // namespace qavo

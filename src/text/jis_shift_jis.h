// Per-character arithmetic between JIS X 0208 and Shift_JIS, and the
// widening of half-width katakana (JIS X 0201 kana) to full-width
// characters. Everything here is constexpr and inline so that byte-by-byte
// converters (the output buffer, the encoders) pay no call per character.
//
// Codes are 16-bit values, high byte first: 0x889F is the byte pair 88 9F.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

namespace qavo {

inline constexpr unsigned char kEscape = 0x1B;
inline constexpr unsigned char kShiftOut = 0x0E;  // starts 7-bit katakana
inline constexpr unsigned char kShiftIn = 0x0F;   // ends it
inline constexpr unsigned char kVoicedMark = 0xDE;
inline constexpr unsigned char kSemiVoicedMark = 0xDF;

// What stands in for a character that has no code on the other side.
inline constexpr std::uint16_t kFullWidthSpaceShiftJis = 0x8140;
inline constexpr std::uint16_t kFullWidthSpaceJis = 0x2121;

// A row or cell byte of JIS X 0208 (7-bit, 0x21-0x7E).
constexpr bool is_jis_byte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
// A half-width katakana byte as it stands in Shift_JIS (0xA1-0xDF, the two
// voicing marks included).
constexpr bool is_half_width_kana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }
// A byte that can follow a Shift_JIS lead byte.
constexpr bool is_shift_jis_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// JIS X 0208 row/cell to Shift_JIS, by the standard arithmetic (no table),
// for a row and a cell already known to be 0x21-0x7E.
constexpr std::uint16_t jis_to_shift_jis_unchecked(unsigned row, unsigned cell) {
    unsigned lead = ((row - 0x21u) >> 1) + 0x81u;
    lead += lead >= 0xA0 ? 0x40u : 0u;
    // Odd rows take the lower half of the trail bytes (0x7F is never a trail
    // byte, so cells from 0x60 on move up by one), even rows the upper half.
    unsigned trail = (row & 1u) ? cell + 0x1Fu + (cell >= 0x60 ? 1u : 0u) : cell + 0x7Eu;
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

// The same for any bytes: 0 when the row or the cell is outside 0x21-0x7E.
constexpr std::uint16_t jis_to_shift_jis(unsigned char row, unsigned char cell) {
    if (!is_jis_byte(row) || !is_jis_byte(cell)) {
        return 0;
    }
    return jis_to_shift_jis_unchecked(row, cell);
}

// Shift_JIS to JIS X 0208 row/cell, the inverse arithmetic. Returns 0 when
// the pair is not a lead and a trail byte, or when its row falls outside
// 0x21-0x7E (the user-defined and vendor areas from lead byte 0xF0 on have
// no JIS X 0208 code).
constexpr std::uint16_t shift_jis_to_jis(unsigned char lead, unsigned char trail) {
    if (!is_lead_byte(lead) || !is_shift_jis_trail(trail)) {
        return 0;
    }
    unsigned row = (lead >= 0xE0 ? lead - 0xC1u : lead - 0x81u) * 2 + 0x21u;
    unsigned cell;
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x7Eu;
    } else {
        cell = trail - (trail >= 0x80 ? 0x20u : 0x1Fu);
    }
    if (row > 0x7E) {
        return 0;
    }
    return static_cast<std::uint16_t>(row << 8 | cell);
}

// The half-width to full-width katakana mapping for 0xA1-0xDF (index 0 is
// 0xA1), with JIS X 0208 results. Punctuation first (ideographic full stop,
// corner brackets, ideographic comma, middle dot), then WO, the small kana,
// the prolonged sound mark, A to N, and the two voicing marks.
inline constexpr std::array<std::uint16_t, 63> kHalfWidthKanaJis = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523,  // A1-A8
    0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C,  // A9-B0
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F,  // B1-B8
    0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,  // B9-C0
    0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,  // C1-C8
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F,  // C9-D0
    0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A,  // D1-D8
    0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,          // D9-DF
};

// The same mapping with Shift_JIS results, derived at compile time.
inline constexpr std::array<std::uint16_t, 63> kHalfWidthKanaShiftJis = [] {
    std::array<std::uint16_t, 63> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = jis_to_shift_jis(static_cast<unsigned char>(kHalfWidthKanaJis[i] >> 8),
                                    static_cast<unsigned char>(kHalfWidthKanaJis[i] & 0xFF));
    }
    return table;
}();

// Full-width code of one half-width kana byte; a byte outside 0xA1-0xDF
// gives the full-width space.
constexpr std::uint16_t half_width_kana_to_jis(unsigned char kana) {
    return is_half_width_kana(kana) ? kHalfWidthKanaJis[kana - 0xA1] : kFullWidthSpaceJis;
}
constexpr std::uint16_t half_width_kana_to_shift_jis(unsigned char kana) {
    return is_half_width_kana(kana) ? kHalfWidthKanaShiftJis[kana - 0xA1] : kFullWidthSpaceShiftJis;
}

// Voiced-mark combination: how far the full-width code moves when `mark`
// follows `kana`. The voiced mark voices KA to TO (0xB6-0xC4) and HA to HO
// (0xCA-0xCE): +1; the semi-voiced mark turns HA to HO into PA to PO: +2.
// Anything else does not combine: 0 (the mark then stands on its own).
// In both tables the voiced kana directly follow their plain kana, so the
// offset applies to either code.
constexpr unsigned voicing_offset(unsigned char kana, unsigned char mark) {
    bool ha_row = kana >= 0xCA && kana <= 0xCE;
    if (mark == kVoicedMark && ((kana >= 0xB6 && kana <= 0xC4) || ha_row)) {
        return 1;
    }
    if (mark == kSemiVoicedMark && ha_row) {
        return 2;
    }
    return 0;
}

// One widened kana: its full-width code, and whether the byte after it (a
// voicing mark) was taken into it.
struct WideKana {
    std::uint16_t code;
    bool mark_consumed;
};

constexpr WideKana widen_kana_jis(unsigned char kana, unsigned char next) {
    unsigned offset = is_half_width_kana(kana) ? voicing_offset(kana, next) : 0;
    return {static_cast<std::uint16_t>(half_width_kana_to_jis(kana) + offset), offset != 0};
}
constexpr WideKana widen_kana_shift_jis(unsigned char kana, unsigned char next) {
    unsigned offset = is_half_width_kana(kana) ? voicing_offset(kana, next) : 0;
    return {static_cast<std::uint16_t>(half_width_kana_to_shift_jis(kana) + offset), offset != 0};
}

// Writes a 16-bit code as its two bytes, high byte first.
inline void put_code(char* out, std::uint16_t code) {
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
}

}  // namespace qavo

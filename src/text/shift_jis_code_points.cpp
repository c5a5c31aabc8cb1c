/*
 * Answers which Unicode character a double-byte Shift_JIS pair stands for. The first look-up of a
 * valid pair converts all pairs through iconv into one table, and later calls only compute an
 * index into it. If iconv cannot open the conversion, the table stays all zero and every pair
 * counts as unmapped for the rest of the run.
 */
#include "text/shift_jis_code_points.h"

#include <iconv.h>

#include <array>
#include <cstdint>

#include "common/text.h"

namespace qavo {
namespace {

// Leads 0x81-0x9F and 0xE0-0xFC (60), trails 0x40-0xFC (189 cells).
constexpr int kLeads = 60;
constexpr int kTrails = 0xFD - 0x40;

// Closes the gap between the two lead ranges: 0x9F gives 30, 0xE0 gives 31 and 0xFC gives 59.
// Valid for lead bytes only.
int lead_index(unsigned char lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }

using Table = std::array<char32_t, kLeads * kTrails>;

// Built once through iconv, one character at a time, so an unmapped pair
// never disturbs its neighbours.
Table build_table() {
    Table table{};
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return table;
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_lead_byte(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (!is_trail_byte(static_cast<unsigned char>(trail))) continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8] = {};
            char* in_p = in;
            char* out_p = reinterpret_cast<char*>(out);
            std::size_t in_left = 2;
            std::size_t out_left = sizeof out;
            // Puts the descriptor back in its initial state, whatever the previous pair left
            // behind.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Exactly 4 bytes of output mean one code point; for anything else the cell keeps its
            // 0.
            if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) ||
                in_left != 0 || sizeof out - out_left != 4) {
                continue;
            }
            char32_t cp = static_cast<char32_t>(out[0]) | (static_cast<char32_t>(out[1]) << 8) |
                          (static_cast<char32_t>(out[2]) << 16) |
                          (static_cast<char32_t>(out[3]) << 24);
            table[lead_index(static_cast<unsigned char>(lead)) * kTrails + (trail - 0x40)] = cp;
        }
    }
    iconv_close(cd);
    return table;
}

}  // namespace

char32_t shift_jis_pair_code_point(unsigned char lead, unsigned char trail) {
    if (!is_lead_byte(lead) || !is_trail_byte(trail)) {
        return 0;
    }
    static const Table table = build_table();
    // For 0x82 0xA0 the cell is 1 * 189 + 96 = 285, which holds U+3042.
    return table[lead_index(lead) * kTrails + (trail - 0x40)];
}

}  // namespace qavo

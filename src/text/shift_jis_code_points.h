// Unicode code points of Shift_JIS (code page 932) characters, for the
// places that must write a mail's characters in another form (CSS escapes).
#pragma once

namespace qavo {

// The code point of a double-byte character; 0 when the pair is not one.
char32_t shift_jis_pair_code_point(unsigned char lead, unsigned char trail);

// A Shift_JIS trail byte: 0x40-0x7E and 0x80-0xFC.
constexpr bool is_trail_byte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

}  // namespace qavo

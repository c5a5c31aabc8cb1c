#include "message_view/body_decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/base64.h"
#include "text/japanese_text.h"
#include "mime/quoted_printable.h"
#include "http/connection.h"

namespace qavo {

namespace {

constexpr std::size_t kCarryCapacity = sizeof(Connection::base64_carry);
static_assert(base64_decoded_capacity(kCarryCapacity) < kDecodedLineCapacity,
              "a drained carry must fit the decoded line");

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character; 0x80 for every other byte and for "=".
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0x80);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}();

bool is_base64_character(char c) { return kValues[static_cast<unsigned char>(c)] != 0x80 || c == '='; }

// The usual line: whole groups of alphabet characters only (no padding),
// decoded group by group in one pass. False, with nothing decoded for
// sure, when the line is anything else.
bool decode_clean_groups(std::string_view line, char* target, std::size_t& length) {
    if (line.size() % 4 != 0) {
        return false;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(line.data());
    char* out = target;
    for (std::size_t i = 0; i < line.size(); i += 4) {
        std::uint32_t a = kValues[text[i]], b = kValues[text[i + 1]], c = kValues[text[i + 2]],
                      d = kValues[text[i + 3]];
        if (((a | b | c | d) & 0x80) != 0) {
            return false;
        }
        std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
        out += 3;
    }
    length = static_cast<std::size_t>(out - target);
    return true;
}

// Appends the base64 characters of `text` (line breaks, blanks and stray
// bytes left out) to `target`, which holds `length` of them already.
std::size_t append_base64_characters(char* target, std::size_t length, std::string_view text) {
    for (char c : text) {
        if (is_base64_character(c)) {
            target[length++] = c;
        }
    }
    return length;
}

void hold_in_carry(Connection& connection, const char* text, std::size_t length) {
    std::memcpy(connection.base64_carry, text, length);
    connection.base64_carry[length] = '\0';
}

std::size_t decode_base64_line(Connection& connection, std::string_view line, char* target) {
    std::size_t n = 0;
    if (connection.base64_carry[0] == '\0' && decode_clean_groups(line, target, n)) {
        target[n] = '\0';
        return n;
    }
    char text[kDecodedLineCapacity];
    std::size_t carried = std::strlen(connection.base64_carry);
    std::memcpy(text, connection.base64_carry, carried);
    std::size_t length = append_base64_characters(text, carried, line);
    if (length % 4 != 0 && carried == 0 && length < kCarryCapacity) {
        hold_in_carry(connection, text, length);  // wait for the rest of its last group
        target[0] = '\0';
        return 0;
    }
    std::size_t whole = length / 4 * 4;
    hold_in_carry(connection, text + whole, length - whole);
    n = base64_decode(target, text, whole);
    target[n] = '\0';
    return n;
}

// The bytes of the EUC-JP character that begins with `lead`: the single
// shift 0x8E takes one more byte, 0x8F two, a byte of 0xA1 and above one.
std::size_t euc_unit_length(unsigned char lead) {
    return lead == 0x8E ? 2 : lead == 0x8F ? 3 : lead >= 0xA1 && lead <= 0xFE ? 2 : 1;
}

std::size_t copy_line(std::string_view line, bool euc_jp, bool line_end, char* target) {
    std::size_t n = line.size();
    if (euc_jp) {
        n = euc_line_to_shift_jis(target, line.data(), line.size());
    } else {
        std::memcpy(target, line.data(), n);
    }
    if (line_end) {
        target[n++] = '\r';
        target[n++] = '\n';
    }
    target[n] = '\0';
    return n;
}

}  // namespace

bool decodes_to_own_line_ends(std::int16_t decoding) {
    return decoding == kDecodingBase64 || decoding == kDecodingQuotedPrintable;
}

std::size_t held_for_next_piece(const Connection& connection, std::string_view piece) {
    std::size_t n = piece.size();
    switch (connection.transfer_decoding) {
    case kDecodingQuotedPrintable:
        return n >= 1 && piece[n - 1] == '=' ? 1 : n >= 2 && piece[n - 2] == '=' ? 2 : 0;
    case kDecodingEucJp: {
        std::size_t at = 0;
        while (at < n) {
            std::size_t unit = euc_unit_length(static_cast<unsigned char>(piece[at]));
            if (at + unit > n) {
                return n - at;
            }
            at += unit;
        }
        return 0;
    }
    default:
        return 0;
    }
}

std::size_t decode_body_line(Connection& connection, std::string_view line, bool line_end,
                             char* target) {
    if (line.size() >= kLineCapacity) {
        line = line.substr(0, kLineCapacity - 1);
    }
    line_end = line_end && !connection.line_goes_on;
    switch (connection.transfer_decoding) {
    case kDecodingBase64:
        return decode_base64_line(connection, line, target);
    case kDecodingQuotedPrintable: {
        if (connection.line_goes_on) {
            // A soft line break after the piece: its line goes on.
            char piece[kLineCapacity + 1];
            std::memcpy(piece, line.data(), line.size());
            piece[line.size()] = '=';
            return quoted_printable_decode_line(target, piece, line.size() + 1);
        }
        std::size_t n = quoted_printable_decode_line(target, line.data(), line.size());
        if (n == 0) {
            std::memcpy(target, "\r\n", 3);
            n = 2;
        }
        return n;
    }
    case kDecodingEucJp:
        return copy_line(line, true, line_end, target);
    default:
        return copy_line(line, false, line_end, target);
    }
}

std::size_t drain_base64_carry(Connection& connection, char* target) {
    std::size_t length = std::strlen(connection.base64_carry);
    std::size_t n = length == 0 ? 0 : base64_decode(target, connection.base64_carry, length);
    target[n] = '\0';
    connection.base64_carry[0] = '\0';
    return n;
}

}  // namespace qavo

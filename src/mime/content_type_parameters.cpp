/*
 * Picks parameter values out of the text behind a Content-Type's subtype in two ways.
 * extract_name_parameter converts the caller's buffer in place and searches it for a key, falling
 * back on default_part_name, while read_partial_parameters splits a copy of its own into items and
 * looks at how each begins.
 */
#include "mime/content_type_parameters.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "text/japanese_text.h"

namespace qavo {

namespace {

constexpr std::size_t kKeyBytes = 260;
constexpr std::size_t kItemBytes = 80;

// The first place where "name" or "boundary" begins, stepping over
// double-byte characters (a trail byte may be an ASCII letter).
char* find_parameter_key(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        // Only the beginning is compared, so "names=" stops the search too; extract_name_parameter
        // checks the whole key afterwards.
        if (has_prefix_nocase(p, "name") || has_prefix_nocase(p, "boundary")) {
            return p;
        }
        // The test of p[1] keeps a lead byte at the very end from carrying the loop past the NUL.
        if (is_lead_byte(*p) && p[1] != '\0') {
            ++p;
        }
    }
    return nullptr;
}

bool ends_unquoted_value(char c) {
    return c == '"' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == ';';
}

bool ends_quoted_value(char c) { return c == '"' || c == '\r' || c == '\n'; }

std::int16_t small_number(const char* text) {
    long value = read_decimal(text);
    // Held within 0 to 32767, as a bare cast could wrap: 40000 becomes 32767 and -5 becomes 0.
    return static_cast<std::int16_t>(value < 0 ? 0 : value > INT16_MAX ? INT16_MAX : value);
}

bool key_is(const char* key, std::size_t length, const char* word) {
    return length == std::strlen(word) && starts_equal_nocase(key, word, length);
}

}  // namespace

bool token_is(const char* token, const char* word) {
    std::size_t n = std::strlen(word);
    return std::strlen(token) == n && starts_equal_nocase(token, word, n);
}

void default_part_name(char* target, std::size_t width, int slot) {
    if (width > 0) {
        // A name too long for the width is cut and still ends in a NUL.
        std::snprintf(target, width, "noname%d.dat", slot);
    }
}

bool extract_name_parameter(char* parameters, bool shift_jis_names, int slot, char* target,
                            std::size_t width) {
    // Comes before the search, because the loops below step by Shift_JIS lead bytes.
    convert_to_shift_jis(parameters, std::strlen(parameters),
                         shift_jis_names ? kShiftJisKind : kGuessKind);
    char* key = find_parameter_key(parameters);
    if (key != nullptr) {
        std::size_t key_length = 0;
        while (key[key_length] != '\0' && key[key_length] != '=' && key[key_length] != '"' &&
               key_length < kKeyBytes) {
            ++key_length;
        }
        char* value = key + key_length;
        // A key may run straight into its quote: in name"a.txt" the quote is passed here, and the
        // value, taken as unquoted, ends at the second one.
        if (*value == '=' || *value == '"') {
            ++value;
        }
        bool quoted = *value == '"';
        if (quoted) {
            ++value;
        }
        char* end = value;
        while (*end != '\0' && !(quoted ? ends_quoted_value(*end) : ends_unquoted_value(*end))) {
            end += is_lead_byte(*end) && end[1] != '\0' ? 2 : 1;
        }
        if ((key_is(key, key_length, "name") || key_is(key, key_length, "boundary")) &&
            end > value) {
            // A NUL stands in for the delimiter while the value is copied; the byte is then put
            // back.
            char kept = *end;
            *end = '\0';
            copy_widening(target, value, width);
            *end = kept;
            return true;
        }
    }
    default_part_name(target, width, slot);
    return false;
}

PartialParameters read_partial_parameters(std::string_view parameters) {
    char text[kItemBytes * 64];
    std::size_t length = sjis_safe_length(parameters.data(), parameters.size(), sizeof text - 1);
    std::memcpy(text, parameters.data(), length);
    text[length] = '\0';

    PartialParameters found;
    const char* cursor = text;
    char item[kItemBytes + 1];
    // An item that is missing leaves its field at 0 or empty, and of a repeated one the last
    // counts.
    while (next_token(cursor, item, kItemBytes, "; ")) {
        if (has_prefix_nocase(item, "number=")) {
            found.number = small_number(item + 7);
        } else if (has_prefix_nocase(item, "total=")) {
            found.total = small_number(item + 6);
        } else if (has_prefix_nocase(item, "id=")) {
            found.id = std::string_view(item + 3);
        }
    }
    return found;
}

}  // namespace qavo

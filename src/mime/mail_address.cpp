/*
 * Finds the bare address in a piece of text and, separately, judges a typed one. extract_address
 * asks address_start where the address begins, measures from there to the first ending byte, then
 * cuts and copies; an empty stretch gives an empty, terminated target. is_acceptable_address is a
 * scan of its own that shares no state with the extraction.
 */
#include "mime/mail_address.h"

#include <cstring>

#include "common/text.h"

namespace qavo {
namespace {

// Bytes that cannot belong to an address and so start it anew behind them.
bool starts_anew_after(unsigned char c) { return c <= 0x22 || c == '<'; }

// Bytes that end an address.
bool ends_address(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '>' || c == '"' || c == '(';
}

const char* address_start(const char* text) {
    const char* start = text;
    for (const char* p = text; *p != '\0' && *p != '@'; ++p) {
        if (is_lead_byte(*p)) {
            // Stepping over a trail byte here would land on the NUL, and the loop would then run
            // past the end of the text.
            if (p[1] == '\0') {
                break;  // a lone lead byte at the end: nothing follows it
            }
            ++p;
        } else if (starts_anew_after(static_cast<unsigned char>(*p))) {
            start = p + 1;
        }
    }
    return start;
}

bool is_address_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '@';
}

}  // namespace

void extract_address(char* target, std::size_t capacity, const char* text) {
    const char* start = address_start(text);
    std::size_t length = 0;
    // Plain bytes are enough here: the ending bytes are all below 0x40, where Shift_JIS trail
    // bytes begin.
    while (start[length] != '\0' && !ends_address(start[length])) {
        ++length;
    }
    std::size_t limit = capacity - 1 < kExtractedAddressLength ? capacity - 1 : kExtractedAddressLength;
    length = sjis_safe_length(start, length, limit);
    std::memcpy(target, start, length);
    target[length] = '\0';
}

bool is_acceptable_address(const char* text) {
    bool seen_at = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!is_address_byte(*p)) {
            return false;
        }
        if (*p == '@') {
            seen_at = true;
        } else if (*p == '.' && seen_at) {
            return true;
        }
    }
    return !seen_at;
}

}  // namespace qavo

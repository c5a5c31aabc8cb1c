// Text helpers used by every subsystem. Texts are Shift_JIS (CP932) bytes
// terminated by NUL; no helper ever leaves half of a double-byte character
// at the end of what it writes.
#pragma once

#include <cstddef>

namespace qavo {

// Shift_JIS lead byte: 0x81-0x9F and 0xE0-0xFC.
constexpr bool is_lead_byte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
constexpr bool is_lead_byte(char c) { return is_lead_byte(static_cast<unsigned char>(c)); }

// Length of the longest prefix of `text` (of `length` bytes) that fits in
// `limit` bytes without ending between the two bytes of a double-byte
// character or inside a character mark (common/character_mark.h).
std::size_t sjis_safe_length(const char* text, std::size_t length, std::size_t limit);

// Token extraction. Skips a run of separator bytes at *cursor, copies the
// token up to the next separator (at most `max_bytes` bytes, then a NUL, so
// `target` holds max_bytes + 1), skips the rest of an over-long token and the
// separators that follow, and moves *cursor there. Returns false and leaves
// `target` alone when only separators (or nothing) are left.
bool next_token(const char*& cursor, char* target, std::size_t max_bytes, const char* separators);

// Prefix comparisons: equal only when the first n bytes of both texts are
// equal and neither text ends before n bytes.
bool starts_equal(const char* a, const char* b, std::size_t n);
// ASCII letters only. Inline: header field names are compared with it for
// every field of every message a mail list reads, and most differ in their
// first byte.
inline bool starts_equal_nocase(const char* a, const char* b, std::size_t n) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == '\0' || b[i] == '\0' || lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}
// Convenience: does `text` begin with `prefix` (its whole length)?
bool has_prefix(const char* text, const char* prefix);
bool has_prefix_nocase(const char* text, const char* prefix);

// Bounded copy: at most capacity - 1 bytes and a NUL, never ending inside a
// double-byte character. Returns the number of bytes copied (without NUL).
std::size_t copy_bounded(char* target, const char* source, std::size_t capacity);

// Skips blanks and tabs.
const char* skip_blanks(const char* p);
char* skip_blanks(char* p);

// Signed decimal reading: leading blanks and tabs, an optional "+" or "-",
// then digits. Stops at the first non-digit; *end (when given) points there.
// No digits reads as 0.
long read_decimal(const char* p, const char** end = nullptr);

// Byte search that steps over double-byte characters, so a trail byte that
// happens to equal `byte` is never found. Returns nullptr when absent.
const char* find_byte(const char* text, char byte);
char* find_byte(char* text, char byte);

}  // namespace qavo

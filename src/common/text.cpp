/*
 * Cuts, copies, compares and searches NUL-terminated Shift_JIS text. The two functions that write
 * into a caller's buffer, next_token and copy_bounded, both ask sjis_safe_length where to cut, so
 * a size limit does not split a character. Nothing is remembered between calls: a caller walks a
 * text by passing the same cursor to next_token until it returns false.
 */
#include "common/text.h"

#include <cstring>
#include <string_view>

#include "common/character_mark.h"

namespace qavo {

std::size_t sjis_safe_length(const char* text, std::size_t length, std::size_t limit) {
    if (length <= limit) {
        // Even a text that fits may end in a lone lead byte; keep it as it is:
        // callers copy what they were given.
        return length;
    }
    std::size_t i = 0;
    std::string_view view(text, length);
    while (i < limit) {
        // A character mark is one character too: it is never cut.
        std::size_t step = text[i] == kMarkEscape ? text_unit_length(view, i)
                           : is_lead_byte(text[i]) && i + 1 < length ? 2
                                                                     : 1;
        // With one single byte followed by two double-byte characters, limit 3 moves i to 1 and
        // then 3; limit 2 stops at 1, because the next step would reach 3.
        if (i + step > limit) {
            break;
        }
        i += step;
    }
    return i;
}

bool next_token(const char*& cursor, char* target, std::size_t max_bytes, const char* separators) {
    const char* p = cursor;
    // The NUL test has to come first: strchr also finds the terminator of the separator list, so
    // without it the loop would run past the end of the text.
    while (*p != '\0' && std::strchr(separators, *p) != nullptr) {
        ++p;
    }
    if (*p == '\0') {
        cursor = p;
        return false;
    }
    const char* start = p;
    while (*p != '\0' && std::strchr(separators, *p) == nullptr) {
        // A trail byte equal to a separator does not end the token. The look at p[1] keeps a lone
        // lead byte from carrying p over the NUL.
        p += (is_lead_byte(*p) && p[1] != '\0') ? 2 : 1;
    }
    std::size_t n = sjis_safe_length(start, static_cast<std::size_t>(p - start), max_bytes);
    std::memcpy(target, start, n);
    target[n] = '\0';
    while (*p != '\0' && std::strchr(separators, *p) != nullptr) {
        ++p;
    }
    cursor = p;
    return true;
}

bool starts_equal(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == '\0' || b[i] == '\0' || a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool has_prefix(const char* text, const char* prefix) {
    return starts_equal(text, prefix, std::strlen(prefix));
}

bool has_prefix_nocase(const char* text, const char* prefix) {
    return starts_equal_nocase(text, prefix, std::strlen(prefix));
}

std::size_t copy_bounded(char* target, const char* source, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    std::size_t length = std::strlen(source);
    std::size_t n = sjis_safe_length(source, length, capacity - 1);
    // memmove allows source and target to overlap, as when a text is shifted within its own
    // buffer.
    std::memmove(target, source, n);
    target[n] = '\0';
    return n;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    return p;
}

char* skip_blanks(char* p) {
    return const_cast<char*>(skip_blanks(static_cast<const char*>(p)));
}

long read_decimal(const char* p, const char** end) {
    p = skip_blanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the value has 18 digits, further digits are passed over without being added, so the
        // end pointer still lands behind the whole number.
        if (value < 100000000000000000L) {  // stays far from overflow
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    if (end != nullptr) {
        *end = p;
    }
    return negative ? -value : value;
}

const char* find_byte(const char* text, char byte) {
    for (const char* p = text; *p != '\0'; ++p) {
        // A lead byte directly before the NUL is compared like a single byte; skipping two there
        // would miss the terminator.
        if (is_lead_byte(*p) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == byte) {
            return p;
        }
    }
    return nullptr;
}

char* find_byte(char* text, char byte) {
    return const_cast<char*>(find_byte(static_cast<const char*>(text), byte));
}

}  // namespace qavo

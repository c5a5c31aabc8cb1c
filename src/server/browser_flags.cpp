/*
 * Turns the start of a User-Agent value and the names found behind it into flag bits; a value that
 * does not begin with "Mozilla" gets none, whatever follows.
 */
#include "server/browser_flags.h"

#include <cstring>

#include "common/text.h"
#include "http/connection.h"

namespace qavo {

namespace {

std::uint16_t version_flags(char version) {
    // One digit is read, so "Mozilla/10" counts as '1' and gets no version flag. From '2' on the
    // flags add up: a test for an older version holds for a newer one too.
    if (version < '2') {
        return 0;
    }
    switch (version) {
    case '2':
        return browser_flag::mozilla2;
    case '3':
        return browser_flag::mozilla2 | browser_flag::version3;
    case '4':
        return browser_flag::mozilla2 | browser_flag::version3 | browser_flag::version4;
    default:
        return browser_flag::mozilla2 | browser_flag::version3 | browser_flag::version4 |
               browser_flag::version5;
    }
}

}  // namespace

std::uint16_t browser_flags_of(const char* value) {
    // Only "Mozilla/N..." counts; the version digit is the byte after the slash.
    if (std::strncmp(value, "Mozilla", 7) != 0 || value[7] == '\0') {
        return 0;
    }
    const char* version = value + 8;
    std::uint16_t flags = version_flags(*version);
    for (const char* p = version; *p != '\0'; ++p) {
        if (*p != 'M' && *p != 'm') {
            continue;
        }
        if (starts_equal_nocase(p, "Mac", 3)) {
            flags |= browser_flag::mac;
        } else if (std::strncmp(p, "MSIE", 4) == 0) {
            flags |= browser_flag::msie;
            // "MSIE 5.5" sets both bits, "MSIE 6.0" only msie.
            if (*skip_blanks(p + 4) == '5') {
                flags |= browser_flag::msie5;
            }
        }
    }
    return flags;
}

}  // namespace qavo

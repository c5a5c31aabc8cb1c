// The bare mail address inside a header value or a form field, and the check
// of a typed address. Both work on Shift_JIS bytes.
#pragma once

#include <cstddef>

namespace qavo {

// The longest address extract_address writes, without its NUL.
inline constexpr std::size_t kExtractedAddressLength = 4096;

// Writes the bare address found in `text` into `target` (at most
// min(capacity - 1, kExtractedAddressLength) bytes and a NUL; capacity >= 1).
// The address starts after the last control byte, blank, "!", double quote
// or "<" before the first "@" (or before the end when there is no "@") and
// ends at the first tab, line break, blank, ">", double quote or "(":
//   "Taro <taro@example.jp>"    -> "taro@example.jp"
//   "taro@example.jp (Taro)"    -> "taro@example.jp"
//   "Taro Yamada"               -> "Yamada"
// Double-byte characters are stepped over whole, so a trail byte equal to
// "@" or "<" is never taken for one. A list must be split at its commas
// first: only the first address is looked for.
void extract_address(char* target, std::size_t capacity, const char* text);

// Is `text` acceptable as a typed address? Only ASCII letters, digits, ".",
// "-", "_" and "@" may appear up to the first "." after the first "@"; from
// there on nothing is examined. A text with an "@" but no "." after it fails;
// a text without "@" (a local name, or the empty text) passes.
bool is_acceptable_address(const char* text);

}  // namespace qavo

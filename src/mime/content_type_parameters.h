// The parameters of a Content-Type value that the message view uses: the
// name of an attachment, the boundary of a multipart, and the number, total
// and id of one part of a split message (message/partial).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

// True when `token` is `word` in any mix of capitals (ASCII letters).
bool token_is(const char* token, const char* word);

// The name of a part that names none: "noname<slot>.dat".
void default_part_name(char* target, std::size_t width, int slot);

// Takes the first "name" or "boundary" parameter of `parameters` (the text
// after the subtype) into `target` of `width` bytes (NUL included).
// `parameters` is first turned into Shift_JIS in place (taken as Shift_JIS
// when `shift_jis_names` is set, else guessed); it must have room for its
// NUL. The key is found anywhere, in any case ("filename" is found at its
// "name"), and must be exactly "name" or "boundary" before its "=". A quoted
// value runs to its closing quote, blanks included; an unquoted one to a
// blank, ";" or line end. Half-width katakana are widened. When there is no
// such parameter, or it has no value, the target becomes the name for
// `slot` (default_part_name). Returns true when a value was taken.
bool extract_name_parameter(char* parameters, bool shift_jis_names, int slot, char* target,
                            std::size_t width);

// The parameters of one part of a split message.
struct PartialParameters {
    std::int16_t number = 0;
    std::int16_t total = 0;
    FixedText<80> id;  // as written, quotes included
};

// "number=", "total=" and "id=" items (separated by ";" and blanks, each
// at most 80 bytes) of the parameters of a message/partial.
PartialParameters read_partial_parameters(std::string_view parameters);

}  // namespace qavo

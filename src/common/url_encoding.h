// URL encoding of texts put into links (message identifiers, addresses,
// sent-mail dates).
#pragma once

#include <cstddef>

namespace qavo {

// Letters, digits and the characters from "*" to "z" other than
// "+,/:;<=>?@[\\]^`" are kept, every other byte becomes "%XX". Stops before
// a byte that would not fit into `room` bytes with the NUL.
void url_encode(char* target, const char* text, std::size_t room);

}  // namespace qavo

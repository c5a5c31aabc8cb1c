// Takes the signature off a posted text before the write form is shown
// again (the form adds it anew), so that it is not doubled.
#pragma once

#include <cstddef>

namespace qavo {

// Ends the `length` bytes of `text` (which holds length + 1) before the
// first place where the whole `signature` begins, and before the CR LF in
// front of that place when there is one (and at least two bytes precede
// the signature). Places inside a double-byte character are not looked at.
// An empty signature, or one that is not found, leaves the text as it is.
// Returns the new length; a NUL is written there.
std::size_t remove_signature(char* text, std::size_t length, const char* signature);

}  // namespace qavo

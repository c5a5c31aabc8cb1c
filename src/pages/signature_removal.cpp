/*
 * Finds the first copy of a signature by comparing bytes and ends the text there, dropping
 * whatever follows it.
 */
#include "pages/signature_removal.h"

#include <cstring>

#include "common/text.h"

namespace qavo {

std::size_t remove_signature(char* text, std::size_t length, const char* signature) {
    std::size_t signature_length = signature != nullptr ? std::strlen(signature) : 0;
    if (signature_length == 0 || signature_length > length) {
        return length;
    }
    for (std::size_t at = 0; at + signature_length <= length; ++at) {
        if (std::memcmp(text + at, signature, signature_length) == 0) {
            std::size_t cut = at;
            // With "ab", CR LF and then the signature, the match is at 4 and the cut at 2.
            if (at >= 2 && text[at - 2] == '\r' && text[at - 1] == '\n') {
                cut = at - 2;
            }
            text[cut] = '\0';
            return cut;
        }
        if (is_lead_byte(text[at]) && at + 1 < length) {
            ++at;  // the trail byte starts nothing
        }
    }
    return length;
}

}  // namespace qavo

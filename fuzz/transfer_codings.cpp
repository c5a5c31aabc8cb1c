// The transfer codings both ways: base64 and quoted-printable text as it
// arrives decoded, and the property that base64 gives back what it was
// given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/base64.h"
#include "mime/quoted_printable.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    const char* text = reinterpret_cast<const char*>(data);
    std::string decoded(base64_decoded_capacity(size) + 1, '\0');
    base64_decode(decoded.data(), text, size);
    std::string line(size + 3, '\0');  // the line, CR LF and the NUL
    quoted_printable_decode_line(line.data(), text, size);

    std::string encoded(base64_encoded_length(size), '\0');
    std::size_t written = base64_encode(encoded.data(), data, size);
    if (written != encoded.size()) {
        std::abort();
    }
    std::string back(base64_decoded_capacity(written), '\0');
    std::size_t length = base64_decode(back.data(), encoded.data(), written);
    if (length != size || std::memcmp(back.data(), data, size) != 0) {
        std::abort();  // decode(encode(x)) must be x
    }
    return 0;
}

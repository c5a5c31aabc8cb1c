#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace qavo {
namespace {

// With `exact`, the first byte that cannot be converted ends the conversion
// and *exact is set to false; otherwise it becomes "?".
std::string convert(std::string_view input, const char* from, const char* to, bool* exact = nullptr) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (exact != nullptr) *exact = false;
        return std::string(input);
    }
    std::string output;
    output.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            std::size_t used = output.size() - out_left;
            output.resize(output.size() * 2);
            out = output.data() + used;
            out_left = output.size() - used;
            continue;
        }
        if (exact != nullptr) {
            *exact = false;
            break;
        }
        // Invalid or incomplete input: put "?" for one byte and go on.
        if (out_left == 0) {
            std::size_t used = output.size();
            output.resize(output.size() * 2);
            out = output.data() + used;
            out_left = output.size() - used;
        }
        *out++ = '?';
        --out_left;
        ++in;
        --in_left;
    }
    iconv(cd, nullptr, nullptr, &out, &out_left);
    output.resize(output.size() - out_left);
    iconv_close(cd);
    return output;
}

}  // namespace

std::string cp932_to_utf8(std::string_view cp932) { return convert(cp932, "CP932", "UTF-8"); }
std::string utf8_to_cp932(std::string_view utf8) { return convert(utf8, "UTF-8", "CP932"); }

bool utf8_to_cp932_exact(std::string_view utf8, std::string& cp932) {
    bool exact = true;
    cp932 = convert(utf8, "UTF-8", "CP932", &exact);
    return exact;
}

}  // namespace qavo

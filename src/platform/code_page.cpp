#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

#include "platform/iconv_invalid_input.h"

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
    // Puts a "?" at `at` bytes of output (before output already written
    // after that place, when there is some).
    auto put_question_mark = [&](std::size_t at) {
        std::size_t used = output.size() - out_left;
        output.insert(at, 1, '?');
        out = output.data() + used + 1;
        out_left = output.size() - used - 1;
    };
    auto written = [&] { return output.size() - out_left; };
    InvalidInputSteps steps;
    std::size_t stepped_past_at = 0;  // where the mark of a sequence iconv stepped past goes
    while (in_left > 0) {
        const char* before = in;
        std::size_t output_before = written();
        std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
        int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        if (error != 0 && error != E2BIG && exact != nullptr) {
            *exact = false;
            break;
        }
        // An invalid sequence gets one "?" in its place; so does each byte
        // of an incomplete one at the end.
        InvalidInputSteps::Step step = steps.after_call(before, in, error == EILSEQ);
        if (step.replace_before_output) {
            put_question_mark(output_before);
        }
        if (error == E2BIG) {
            std::size_t used = written();
            output.resize(output.size() * 2);
            out = output.data() + used;
            out_left = output.size() - used;
            continue;
        }
        if (error == EILSEQ && !step.replace_and_skip_byte) {
            stepped_past_at = written();
        }
        if (error == 0) {
            break;
        }
        if (step.replace_and_skip_byte || error == EINVAL) {
            put_question_mark(written());
            if (in_left > 0) {
                ++in;
                --in_left;
            }
        }
    }
    if (steps.replace_at_end()) {
        put_question_mark(stepped_past_at);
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

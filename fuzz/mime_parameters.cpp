// Header values whose parts the message view reads: Content-Type and
// Content-Disposition parameters (RFC 2231 continuations and charsets,
// quoted and bare values), attachment names, message/partial parameters,
// and the Date field.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "mime/content_type_parameters.h"
#include "mime/mail_date.h"
#include "mime/rfc2231_values.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    std::string_view text = input_text(data, size);
    // A line feed splits the input into the two header values.
    std::size_t split = text.find('\n');
    std::string_view first = text.substr(0, split);
    std::string_view second = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    char value[300];
    for (RawParameterText raw : {RawParameterText::guessed, RawParameterText::shift_jis}) {
        find_parameter_value(first, "name", raw, value, sizeof value);
        find_parameter_value(first, "boundary", raw, value, 8);
        if (attachment_name(first, second, raw, value, sizeof value)) {
            shown_file_name(value);
        }
    }
    std::string parameters(first.substr(0, 4000));
    parameters.resize(4096, '\0');
    char name[300];
    extract_name_parameter(parameters.data(), size % 2 == 0, 3, name, sizeof name);
    read_partial_parameters(first);
    read_mail_date(first, -540);
    format_mail_date(second, 0);
    return 0;
}

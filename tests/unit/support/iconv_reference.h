// glibc iconv as an independent reference for the Japanese conversions in
// tests. Unlike platform/code_page.h it replaces nothing: input that iconv
// rejects gives no result at all.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace qavo::testing {

inline std::optional<std::string> iconv_convert(std::string_view input, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char* out = output.data();
    std::size_t out_left = output.size();
    bool ok = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) {
        return std::nullopt;
    }
    output.resize(output.size() - out_left);
    return output;
}

// UTF-8 source text (a u8"..." literal) in another encoding; empty when
// iconv cannot convert it.
inline std::string from_utf8(std::u8string_view utf8, const char* to) {
    std::string_view bytes(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    return iconv_convert(bytes, "UTF-8", to).value_or(std::string());
}

}  // namespace qavo::testing

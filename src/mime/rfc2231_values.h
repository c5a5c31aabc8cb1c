// MIME parameter values as mail writes them today: plain values, quoted
// strings that run to their closing quote, RFC 2231 values
// (name*=charset'language'percent-encoding) and their continuations
// (name*0*=, name*1*= ..., name*0=, name*1= ...), and RFC 2047 encoded words
// inside values; in any charset. The result is the system's Shift_JIS with
// character marks for what Shift_JIS cannot hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

// How the raw bytes of a plain value (bytes that no label names) are read.
enum class RawParameterText {
    guessed,    // UTF-8, EUC-JP or Shift_JIS, by their look (text_guess.h)
    shift_jis,  // Shift_JIS: the sender is known to write it so
};

// Finds the parameter `name` (any case) among the parameters of a header
// value as it arrived ("application/pdf; name=...", the type and the
// parameters; or the parameters alone) and writes its value into `target`
// of `capacity` bytes (NUL included), cut on a character. Among the forms
// of one parameter the RFC 2231 continuations come first, then name*=,
// then the plain name=. ISO-2022-JP stretches in the value become
// Shift_JIS. Returns false (and writes an empty text) when the parameter is
// not there or has no value.
bool find_parameter_value(std::string_view header_value, std::string_view name, RawParameterText raw,
                          char* target, std::size_t capacity);

// The name of an attachment: the "name" of the Content-Type, else the
// "filename" of the Content-Disposition, else a "filename" in the
// Content-Type (some programs put it there). Half-width katakana are
// widened, as in every name the system shows. Returns false (and writes an
// empty text) when neither value names the part.
bool attachment_name(std::string_view content_type, std::string_view content_disposition, RawParameterText raw,
                     char* target, std::size_t capacity);

// The name as an attachment's link shows it, in place: only its last path
// element (after the last "/", "\\" or ":"; a double-byte character or a
// character mark is never split), control bytes dropped, character marks
// kept. (The name the file is stored under has "_" for each mark instead.)
void shown_file_name(char* name);

}  // namespace qavo

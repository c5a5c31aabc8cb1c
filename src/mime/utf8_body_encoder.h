// The encoder of an outgoing mail text that goes out in UTF-8: the
// system's Shift_JIS with character marks in, the base64 of its UTF-8 out,
// in lines of 76 characters separated by CR LF (the last line has none: the
// composer ends it). Every character is kept as it is, half-width katakana
// too. base64 lines never begin with a dot, so no dot-stuffing is needed.
// The output is staged and handed to the sink in pieces of whole lines.
#pragma once

#include <cstddef>

#include "common/byte_sink.h"
#include "common/character_mark.h"

namespace qavo {

class Utf8BodyEncoder {
public:
    static constexpr std::size_t kLineBytes = 57;  // 76 base64 characters
    static constexpr std::size_t kStageSize = 4096;

    explicit Utf8BodyEncoder(ByteSink& sink) : sink_(sink) {}
    Utf8BodyEncoder(const Utf8BodyEncoder&) = delete;
    Utf8BodyEncoder& operator=(const Utf8BodyEncoder&) = delete;

    // Encodes the next `length` bytes of the text. A double-byte character
    // or a character mark may be split between two calls.
    void write(const char* text, std::size_t length);
    // Ends the text: a lead byte cut by its end becomes U+FFFD (the start of
    // a mark that never ended is the ASCII it is), the last line is
    // written, and the encoder is ready for a new text.
    void finish();

private:
    void put_utf8(const char* bytes, std::size_t length);
    void end_line();
    void flush();

    ByteSink& sink_;
    char carry_[kMaxCharacterMark];  // a character cut by the end of a piece
    std::size_t carry_length_ = 0;
    char line_[kLineBytes];          // UTF-8 bytes of the line being filled
    std::size_t line_length_ = 0;
    bool first_line_ = true;
    char stage_[kStageSize];
    std::size_t staged_ = 0;
};

}  // namespace qavo

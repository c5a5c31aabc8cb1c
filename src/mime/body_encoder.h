// The encoder of outgoing mail text: Shift_JIS in, ISO-2022-JP out (only
// ESC $ B and ESC ( B are written), half-width katakana widened with
// voiced-mark combination, and SMTP dot-stuffing (a "." at the start of a
// line is doubled). The output is staged in 4096 bytes and handed to a byte
// sink (the mail socket) whenever the next piece would not fit, and at the
// end; an escape sequence or a JIS pair is never split between two writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_sink.h"

namespace qavo {

class BodyEncoder {
public:
    static constexpr std::size_t kStageSize = 4096;

    explicit BodyEncoder(ByteSink& sink) : sink_(sink) {}
    BodyEncoder(const BodyEncoder&) = delete;
    BodyEncoder& operator=(const BodyEncoder&) = delete;

    // Encodes the next `length` bytes of the text. A double-byte character
    // or a kana with its voicing mark may be split between two calls.
    void write(const char* text, std::size_t length);
    // Ends the text: a pending kana is written, an open two-byte stretch is
    // closed with ESC ( B, and the staged bytes go to the sink. The encoder
    // is then back in ASCII mode at the start of a line, ready for a new text.
    void finish();

private:
    void encode(unsigned char c);
    void encode_unpaired(unsigned char c);
    void write_ascii(unsigned char c);
    void write_jis(std::uint16_t code);
    void stage(const char* piece, std::size_t length);
    void flush();

    ByteSink& sink_;
    bool two_byte_ = false;     // inside an ESC $ B stretch
    unsigned char pending_ = 0;  // lead byte or half-width kana waiting for the next byte
    bool line_start_ = true;
    std::size_t staged_ = 0;
    char stage_[kStageSize];
};

// Encodes one whole text and sends it to `sink`; the text ends in ASCII mode.
void encode_body(const char* text, std::size_t length, ByteSink& sink);

}  // namespace qavo

/*
 * Turns text that arrives in pieces of any size into base64 lines of UTF-8. write() reads the
 * characters, put_utf8() gathers their UTF-8 bytes in line_, end_line() encodes that line into
 * stage_, and flush() hands the stage to the sink. carry_ bridges two calls of write(), so
 * finish() has to follow the last piece; without it the carried bytes, the open line and the
 * staged output stay behind.
 */
#include "mime/utf8_body_encoder.h"

#include <cstring>
#include <string_view>

#include "common/base64.h"
#include "text/shift_jis_unicode.h"

namespace qavo {

void Utf8BodyEncoder::write(const char* text, std::size_t length) {
    std::size_t used = 0;
    // Complete a character kept from the piece before, a byte at a time.
    while (carry_length_ > 0 && used < length) {
        carry_[carry_length_++] = text[used++];
        TextCharacter c = read_text_character(std::string_view(carry_, carry_length_), 0);
        if (!c.complete && carry_length_ < sizeof carry_) {
            continue;
        }
        char bytes[4];
        put_utf8(bytes, encode_utf8(c.code_point, bytes));
        // Bytes the character did not take (the "#" after an ESC that began
        // no mark) are read again; they may leave a carry of their own.
        char rest[kMaxCharacterMark];
        std::size_t n = carry_length_ - c.length;
        std::memcpy(rest, carry_ + c.length, n);
        // Reset before the nested call, which would otherwise add the rest to the old carry; the
        // rest is a copy because that call may fill carry_ again.
        carry_length_ = 0;
        write(rest, n);
    }
    while (used < length) {
        auto b = static_cast<unsigned char>(text[used]);
        if (b < 0x80 && b != static_cast<unsigned char>(kMarkEscape)) {
            put_utf8(text + used, 1);
            ++used;
            continue;
        }
        TextCharacter c = read_text_character(std::string_view(text + used, length - used), 0);
        if (!c.complete) {
            carry_length_ = length - used;
            std::memcpy(carry_, text + used, carry_length_);
            return;
        }
        char bytes[4];
        put_utf8(bytes, encode_utf8(c.code_point, bytes));
        used += c.length;
    }
}

void Utf8BodyEncoder::finish() {
    if (carry_length_ > 0) {
        if (carry_[0] == kMarkEscape) {
            put_utf8(carry_, carry_length_);
        } else {
            char bytes[4];
            put_utf8(bytes, encode_utf8(kReplacementCharacter, bytes));
        }
        carry_length_ = 0;
    }
    // A text that fills its last line exactly, say 114 bytes of UTF-8, has nothing left here, so
    // no empty line is added.
    if (line_length_ > 0) {
        end_line();
    }
    flush();
    first_line_ = true;
}

void Utf8BodyEncoder::put_utf8(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        line_[line_length_++] = bytes[i];
        if (line_length_ == kLineBytes) {
            end_line();
        }
    }
}

void Utf8BodyEncoder::end_line() {
    constexpr std::size_t kLineRoom = 2 + base64_encoded_length(kLineBytes);
    // A separator and a full line take 2 + 76 = 78 bytes, so the stage is emptied first once it
    // holds more than 4018.
    if (staged_ + kLineRoom > kStageSize) {
        flush();
    }
    if (!first_line_) {
        stage_[staged_++] = '\r';
        stage_[staged_++] = '\n';
    }
    staged_ += base64_encode(stage_ + staged_, line_, line_length_);
    line_length_ = 0;
    first_line_ = false;
}

void Utf8BodyEncoder::flush() {
    if (staged_ > 0) {
        sink_.write(stage_, staged_);
        staged_ = 0;
    }
}

}  // namespace qavo

#include "mime/body_encoder.h"

#include <cstring>

#include "common/text.h"
#include "text/jis_shift_jis.h"

namespace qavo {
namespace {

constexpr char kToTwoByte[] = "\x1B$B";
constexpr char kToAscii[] = "\x1B(B";
constexpr std::size_t kEscapeLength = 3;

bool starts_japanese(unsigned char c) { return is_lead_byte(c) || is_half_width_kana(c); }

}  // namespace

void BodyEncoder::write(const char* text, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const auto* end = s + length;
    while (s < end) {
        if (!two_byte_) {
            // Plain ASCII lines are the common case: stage them directly,
            // stopping at what needs a decision (a dot after a line feed, the
            // first Japanese byte).
            while (s < end && *s < 0x80 && !(*s == '.' && line_start_)) {
                if (staged_ == kStageSize) {
                    flush();
                }
                stage_[staged_++] = static_cast<char>(*s);
                line_start_ = *s == '\n';
                ++s;
            }
            if (s == end) {
                break;
            }
        } else if (pending_ == 0) {
            // Runs of double-byte characters, likewise, pair by pair.
            while (end - s >= 2 && is_lead_byte(s[0])) {
                std::uint16_t code = shift_jis_to_jis(s[0], s[1]);
                if (code == 0) {
                    break;
                }
                if (staged_ + 2 > kStageSize) {
                    flush();
                }
                put_code(stage_ + staged_, code);
                staged_ += 2;
                s += 2;
            }
            if (s == end) {
                break;
            }
        }
        encode(*s++);
    }
}

void BodyEncoder::encode(unsigned char c) {
    if (!two_byte_) {
        if (starts_japanese(c)) {
            stage(kToTwoByte, kEscapeLength);
            two_byte_ = true;
            pending_ = c;
            line_start_ = false;
        } else {
            write_ascii(c);
        }
        return;
    }
    if (pending_ == 0) {
        encode_unpaired(c);
        return;
    }
    unsigned char first = pending_;
    pending_ = 0;
    if (is_lead_byte(first)) {
        if (std::uint16_t code = shift_jis_to_jis(first, c)) {
            write_jis(code);
            return;
        }
        // A character without a JIS X 0208 code (user-defined area) or a lead
        // byte without its trail byte: a full-width space stands for it, and a
        // byte that cannot be a trail byte (a line end, say) is kept.
        write_jis(kFullWidthSpaceJis);
        if (!is_shift_jis_trail(c)) {
            encode_unpaired(c);
        }
        return;
    }
    WideKana wide = widen_kana_jis(first, c);
    write_jis(wide.code);
    if (!wide.mark_consumed) {
        encode_unpaired(c);
    }
}

// Two-byte mode with nothing pending: a Japanese byte waits for what follows
// (a trail byte or a voicing mark); anything else ends the stretch.
void BodyEncoder::encode_unpaired(unsigned char c) {
    if (starts_japanese(c)) {
        pending_ = c;
        return;
    }
    stage(kToAscii, kEscapeLength);
    two_byte_ = false;
    write_ascii(c);
}

void BodyEncoder::write_ascii(unsigned char c) {
    if (c == '.' && line_start_) {
        stage("..", 2);
    } else {
        char byte = static_cast<char>(c);
        stage(&byte, 1);
    }
    line_start_ = c == '\n';
}

void BodyEncoder::write_jis(std::uint16_t code) {
    char pair[2];
    put_code(pair, code);
    stage(pair, 2);
}

void BodyEncoder::stage(const char* piece, std::size_t length) {
    if (staged_ + length > kStageSize) {
        flush();
    }
    std::memcpy(stage_ + staged_, piece, length);
    staged_ += length;
}

void BodyEncoder::flush() {
    if (staged_ > 0) {
        sink_.write(stage_, staged_);
        staged_ = 0;
    }
}

void BodyEncoder::finish() {
    if (pending_ != 0) {
        // A kana at the very end has no voicing mark to wait for; a lead byte
        // at the very end lost its trail byte.
        write_jis(is_half_width_kana(pending_) ? half_width_kana_to_jis(pending_) : kFullWidthSpaceJis);
        pending_ = 0;
    }
    if (two_byte_) {
        stage(kToAscii, kEscapeLength);
        two_byte_ = false;
    }
    flush();
    line_start_ = true;
}

void encode_body(const char* text, std::size_t length, ByteSink& sink) {
    BodyEncoder encoder(sink);
    encoder.write(text, length);
    encoder.finish();
}

}  // namespace qavo

#include "mail/header_encoder.h"

#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "mail/base64.h"
#include "mail/jis_shift_jis.h"

namespace qavo {
namespace {

constexpr char kWordStart[] = "=?ISO-2022-JP?B?";
constexpr std::size_t kWordStartLength = sizeof kWordStart - 1;
constexpr std::size_t kFoldColumn = 80;  // fold at "," or blank before this column
constexpr std::size_t kWordLimit = 70;   // an encoded word ends before about this column

bool starts_japanese(unsigned char c) { return is_lead_byte(c) || is_half_width_kana(c); }

class HeaderEncoder {
public:
    HeaderEncoder(const char* line, ByteSink& out)
        : s_(reinterpret_cast<const unsigned char*>(line)), total_(std::strlen(line)), out_(out) {}

    void run() {
        std::size_t i = 0;
        while (i < total_) {
            unsigned char c = s_[i];
            if (starts_japanese(c)) {
                i += add_japanese(i);
                japanese_run_ = true;
            } else if (blank_inside_word(i)) {
                add_to_word(' ');
                ++i;
            } else {
                write_plain(i);
                ++i;
                japanese_run_ = false;
            }
            end_long_word(i - 1);
        }
        if (pending_length_ > 0) {
            flush_word();
        }
    }

private:
    // Adds the Japanese character at `i` to the pending word as its JIS
    // pair; returns the bytes it took. Half-width kana are widened one by
    // one. A character without a JIS X 0208 code, or a lead byte without a
    // trail byte, becomes a full-width space (a byte that cannot be a trail
    // byte, such as the CR of the line end, is left for the next step).
    std::size_t add_japanese(std::size_t i) {
        unsigned char c = s_[i];
        std::uint16_t code;
        std::size_t used = 1;
        if (is_lead_byte(c)) {
            code = shift_jis_to_jis(c, s_[i + 1]);  // s_[i + 1] is at worst the NUL
            if (is_shift_jis_trail(s_[i + 1])) {
                used = 2;
            }
            if (code == 0) {
                code = kFullWidthSpaceJis;
            }
        } else {
            code = half_width_kana_to_jis(c);
        }
        if (!two_byte_) {
            add_to_word("\x1B$B", 3);
            two_byte_ = true;
        }
        char pair[2];
        put_code(pair, code);
        add_to_word(pair, 2);
        return used;
    }

    // Readers drop the white space between two adjacent encoded words, so a
    // run of blanks between two Japanese words is taken into the word.
    bool blank_inside_word(std::size_t i) const {
        if (s_[i] != ' ' || !japanese_run_) {
            return false;
        }
        while (s_[i] == ' ') {
            ++i;
        }
        return starts_japanese(s_[i]);
    }

    void add_to_word(char c) {
        if (two_byte_) {
            add_to_word("\x1B(B", 3);
            two_byte_ = false;
        }
        add_to_word(&c, 1);
    }
    void add_to_word(const char* bytes, std::size_t length) {
        // Never reached by real lines (a word ends after about 35 bytes), but
        // the buffer must not overflow whatever the input.
        if (pending_length_ + length + 3 > sizeof pending_) {
            column_ += flush_word() + kWordStartLength;
        }
        std::memcpy(pending_ + pending_length_, bytes, length);
        pending_length_ += length;
    }

    // An ASCII byte: ends a pending word, then is written, with a fold at a
    // "," or blank when the line would reach the fold column. The fold puts
    // CR LF before a blank, so the line unfolds to the text as it was.
    void write_plain(std::size_t i) {
        if (pending_length_ > 0) {
            column_ += flush_word() + kWordStartLength;
        }
        unsigned char c = s_[i];
        bool fold = (c == ',' || c == ' ') && column_ + 1 + (total_ - i) >= kFoldColumn &&
                    more_follows(i) && (i == 0 || s_[i - 1] != ':') && line_has_text_;
        if (fold && c == ' ') {
            write("\r\n ", 3);
            new_line();
        } else if (fold && s_[i + 1] != ' ') {
            write(",\r\n ", 4);
            new_line();
        } else {
            // A "," followed by a blank is folded at that blank instead.
            write(reinterpret_cast<const char*>(&c), 1);
            ++column_;
            line_has_text_ = line_has_text_ || c != ' ';
        }
    }

    // After byte `last`: a word that would reach past the word limit is
    // closed, and the line folded when another word follows (the fold's
    // blank then lies between two words, which readers drop) or when a
    // blank follows (which becomes the fold's blank). Before other ASCII
    // text the line goes on, as a fold there would add a blank to the text.
    void end_long_word(std::size_t last) {
        if (pending_length_ == 0 || (pending_length_ / 2) * 3 + column_ + 22 <= kWordLimit) {
            return;
        }
        column_ += flush_word() + kWordStartLength;
        if (!more_follows(last)) {
            return;
        }
        std::size_t next = last + 1;
        if (starts_japanese(s_[next]) || blank_inside_word(next)) {
            write("\r\n ", 3);
            new_line();
        } else if (s_[next] == ' ') {
            write("\r\n", 2);
            new_line();
        }
    }

    // More text follows byte `i`: the rest after it is neither empty nor
    // exactly the line end.
    bool more_follows(std::size_t i) const {
        std::size_t rest = total_ - i - 1;
        return rest != 0 && !(rest == 2 && s_[i + 1] == '\r' && s_[i + 2] == '\n');
    }

    // Writes the pending bytes as one encoded word (closed by ESC ( B) and
    // returns the length of its base64 text.
    std::size_t flush_word() {
        if (two_byte_) {
            std::memcpy(pending_ + pending_length_, "\x1B(B", 3);
            pending_length_ += 3;
            two_byte_ = false;
        }
        char word[kWordStartLength + base64_encoded_length(sizeof pending_) + 2];
        std::memcpy(word, kWordStart, kWordStartLength);
        std::size_t encoded = base64_encode(word + kWordStartLength, pending_, pending_length_);
        std::memcpy(word + kWordStartLength + encoded, "?=", 2);
        write(word, kWordStartLength + encoded + 2);
        pending_length_ = 0;
        line_has_text_ = true;
        return encoded;
    }

    void write(const char* bytes, std::size_t length) { out_.write(bytes, length); }
    void new_line() {
        column_ = 0;
        line_has_text_ = false;
    }

    const unsigned char* s_;
    std::size_t total_;
    ByteSink& out_;
    std::size_t column_ = 0;
    bool line_has_text_ = false;  // the output line holds more than blanks
    bool japanese_run_ = false;   // the last byte taken was Japanese or a blank inside a word
    bool two_byte_ = false;       // the pending word is inside ESC $ B
    std::size_t pending_length_ = 0;
    char pending_[256];
};

// Writes into a fixed array, whole pieces only: once a piece does not fit,
// it and everything after it are dropped.
class ArraySink final : public ByteSink {
public:
    using ByteSink::write;
    ArraySink(char* target, std::size_t room) : target_(target), room_(room) {}
    void write(const char* bytes, std::size_t length) override {
        if (full_ || length > room_ - used_) {
            full_ = true;
            return;
        }
        std::memcpy(target_ + used_, bytes, length);
        used_ += length;
    }
    std::size_t used() const { return used_; }

private:
    char* target_;
    std::size_t room_;
    std::size_t used_ = 0;
    bool full_ = false;
};

}  // namespace

void encode_header(const char* line, ByteSink& out) { HeaderEncoder(line, out).run(); }

std::size_t encode_header(char* target, std::size_t capacity, const char* line) {
    if (capacity == 0) {
        return 0;
    }
    ArraySink sink(target, capacity - 1);
    encode_header(line, sink);
    target[sink.used()] = '\0';
    return sink.used();
}

}  // namespace qavo

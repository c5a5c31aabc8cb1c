#include "mime/header_encoder.h"

#include <cstdint>
#include <cstring>

#include "common/base64.h"
#include "common/character_mark.h"
#include "common/text.h"
#include "text/jis_shift_jis.h"
#include "text/shift_jis_unicode.h"

namespace qavo {
namespace {

constexpr std::uint16_t kGetaMarkJis = 0x222E;  // 〓, the substitute

constexpr std::string_view kJisWordStart = "=?ISO-2022-JP?B?";
constexpr std::string_view kUtf8WordStart = "=?UTF-8?B?";
constexpr std::size_t kFoldColumn = 80;  // fold at "," or blank before this column
constexpr std::size_t kWordLimit = 70;   // an ISO-2022-JP word ends before about this column
constexpr std::size_t kUtf8WordEnd = 75; // a UTF-8 word ends by this column (RFC 2047's limit)
constexpr std::size_t kLongestLine = 78;  // RFC 5322's advice for the length of a line

// Where ASCII text that touches Japanese text goes.
enum class AsciiNextToWords {
    outside,  // stays plain text beside the word (letters and digits join UTF-8 words)
    inside,   // joins the word, so that the line can fold between words
};

class HeaderEncoder {
public:
    HeaderEncoder(const char* line, ByteSink& out, TextCharset charset, AsciiNextToWords ascii)
        : s_(reinterpret_cast<const unsigned char*>(line)),
          total_(std::strlen(line)),
          out_(out),
          utf8_(charset == TextCharset::utf_8 ||
                !fits_iso_2022_jp(std::string_view(line, total_))),
          word_start_(utf8_ ? kUtf8WordStart : kJisWordStart),
          ascii_(ascii),
          unstructured_(has_prefix_nocase(line, "Subject:")) {}

    void run() {
        std::size_t i = 0;
        while (i < total_) {
            if (starts_japanese(i)) {
                i += utf8_ ? add_utf8(i) : add_japanese(i);
                japanese_run_ = true;
            } else if (blank_inside_word(i) || letter_inside_word(i)) {
                make_room_for_ascii();
                add_to_word(static_cast<char>(s_[i]));
                ++i;
                japanese_run_ = true;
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
    // Text that goes into encoded words: Shift_JIS double-byte characters,
    // half-width katakana and character marks.
    bool starts_japanese(std::size_t i) const {
        unsigned char c = s_[i];
        if (c == static_cast<unsigned char>(kMarkEscape)) {
            char32_t ignored;
            return read_character_mark(view(), i, ignored) != 0;
        }
        return is_lead_byte(c) || is_half_width_kana(c);
    }
    std::string_view view() const { return {reinterpret_cast<const char*>(s_), total_}; }

    // Adds the character at `i` to the pending word as its UTF-8 bytes (a
    // half-width katakana stays half-width: UTF-8 carries it as it is);
    // returns the bytes it took. A word that the character would carry past
    // its end column is closed first, and the line folded between the two
    // words.
    std::size_t add_utf8(std::size_t i) {
        TextCharacter c = read_text_character(view(), i);
        char bytes[4];
        std::size_t n = encode_utf8(c.code_point, bytes);
        if (pending_length_ > 0 && utf8_word_end(pending_length_ + n) > kUtf8WordEnd) {
            column_ += word_columns(flush_word());
            write("\r\n ", 3);
            new_line();
        }
        add_to_word(bytes, n);
        return c.length;
    }
    // The columns a word took, from the length of its base64 text. (For
    // ISO-2022-JP words the closing "?=" has always gone uncounted.)
    std::size_t word_columns(std::size_t encoded) const {
        return word_start_.size() + encoded + (utf8_ ? 2 : 0);
    }
    // The column at which a UTF-8 word of `bytes` bytes would end.
    std::size_t utf8_word_end(std::size_t bytes) const {
        return column_ + word_start_.size() + base64_encoded_length(bytes) + 2;
    }

    // Adds the Japanese character at `i` to the pending word as its JIS
    // pair; returns the bytes it took. Half-width kana are widened one by
    // one. A character without a JIS X 0208 code, or a lead byte without a
    // trail byte, becomes a full-width space (a byte that cannot be a trail
    // byte, such as the CR of the line end, is left for the next step).
    std::size_t add_japanese(std::size_t i) {
        unsigned char c = s_[i];
        std::uint16_t code;
        std::size_t used = 1;
        if (c == static_cast<unsigned char>(kMarkEscape)) {
            // Only the marks of characters ISO-2022-JP carries come here (a
            // line with any other goes out in UTF-8 words).
            TextCharacter mark = read_text_character(view(), i);
            used = mark.length;
            std::uint16_t look_alike = iso_2022_jp_look_alike(mark.code_point);
            code = look_alike != kNoShiftJisCode ? shift_jis_to_jis(static_cast<unsigned char>(look_alike >> 8),
                                                                    static_cast<unsigned char>(look_alike & 0xFF))
                                                 : kGetaMarkJis;
        } else if (is_lead_byte(c)) {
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
        return i < total_ && (starts_japanese(i) || letters_before_word(i));
    }

    // In UTF-8 words, ASCII letters and digits that touch a word's text
    // ("Ünïcödé", "第2回") go into the word: an encoded word must stand
    // apart from other text, and Latin words with accents would otherwise
    // become one word per letter. When the words take all the ASCII that
    // touches them (a line that would be too long otherwise), such text goes
    // into the word whichever the charset, and a word closed by its length
    // lets the next one begin with ASCII too.
    bool letter_inside_word(std::size_t i) const {
        if (!joins_word(s_[i])) {
            return false;
        }
        bool after_word = ascii_ == AsciiNextToWords::inside ? japanese_run_ : japanese_run_ && pending_length_ > 0;
        return after_word || letters_before_word(i);
    }
    // A run of ASCII that may join a word, from `i` on, that a word's text
    // follows.
    bool letters_before_word(std::size_t i) const {
        if (!joins_word(s_[i])) {
            return false;
        }
        while (i < total_ && joins_word(s_[i])) {
            ++i;
        }
        return i < total_ && starts_japanese(i);
    }
    // An ASCII byte that may go into an encoded word beside Japanese text.
    // Blanks never do (they are where lines fold), nor a quote, nor, in a
    // field with structure (addresses, parameters), the bytes that give it
    // that structure.
    bool joins_word(unsigned char c) const {
        if (ascii_ == AsciiNextToWords::outside) {
            return utf8_ && is_alnum(c);
        }
        if (c <= ' ' || c >= 0x7F || c == '"') {
            return false;
        }
        return unstructured_ || std::strchr("(),:;<>@[\\]", c) == nullptr;
    }
    static bool is_alnum(unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    // When the words take all ASCII beside them, a UTF-8 word that one more
    // byte would carry past its end column is closed before that byte, and
    // the line folded between the two words. (One byte can add four columns
    // of base64, more than the check after each byte allows for.)
    void make_room_for_ascii() {
        if (ascii_ == AsciiNextToWords::inside && utf8_ && pending_length_ > 0 &&
            utf8_word_end(pending_length_ + 1) > kUtf8WordEnd) {
            column_ += word_columns(flush_word());
            write("\r\n ", 3);
            new_line();
        }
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
            column_ += word_columns(flush_word());
        }
        std::memcpy(pending_ + pending_length_, bytes, length);
        pending_length_ += length;
    }

    // An ASCII byte: ends a pending word, then is written, with a fold at a
    // "," or blank when the line would reach the fold column. The fold puts
    // CR LF before a blank, so the line unfolds to the text as it was.
    void write_plain(std::size_t i) {
        if (pending_length_ > 0) {
            column_ += word_columns(flush_word());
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
        if (pending_length_ == 0 || !word_long(pending_length_)) {
            return;
        }
        column_ += word_columns(flush_word());
        if (!more_follows(last)) {
            return;
        }
        std::size_t next = last + 1;
        bool word_follows = starts_japanese(next) || blank_inside_word(next) ||
                            (ascii_ == AsciiNextToWords::inside && letter_inside_word(next));
        if (word_follows) {
            write("\r\n ", 3);
            new_line();
        } else if (s_[next] == ' ') {
            write("\r\n", 2);
            new_line();
        }
    }

    // An ISO-2022-JP word is closed once its estimated end passes the word
    // limit; a UTF-8 word (which the check before each character keeps
    // short) once blanks taken into it carry it to its end column.
    bool word_long(std::size_t bytes) const {
        if (utf8_) {
            return utf8_word_end(bytes) >= kUtf8WordEnd;
        }
        return (bytes / 2) * 3 + column_ + 22 > kWordLimit;
    }

    // More text follows byte `i`: the rest after it is neither empty nor
    // exactly the line end.
    bool more_follows(std::size_t i) const {
        std::size_t rest = total_ - i - 1;
        return rest != 0 && !(rest == 2 && s_[i + 1] == '\r' && s_[i + 2] == '\n');
    }

    // Writes the pending bytes as one encoded word (an ISO-2022-JP one
    // closed by ESC ( B) and returns the length of its base64 text.
    std::size_t flush_word() {
        if (two_byte_) {
            std::memcpy(pending_ + pending_length_, "\x1B(B", 3);
            pending_length_ += 3;
            two_byte_ = false;
        }
        char word[kJisWordStart.size() + base64_encoded_length(sizeof pending_) + 2];
        std::size_t start = word_start_.size();
        std::memcpy(word, word_start_.data(), start);
        std::size_t encoded = base64_encode(word + start, pending_, pending_length_);
        std::memcpy(word + start + encoded, "?=", 2);
        write(word, start + encoded + 2);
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
    bool utf8_;  // the words are UTF-8, not ISO-2022-JP
    std::string_view word_start_;
    AsciiNextToWords ascii_;
    bool unstructured_;  // a Subject: any text may go into a word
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

// Measures the longest output line (without its CR LF) and drops the rest.
class LongestLineSink final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) {
            if (bytes[i] == '\n') {
                column_ = 0;
            } else if (bytes[i] != '\r' && ++column_ > longest_) {
                longest_ = column_;
            }
        }
    }
    std::size_t longest() const { return longest_; }

private:
    std::size_t column_ = 0;
    std::size_t longest_ = 0;
};

}  // namespace

void encode_header(const char* line, ByteSink& out, TextCharset charset) {
    // ASCII beside Japanese text stays plain as long as the lines keep to
    // the usual length; otherwise (dates and numbers between kanji, with no
    // blank to fold at) it goes into the words, between which a line folds.
    LongestLineSink measure;
    HeaderEncoder(line, measure, charset, AsciiNextToWords::outside).run();
    AsciiNextToWords ascii =
        measure.longest() > kLongestLine ? AsciiNextToWords::inside : AsciiNextToWords::outside;
    HeaderEncoder(line, out, charset, ascii).run();
}

std::size_t encode_header(char* target, std::size_t capacity, const char* line, TextCharset charset) {
    if (capacity == 0) {
        return 0;
    }
    ArraySink sink(target, capacity - 1);
    encode_header(line, sink, charset);
    target[sink.used()] = '\0';
    return sink.used();
}

}  // namespace qavo

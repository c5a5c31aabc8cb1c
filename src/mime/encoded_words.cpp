#include "mime/encoded_words.h"

#include <algorithm>
#include <cstring>

#include "common/base64.h"
#include "common/text.h"
#include "text/foreign_charset.h"
#include "text/jis_shift_jis.h"
#include "text/mail_text_cut.h"
#include "text/text_guess.h"
#include "mime/quoted_printable.h"

namespace qavo {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

std::size_t find_from(std::string_view text, std::string_view what, std::size_t from) {
    return from > text.size() ? std::string_view::npos : text.find(what, from);
}

// Writes ISO-2022-JP into a bounded target, opening and closing the
// two-byte stretch as needed; room for the closing ESC ( B is always kept.
class JisWriter {
public:
    JisWriter(char* target, std::size_t capacity) : target_(target), capacity_(capacity) {}

    bool pair(std::uint16_t code) {
        std::size_t need = (open_ ? 0 : 3) + 2;
        if (length_ + need + 3 > capacity_) {
            return false;
        }
        if (!open_) {
            put("\x1B$B", 3);
            open_ = true;
        }
        put_code(target_ + length_, code);
        length_ += 2;
        return true;
    }
    bool ascii(char c) {
        if (length_ + (open_ ? 3 : 0) + 1 > capacity_) {
            return false;
        }
        close();
        put(&c, 1);
        return true;
    }
    std::size_t finish() {
        close();
        return length_;
    }

private:
    void close() {
        if (open_) {
            put("\x1B(B", 3);
            open_ = false;
        }
    }
    void put(const char* bytes, std::size_t n) {
        std::memcpy(target_ + length_, bytes, n);
        length_ += n;
    }

    char* target_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool open_ = false;
};

// Copies into the decoded text, dropping what does not fit; the final cut
// of decode_encoded_words tidies the end.
class BoundedOutput {
public:
    BoundedOutput(char* target, std::size_t limit) : target_(target), limit_(limit) {}

    void put(const char* bytes, std::size_t n) {
        n = std::min(n, limit_ - length_);
        std::memcpy(target_ + length_, bytes, n);
        length_ += n;
    }
    char* end() { return target_ + length_; }
    std::size_t room() const { return limit_ - length_; }
    void advance(std::size_t n) { length_ += n; }
    std::size_t length() const { return length_; }

private:
    char* target_;
    std::size_t limit_;
    std::size_t length_ = 0;
};

constexpr std::size_t kJoinedCapacity = 2 * kMaxEncodedText;

std::size_t skip_white(std::string_view text, std::size_t at) {
    while (at < text.size() && is_white(text[at])) {
        ++at;
    }
    return at;
}

// Two charset names of encoded words name the same charset: equal in any
// case, an RFC 2231 language ("*ja") aside.
bool same_charset(std::string_view a, std::string_view b) {
    a = a.substr(0, a.find('*'));
    b = b.substr(0, b.find('*'));
    return a.size() == b.size() && starts_equal_nocase(a.data(), b.data(), a.size());
}

// Where the text outside encoded words that begins at `at` ends: at the
// next encoded word outside a two-byte stretch, or at the end.
std::size_t raw_run_end(std::string_view text, std::size_t at) {
    JisMode mode = JisMode::ascii;
    EncodedWord word;
    while (at < text.size() && !(mode == JisMode::ascii && text[at] == '=' && read_encoded_word(text, at, word))) {
        at += next_mail_text_unit(text, at, mode).length;
    }
    return at;
}

// 7-bit text that no walk or decoding changes: no encoded word, no escape
// sequence or shift-out (most header fields are such text).
bool is_plain_seven_bit(std::string_view text) {
    return seven_bit_plain_end(text, 0) == text.size() && text.find("=?") == std::string_view::npos;
}

bool has_eight_bit(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Text outside the words carries no label: raw 8-bit text (old Japanese
// clients write Shift_JIS or EUC-JP into headers, many programs UTF-8) is
// converted like unlabelled body text, by the same guess.
void put_raw_run(std::string_view run, RawText raw, BoundedOutput& out) {
    if (raw == RawText::guessed && has_eight_bit(run)) {
        out.advance(convert_unlabelled_text(run, out.end(), out.room() + 1));
    } else {
        out.put(run.data(), run.size());
    }
}

// The joined bytes of words in one charset, converted by that charset:
// ISO-2022-JP, Shift_JIS and US-ASCII as they are, EUC-JP to ISO-2022-JP,
// other charsets by iconv to Shift_JIS with character marks; a charset that
// names none, or one that iconv does not know, is guessed.
void put_word_bytes(std::string_view charset, std::string_view bytes, BoundedOutput& out) {
    switch (charset_family(charset)) {
    case CharsetFamily::euc_jp:
        out.advance(euc_jp_to_iso_2022_jp(bytes.data(), bytes.size(), out.end(), out.room()));
        return;
    case CharsetFamily::foreign:
        if (auto n = convert_foreign_text(charset, bytes, out.end(), out.room() + 1)) {
            out.advance(*n);
            return;
        }
        [[fallthrough]];
    case CharsetFamily::unlabelled:
        out.advance(convert_unlabelled_text(bytes, out.end(), out.room() + 1));
        return;
    case CharsetFamily::us_ascii:
    case CharsetFamily::iso_2022_jp:
    case CharsetFamily::shift_jis:
        break;
    }
    out.put(bytes.data(), bytes.size());
}

// Decodes the run of adjacent words in one charset that begins with
// `first`, joined before they are converted: programs split a text between
// words anywhere, even inside a UTF-8 character. Returns where the text
// goes on: behind the last word, or at an adjacent word in another charset
// (white space between two words is no part of the text).
std::size_t decode_word_run(std::string_view text, const EncodedWord& first, BoundedOutput& out) {
    char joined[kJoinedCapacity];
    std::size_t length = 0;
    EncodedWord word = first;
    std::size_t at;
    for (;;) {
        length += decode_word_bytes(word, joined + length, sizeof joined - length);
        at = word.end;
        std::size_t next = skip_white(text, at);
        EncodedWord following;
        if (next == text.size() || !read_encoded_word(text, next, following)) {
            break;
        }
        at = next;
        if (!same_charset(first.charset, following.charset) || length == sizeof joined) {
            break;
        }
        word = following;
    }
    put_word_bytes(first.charset, std::string_view(joined, length), out);
    return at;
}

}  // namespace

WordCharset word_charset_of(std::string_view charset_name) {
    if (charset_name.size() >= 6 && starts_equal_nocase(charset_name.data(), "euc-jp", 6)) {
        return WordCharset::euc_jp;
    }
    return WordCharset::as_is;
}

bool read_encoded_word(std::string_view text, std::size_t at, EncodedWord& word) {
    if (text.substr(at, 2) != "=?") {
        return false;
    }
    std::size_t charset_end = find_from(text, "?", at + 2);
    if (charset_end == std::string_view::npos) {
        return false;
    }
    std::size_t encoded_begin = charset_end + 1;
    WordEncoding encoding = WordEncoding::base64;
    if (encoded_begin + 1 < text.size() && text[encoded_begin + 1] == '?') {
        char letter = text[encoded_begin];
        if (letter == 'B' || letter == 'b') {
            encoded_begin += 2;
        } else if (letter == 'Q' || letter == 'q') {
            encoding = WordEncoding::q;
            encoded_begin += 2;
        }
    }
    std::size_t encoded_end = find_from(text, "?=", encoded_begin);
    if (encoded_end == std::string_view::npos) {
        return false;
    }
    word.begin = at;
    word.end = encoded_end + 2;
    word.charset = text.substr(at + 2, charset_end - (at + 2));
    word.encoding = encoding;
    word.encoded = text.substr(encoded_begin, encoded_end - encoded_begin);
    return true;
}

std::size_t decode_word_bytes(const EncodedWord& word, char* target, std::size_t capacity) {
    std::string_view encoded = word.encoded.substr(0, kMaxEncodedText);
    char bytes[kMaxEncodedText + 3];
    std::size_t length;
    if (word.encoding == WordEncoding::base64) {
        length = base64_decode(bytes, encoded.data(), encoded.size());
    } else {
        char text[kMaxEncodedText];
        std::replace_copy(encoded.begin(), encoded.end(), text, '_', ' ');
        length = quoted_printable_decode_line(bytes, text, encoded.size());
        // The line decoder ends a line without a soft break with CR LF.
        bool soft_break = !encoded.empty() && encoded.back() == '=';
        if (!soft_break && length >= 2) {
            length -= 2;
        }
    }
    length = std::min(length, capacity);
    std::memcpy(target, bytes, length);
    return length;
}

std::size_t euc_jp_to_iso_2022_jp(const char* bytes, std::size_t length, char* target,
                                  std::size_t capacity) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    JisWriter out(target, capacity);
    std::size_t i = 0;
    bool room = true;
    while (i < length && room) {
        unsigned char c = b[i];
        if (is_euc_byte(c) && i + 1 < length && is_euc_byte(b[i + 1])) {
            room = out.pair(static_cast<std::uint16_t>((c & 0x7F) << 8 | (b[i + 1] & 0x7F)));
            i += 2;
        } else if (c == 0x8E && i + 1 < length && is_half_width_kana(b[i + 1])) {
            unsigned char mark = i + 3 < length && b[i + 2] == 0x8E ? b[i + 3] : 0;
            WideKana wide = widen_kana_jis(b[i + 1], mark);
            room = out.pair(wide.code);
            i += wide.mark_consumed ? 4 : 2;
        } else if (c == 0x8F && i + 2 < length && is_euc_byte(b[i + 1]) && is_euc_byte(b[i + 2])) {
            room = out.pair(kFullWidthSpaceJis);
            i += 3;
        } else if (c >= 0x80) {
            ++i;  // no character of EUC-JP
        } else {
            room = out.ascii(static_cast<char>(c));
            ++i;
        }
    }
    return out.finish();
}

std::size_t decode_encoded_words(std::string_view text, char* target, std::size_t capacity, RawText raw) {
    if (capacity == 0) {
        return 0;
    }
    if (is_plain_seven_bit(text)) {
        std::size_t n = std::min(text.size(), capacity - 1);
        std::memcpy(target, text.data(), n);
        target[n] = '\0';
        return n;
    }
    BoundedOutput out(target, capacity - 1);
    JisMode output_mode = JisMode::ascii;  // of what was written
    std::size_t at = 0;
    while (at < text.size()) {
        char* written = out.end();
        EncodedWord word;
        if (read_encoded_word(text, at, word)) {
            at = decode_word_run(text, word, out);
        } else {
            std::size_t end = raw_run_end(text, at);
            put_raw_run(text.substr(at, end - at), raw, out);
            at = end;
        }
        output_mode = mail_text_end_mode(std::string_view(written, out.end() - written), output_mode);
        EncodedWord following;
        if (output_mode != JisMode::ascii && !(at < text.size() && read_encoded_word(text, at, following))) {
            // A stretch that words left open must not take the text after
            // them (an adjacent word continues it).
            std::string_view close = mail_text_close(output_mode);
            out.put(close.data(), close.size());
            output_mode = JisMode::ascii;
        }
    }
    return copy_mail_text(target, capacity, std::string_view(target, out.length()));
}

}  // namespace qavo

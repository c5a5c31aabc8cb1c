/*
 * Decodes the encoded words ("=?charset?B?...?=") of a header text into a bounded buffer.
 * decode_encoded_words walks the text: read_encoded_word splits a word into its parts,
 * decode_word_bytes undoes base64 or Q, and euc_jp_to_iso_2022_jp rewrites EUC-JP words, while
 * bytes of other charsets pass as they are. Two JIS modes are carried along, one for the source
 * text and one for the output, so that an escape sequence left open by a word does not swallow
 * what follows.
 */
#include "mail/encoded_words.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "mail/base64.h"
#include "mail/jis_shift_jis.h"
#include "mail/mail_text_boundary.h"
#include "mail/quoted_printable.h"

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

    // Returns false and writes nothing when the pair and a later closing escape do not both fit.
    // An empty target needs 8 bytes for its first pair: 3 to open, 2 for the code, 3 to close;
    // each further pair adds 2.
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
    // Needs no room check, as pair() left 3 bytes free for the closing escape.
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
        // length_ never passes limit_ here, so the subtraction cannot wrap; advance() relies on
        // its caller to stay within room().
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

}  // namespace

WordCharset word_charset_of(std::string_view charset_name) {
    // Only the first six characters count, in either case, so a name with a suffix such as
    // "euc-jp*ja" is EUC-JP too.
    if (charset_name.size() >= 6 && starts_equal_nocase(charset_name.data(), "euc-jp", 6)) {
        return WordCharset::euc_jp;
    }
    return WordCharset::as_is;
}

// Needs `at` to be no greater than the size of the text, as substr throws beyond it. `word` is
// filled only on success, and its views point into `text`.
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
    // The encoding letter is optional: in "=?x?abc?=" no "?" follows the "a", so "abc" is taken as
    // base64.
    if (encoded_begin + 1 < text.size() && text[encoded_begin + 1] == '?') {
        char letter = text[encoded_begin];
        if (letter == 'B' || letter == 'b') {
            encoded_begin += 2;
        } else if (letter == 'Q' || letter == 'q') {
            encoding = WordEncoding::q;
            encoded_begin += 2;
        }
    }
    // The search starts behind the letter's own "?", or Q text that begins with "=" would look
    // like the end: "=?x?Q?=41?=" gives "=41".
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
    // Text beyond kMaxEncodedText is dropped, which keeps both local buffers large enough.
    std::string_view encoded = word.encoded.substr(0, kMaxEncodedText);
    char bytes[kMaxEncodedText + 3];
    std::size_t length;
    if (word.encoding == WordEncoding::base64) {
        length = base64_decode(bytes, encoded.data(), encoded.size());
    } else {
        char text[kMaxEncodedText];
        // In Q encoding "_" stands for a blank. It is replaced before decoding, so an underscore
        // written as "=5F" survives.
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
        // EUC-JP is the JIS code with the top bit set in both bytes, so clearing the bits is the
        // whole conversion: A4 A2 becomes 24 22.
        if (is_euc_byte(c) && i + 1 < length && is_euc_byte(b[i + 1])) {
            room = out.pair(static_cast<std::uint16_t>((c & 0x7F) << 8 | (b[i + 1] & 0x7F)));
            i += 2;
        } else if (c == 0x8E && i + 1 < length && is_half_width_kana(b[i + 1])) {
            // A voiced sound mark is a half-width character of its own, with its own 8E.
            // widen_kana_jis may join it to the kana, and then all 4 bytes are used up, otherwise
            // 2.
            unsigned char mark = i + 3 < length && b[i + 2] == 0x8E ? b[i + 3] : 0;
            WideKana wide = widen_kana_jis(b[i + 1], mark);
            room = out.pair(wide.code);
            i += wide.mark_consumed ? 4 : 2;
        } else if (c == 0x8F && i + 2 < length && is_euc_byte(b[i + 1]) && is_euc_byte(b[i + 2])) {
            // 8F starts a three-byte character of JIS X 0212, a set that ISO-2022-JP has no escape
            // for, so a full-width space takes its place.
            room = out.pair(kFullWidthSpaceJis);
            i += 3;
        } else if (c >= 0x80) {
            // Just one byte is skipped, so in A4 41 the "A" is still written.
            ++i;  // no character of EUC-JP
        } else {
            room = out.ascii(static_cast<char>(c));
            ++i;
        }
    }
    return out.finish();
}

std::size_t decode_encoded_words(std::string_view text, char* target, std::size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    BoundedOutput out(target, capacity - 1);
    JisMode text_mode = JisMode::ascii;    // of the text outside the words
    JisMode output_mode = JisMode::ascii;  // of what was written
    char bytes[kMaxEncodedText + 3];
    std::size_t at = 0;
    while (at < text.size()) {
        EncodedWord word;
        // Inside a two-byte stretch the bytes of "=?" can be halves of characters, so words are
        // looked for in ASCII mode only.
        if (text_mode != JisMode::ascii || !read_encoded_word(text, at, word)) {
            std::size_t before = at;
            JisMode mode = text_mode;
            at += next_mail_text_unit(text, at, mode).length;
            text_mode = output_mode = mode;
            out.put(text.data() + before, at - before);
            continue;
        }
        std::size_t n = decode_word_bytes(word, bytes, sizeof bytes);
        char* written = out.end();
        if (word_charset_of(word.charset) == WordCharset::euc_jp) {
            out.advance(euc_jp_to_iso_2022_jp(bytes, n, written, out.room()));
        } else {
            out.put(bytes, n);
        }
        // Only the bytes just written are scanned, starting from the mode before them, as a
        // two-byte stretch may run on from one word into the next.
        output_mode = mail_text_end_mode(std::string_view(written, out.end() - written), output_mode);
        at = word.end;
        // White space up to an adjacent word is no part of the text.
        std::size_t next = at;
        while (next < text.size() && is_white(text[next])) {
            ++next;
        }
        EncodedWord following;
        // The blanks are skipped only when another word follows; otherwise `at` still points to
        // them and they are copied as text.
        if (next < text.size() && read_encoded_word(text, next, following)) {
            at = next;
        } else if (output_mode != JisMode::ascii) {
            // A word that left its stretch open must not take the text after it.
            std::string_view close = mail_text_close(output_mode);
            out.put(close.data(), close.size());
            output_mode = JisMode::ascii;
        }
    }
    return copy_mail_text(target, capacity, std::string_view(target, out.length()));
}

}  // namespace qavo

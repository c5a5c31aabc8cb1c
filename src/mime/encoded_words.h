// MIME encoded words in header values ("=?charset?B?...?=", "=?charset?Q?...?="),
// decoded into the bytes this system keeps: ISO-2022-JP, Shift_JIS and
// US-ASCII text stays as it is (ISO-2022-JP is converted when it is written
// out), EUC-JP text becomes ISO-2022-JP, and any other charset is converted
// by iconv to Shift_JIS, a character that Shift_JIS cannot hold becoming a
// character mark (common/character_mark.h).
//
// Decoding works in two steps so that the bytes of several adjacent words in
// one charset are joined before they are converted: a word is first read
// into its charset and its decoded bytes, then the joined bytes are
// converted by charset.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

// Whether a word's charset is EUC-JP (whose bytes become ISO-2022-JP).
// The full sorting of charset names is charset_family (foreign_charset.h).
enum class WordCharset {
    as_is,   // every charset whose name does not begin with "euc-jp"
    euc_jp,  // a charset name beginning with "euc-jp" (any case)
};

WordCharset word_charset_of(std::string_view charset_name);

enum class WordEncoding { base64, q };

// One encoded word found in a text.
struct EncodedWord {
    std::size_t begin = 0;     // where its "=?" stands
    std::size_t end = 0;       // just behind its "?="
    std::string_view charset;  // the name between "=?" and the next "?"
    WordEncoding encoding = WordEncoding::base64;
    std::string_view encoded;  // the text between the encoding's "?" and "?="
};

// Reads the encoded word that begins at text[at] ("=?"): the charset up to
// the next "?", then "B" or "Q" (either case) and "?"; anything else there
// counts as base64 whose text begins at that byte. The text runs to the next
// "?=". Returns false when text[at] does not begin a word, or the text ends
// before the word is complete (such text is no encoded word and stays).
bool read_encoded_word(std::string_view text, std::size_t at, EncodedWord& word);

// The bytes a word stands for: base64 decoded, or Q decoded ("_" is a
// blank, "=" and two hexadecimal digits one byte). At most `capacity` bytes
// are written (no NUL); returns how many. An encoded text longer than
// kMaxEncodedText is read up to that length.
inline constexpr std::size_t kMaxEncodedText = 8192;
std::size_t decode_word_bytes(const EncodedWord& word, char* target, std::size_t capacity);

// EUC-JP bytes as ISO-2022-JP: each run of two-byte characters is enclosed
// in ESC $ B and ESC ( B. A half-width katakana (0x8E and a kana byte)
// becomes its full-width character (a following voiced or semi-voiced mark
// joins it where the pair exists); a JIS X 0212 character (0x8F and two
// bytes) has no JIS X 0208 code and becomes a full-width space. Stray bytes
// of 0x80 and above that form no character are dropped. Writes at most
// `capacity` bytes (whole characters, ending in ASCII); returns how many.
std::size_t euc_jp_to_iso_2022_jp(const char* bytes, std::size_t length, char* target,
                                  std::size_t capacity);

// What becomes of raw 8-bit text outside the words.
enum class RawText {
    guessed,  // converted by the guess of unlabelled text (text_guess.h)
    as_is,    // kept (the sender is known to write raw Shift_JIS)
};

// Decodes every encoded word of `text` and copies everything else. White
// space between two adjacent encoded words is dropped (so a value folded
// between two words joins them); white space anywhere else stays. Adjacent
// words in one charset are joined before conversion, so a character split
// between two words is whole again. A charset that names none
// ("unknown-8bit") or that iconv does not know is guessed (text_guess.h).
// Raw 8-bit text outside the words (it carries no label) is converted by
// the guess of unlabelled text (UTF-8 or EUC-JP to Shift_JIS) unless `raw`
// says otherwise. The result
// goes into `target` (capacity bytes with the NUL); what does not fit is
// dropped, never leaving half a character, half a character mark, an
// unfinished escape sequence or an open two-byte stretch at the end.
// Returns the length without NUL.
std::size_t decode_encoded_words(std::string_view text, char* target, std::size_t capacity,
                                 RawText raw = RawText::guessed);

}  // namespace qavo

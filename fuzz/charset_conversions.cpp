// Every conversion of received text to the system's Shift_JIS: the
// Japanese guesses and conversions, foreign charsets through iconv (whole
// and in pieces), the charset of a message part, unlabelled text, the
// character reader and the mail-text cut, and the terminal's CP932/UTF-8
// conversion. The first byte chooses the charset name, the second the piece
// size and the cut limits. Two properties are checked: a character that
// Shift_JIS holds reads back as itself, and Shift_JIS text written as
// ISO-2022-JP (as mail goes out) and read back gives the text again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_sink.h"
#include "common/character_mark.h"
#include "common/text.h"
#include "mime/body_encoder.h"
#include "platform/code_page.h"
#include "text/foreign_charset.h"
#include "text/japanese_text.h"
#include "text/jis_shift_jis.h"
#include "text/mail_text_cut.h"
#include "text/part_charset.h"
#include "text/shift_jis_unicode.h"
#include "text/text_guess.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

using namespace qavo;

constexpr std::string_view kCharsetNames[] = {
    "utf-8",       "UTF-8*ja",   "iso-2022-jp", "Shift_JIS",  "euc-jp",     "us-ascii",
    "iso-8859-1",  "gb2312",     "big5",        "euc-kr",     "koi8-r",     "utf-16",
    "utf-7",       "iso-2022-kr", "windows-1252", "unknown-8bit", "",        "x-no-such-charset",
    "\"utf-16le\"", "GB18030",   "iso-8859-8-i", "utf-32",    "cp932",      "hz-gb-2312",
};

// The bytes of `text` and then `zeros` NUL bytes, in an allocation of just
// that size, so the sanitizer sees every byte written or read beyond it.
std::vector<char> exact_buffer(std::string_view text, std::size_t zeros) {
    std::vector<char> buffer(text.size() + zeros, '\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    return buffer;
}

// The Japanese conversions of japanese_text.h, each on its own copy.
void convert_japanese(std::string_view text, std::size_t capacity) {
    guess_encoding(text.data(), text.size());
    for (int kind : {kGuessKind, kShiftJisKind, kEucJpKind}) {
        std::vector<char> copy = exact_buffer(text, 1);
        require(convert_to_shift_jis(copy.data(), text.size(), kind) <= text.size());
    }
    std::vector<char> target(text.size() + 1);
    require(euc_line_to_shift_jis(target.data(), text.data(), text.size()) <= text.size());
    require(header_text_to_shift_jis(text, target.data()) <= text.size());
    std::vector<char> source = exact_buffer(text.substr(0, text.find('\0')), 1);
    std::vector<char> wide(capacity);
    require(copy_widening(wide.data(), source.data(), capacity) < (capacity == 0 ? 1 : capacity));
    is_japanese_text(source.data());
}

// A foreign charset whole, and the same text in pieces of `piece` bytes.
void convert_foreign(std::string_view name, std::string_view text, std::size_t piece, std::size_t capacity) {
    charset_family(name);
    iconv_charset_name(name);
    std::vector<char> target(capacity);
    convert_foreign_text(name, text, target.data(), target.size());
    for (Unmappable unmappable : {Unmappable::mark, Unmappable::reference}) {
        ForeignTextConverter converter;
        if (!converter.open(name, unmappable)) {
            return;
        }
        StringSink out;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            converter.convert(text.substr(at, piece), out);
        }
        converter.finish(out);
        require(out.text.find('\0') == std::string::npos);  // no C string may end early
    }
}

// The part's charset as the body decoder uses it, with and without a
// transfer encoding, and the part read as HTML.
void convert_part(std::string_view name, std::string_view text, std::size_t piece) {
    for (bool transfer_encoded : {false, true}) {
        PartCharset part;
        part.reset();
        part.begin(name, transfer_encoded);
        if (part.converts()) {
            for (std::size_t at = 0; at < text.size(); at += piece) {
                part.convert(text.substr(at, piece));
            }
            part.finish();
        }
        part.html_to_shift_jis(text);
    }
    declared_html_charset(text);
}

void convert_unlabelled(std::string_view text, std::size_t capacity) {
    for (bool whole : {false, true}) {
        is_distinct_utf8(text, whole);
        guess_text_charset(text, whole);
    }
    std::vector<char> target(capacity == 0 ? 1 : capacity);
    require(convert_unlabelled_text(text, target.data(), target.size()) < target.size());
}

// Every character of the text read and written again; what Shift_JIS holds
// must read back as the same character.
void read_characters(std::string_view text) {
    char out[kMaxCharacterMark];
    for (std::size_t at = 0; at < text.size();) {
        TextCharacter character = read_text_character(text, at);
        require(character.length > 0 && at + character.length <= text.size());
        require(write_shift_jis_character(character.code_point, out) <= kMaxCharacterMark);
        std::uint16_t code = shift_jis_code_of(character.code_point);
        require(code == kNoShiftJisCode || unicode_of_shift_jis(code) == character.code_point);
        shift_jis_look_alike(character.code_point);
        encode_utf8(character.code_point, out);
        at += character.length;
    }
}

void cut_text(std::string_view text, std::size_t limit) {
    JisMode mode = JisMode::ascii;
    for (std::size_t at = 0; at < text.size();) {
        MailTextUnit unit = next_mail_text_unit(text, at, mode);
        require(unit.length > 0 && (at + unit.length <= text.size() || !unit.complete));
        at += unit.length;
    }
    mail_text_close(mail_text_end_mode(text));
    MailTextCut cut = cut_mail_text(text, limit);
    require(cut.length <= text.size() && cut.length + cut.close.size() <= limit);
    std::vector<char> target(limit + 1);
    require(copy_mail_text(target.data(), target.size(), text) <= limit);
}

// The text as valid Shift_JIS that ISO-2022-JP can carry: ASCII without
// escapes and shifts (and without a dot, which the encoder doubles at a
// line start for SMTP), and double-byte characters of JIS X 0208.
std::string jis_writable(std::string_view text) {
    std::string kept;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x80 && c != kEscape && c != kShiftOut && c != kShiftIn && c != '.' && c != '\0') {
            kept.push_back(static_cast<char>(c));
        } else if (at + 1 < text.size() && shift_jis_to_jis(c, static_cast<unsigned char>(text[at + 1])) != 0) {
            kept.append(text.substr(at, 2));
            ++at;
        }
    }
    return kept;
}

void jis_round_trip(std::string_view text, std::size_t piece) {
    std::string original = jis_writable(text);
    StringSink jis;
    BodyEncoder encoder(jis);
    for (std::size_t at = 0; at < original.size(); at += piece) {
        encoder.write(original.data() + at, std::min(piece, original.size() - at));
    }
    encoder.finish();
    std::vector<char> back = exact_buffer(jis.text, 1);
    std::size_t length = convert_to_shift_jis(back.data(), jis.text.size(), kShiftJisKind);
    require(std::string_view(back.data(), length) == original);
}

void convert_for_terminal(std::string_view text) {
    std::string utf8 = cp932_to_utf8(text);
    utf8_to_cp932(text);
    std::string cp932;
    utf8_to_cp932_exact(text, cp932);
    utf8_to_cp932(utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::string_view name = kCharsetNames[data[0] % std::size(kCharsetNames)];
    std::size_t piece = data[1] % 16 + 1;
    std::size_t capacity = data[1] % 64;
    std::string_view text = input_text(data + 2, size - 2);
    convert_japanese(text, capacity);
    convert_foreign(name, text, piece, capacity);
    convert_part(name, text, piece);
    convert_unlabelled(text, capacity);
    read_characters(text);
    cut_text(text, capacity);
    jis_round_trip(text, piece);
    convert_for_terminal(text);
    return 0;
}

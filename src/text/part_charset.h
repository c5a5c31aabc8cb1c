// The charset of the text of the message part being read, and the
// conversion of that text to the system's Shift_JIS as its lines arrive.
//
// ISO-2022-JP, Shift_JIS and US-ASCII text goes on as it is (the page writer
// follows ISO-2022-JP's escapes), EUC-JP is converted line by line by the
// body decoder, and text in any other charset is converted by iconv: a
// character that Shift_JIS cannot hold becomes a character mark, which the
// page shows as the character. Text without a label is guessed from its
// first bytes that say something (UTF-8, EUC-JP or Shift_JIS), and the
// guess then holds for the rest of the part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/fixed_text.h"
#include "text/foreign_charset.h"

namespace qavo {

class PartCharset {
public:
    PartCharset() = default;
    PartCharset(const PartCharset&) = delete;
    PartCharset& operator=(const PartCharset&) = delete;

    // A part begins with no label (its text is guessed).
    void reset();

    // The part's Content-Type names `charset` (empty: none). For text with
    // no transfer encoding, EUC-JP is left to the body decoder's EUC-JP line
    // decoding (the result says so); after base64 or quoted-printable, whose
    // pieces may cut a character, it is converted here like any other.
    enum class Decoding { as_set, euc_jp_lines };
    Decoding begin(std::string_view charset, bool transfer_encoded);

    // True when the text of the part is converted here.
    bool converts() const { return mode_ == Mode::foreign || mode_ == Mode::guess; }

    // Converts decoded text of the part (a line, or a piece of base64 or
    // quoted-printable text cut anywhere). The result stays valid until the
    // next call (its buffer is reused, line after line).
    std::string_view convert(std::string_view bytes);
    // The end of the part's text: a character cut by its end becomes U+FFFD.
    std::string_view finish();

    // The whole of an HTML part in Shift_JIS, for the sanitiser: by the
    // charset its Content-Type names, else the one its own meta tag
    // declares, else by a guess. A character Shift_JIS cannot hold becomes
    // a numeric character reference, which HTML reads as the character.
    std::string html_to_shift_jis(std::string_view html) const;

    std::string_view declared() const { return declared_.view(); }

private:
    enum class Mode {
        as_is,    // the system's own (or ISO-2022-JP, US-ASCII)
        guess,    // no label: the first bytes that tell decide
        foreign,  // through the converter
    };

    Mode mode_ = Mode::guess;
    std::string converted_;
    FixedText<48> declared_;
    ForeignTextConverter converter_;
};

// The charset an HTML text declares in a meta tag (<meta charset="...">, or
// a content attribute with "charset=..."), searched in its first 4096
// bytes; empty when it declares none.
std::string_view declared_html_charset(std::string_view html);

}  // namespace qavo

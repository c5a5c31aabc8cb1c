// Mail in charsets other than the Japanese ones: the charset that a mail
// names (for a text part, an HTML part, an encoded word or a parameter
// value) is sorted into the ones this system reads itself (ISO-2022-JP,
// Shift_JIS, EUC-JP and US-ASCII) and the foreign ones, which glibc's iconv
// converts to the system's Shift_JIS. A character that Shift_JIS cannot
// hold becomes a character mark (common/character_mark.h), which the pages
// show as the character itself.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_sink.h"
#include "common/fixed_text.h"

namespace qavo {

enum class CharsetFamily : std::uint8_t {
    unlabelled,   // no charset, or a name that names none ("unknown-8bit"): guess
    us_ascii,
    iso_2022_jp,  // read as it is (the output buffer follows its escapes)
    shift_jis,    // the system's own
    euc_jp,
    foreign,      // through iconv
};

// The family of a charset name as a mail writes it: any case, blanks and
// double quotes around it ignored, and an RFC 2231 language ("utf-8*en")
// dropped. Names of Shift_JIS (Shift_JIS, x-sjis, Windows-31J, CP932 ...),
// of EUC-JP (every name beginning with "euc-jp") and of US-ASCII are the
// system's own; a name that is not a plain charset name (other bytes than
// letters, digits and "-_.:+", or longer than 40 bytes) counts as no label.
CharsetFamily charset_family(std::string_view name);

// The name under which iconv reads a foreign charset. Where mail commonly
// uses a narrower label for its wider successor, the successor is read:
// GB2312 and GBK as GB18030, Big5 as Big5-HKSCS, EUC-KR and ks_c_5601-1987
// as CP949, ISO-8859-1 as Windows-1252 (what browsers do too); any other
// name is passed on as written (without blanks, quotes and language).
using IconvName = FixedText<48>;
IconvName iconv_charset_name(std::string_view name);

// Converts text in one foreign charset, piece by piece (a line at a time as
// the mail arrives): the output is Shift_JIS with character marks. Bytes
// that do not form a character of the charset become U+FFFD (its mark).
// NUL, ESC, shift-out, shift-in and byte order marks are dropped, so the
// result can hold no escape sequence and no C string ends early.
// What a character that Shift_JIS cannot hold becomes.
enum class Unmappable {
    mark,       // its character mark (text kept by the system)
    reference,  // its numeric character reference "&#N;" (HTML text)
};

class ForeignTextConverter {
public:
    ForeignTextConverter() = default;
    ~ForeignTextConverter() { close(); }
    ForeignTextConverter(const ForeignTextConverter&) = delete;
    ForeignTextConverter& operator=(const ForeignTextConverter&) = delete;

    // Opens the conversion from the charset `name` names (any name; see
    // iconv_charset_name). False when iconv knows no such charset; the
    // converter is then closed.
    bool open(std::string_view name, Unmappable unmappable = Unmappable::mark);
    void close();
    bool is_open() const { return open_; }

    // Converts the next `length` bytes; the result goes to `out` in pieces
    // that end between two characters. A multi-byte character that the end
    // of the bytes cuts is kept and completed by the next call.
    void convert(const char* bytes, std::size_t length, ByteSink& out);
    void convert(std::string_view bytes, ByteSink& out) { convert(bytes.data(), bytes.size(), out); }

    // Ends the text: a character still kept becomes U+FFFD, and the
    // charset's shift state goes back to its start (for the next text).
    void finish(ByteSink& out);

    static constexpr std::size_t kCarryCapacity = 16;

private:
    class Stage;
    std::size_t feed(char* bytes, std::size_t length, Stage& stage);
    void keep(const char* bytes, std::size_t length, Stage& stage);

    iconv_t cd_ = nullptr;
    bool open_ = false;
    Unmappable unmappable_ = Unmappable::mark;
    char carry_[kCarryCapacity];
    std::size_t carry_length_ = 0;
};

// Converts a whole text from the foreign charset `name` into `target` of
// `capacity` bytes (NUL included), cut before the first character that does
// not fit whole. Returns the length without the NUL, or nothing (and the
// target untouched) when iconv knows no such charset.
std::optional<std::size_t> convert_foreign_text(std::string_view name, std::string_view bytes, char* target,
                                                std::size_t capacity);

// A sink into a fixed array that keeps whole characters: a piece that does
// not fit is cut at the last character boundary that fits, and everything
// after it is dropped. Pieces must begin on a character boundary.
class TextArraySink final : public ByteSink {
public:
    using ByteSink::write;
    TextArraySink(char* target, std::size_t room) : target_(target), room_(room) {}
    void write(const char* bytes, std::size_t length) override;
    std::size_t used() const { return used_; }
    bool full() const { return full_; }

private:
    char* target_;
    std::size_t room_;
    std::size_t used_ = 0;
    bool full_ = false;
};

}  // namespace qavo

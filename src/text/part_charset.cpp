/*
 * Brings the text of a mail part to Shift_JIS by two paths. For text arriving in pieces, begin()
 * sets the mode from the label, convert() passes each piece on or sends it through iconv, and
 * finish() gives out what the converter still holds; they must run in that order because mode_ and
 * converter_ carry over between them. An HTML part is converted in one go by html_to_shift_jis(),
 * which takes only the declared label from that state and otherwise looks at the text itself.
 */
#include "text/part_charset.h"

#include "common/text.h"
#include "text/japanese_text.h"
#include "text/text_guess.h"

namespace qavo {
namespace {

constexpr std::size_t kMetaSearchBytes = 4096;

// Appends what a converter writes to a string.
class AppendingSink final : public ByteSink {
public:
    using ByteSink::write;
    explicit AppendingSink(std::string& out) : out_(out) {}
    void write(const char* bytes, std::size_t length) override { out_.append(bytes, length); }

private:
    std::string& out_;
};

bool has_eight_bit(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// The bound i + word.size() keeps each comparison inside the text, so a word longer than the text
// gives npos.
std::size_t find_nocase(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (starts_equal_nocase(text.data() + i, word.data(), word.size())) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The conversion works in the copy's own buffer and returns the new length, to which the string is
// then set.
std::string shift_jis_by_kind(std::string_view text, int kind) {
    std::string converted(text);
    converted.resize(convert_to_shift_jis(converted.data(), converted.size(), kind));
    return converted;
}

// `known` tells a charset that could not be opened from a text that converts to nothing, since
// both return an empty string.
std::string convert_whole(std::string_view charset, std::string_view text, Unmappable unmappable, bool& known) {
    ForeignTextConverter converter;
    std::string out;
    known = converter.open(charset, unmappable);
    if (known) {
        AppendingSink sink(out);
        converter.convert(text, sink);
        converter.finish(sink);
    }
    return out;
}

}  // namespace

void PartCharset::reset() {
    mode_ = Mode::guess;
    declared_.clear();
    converter_.close();
}

PartCharset::Decoding PartCharset::begin(std::string_view charset, bool transfer_encoded) {
    reset();
    declared_ = charset;
    switch (charset_family(charset)) {
    case CharsetFamily::unlabelled:
        // The mode is still guess from reset(), so convert() decides once eight-bit bytes arrive.
        return Decoding::as_set;
    case CharsetFamily::euc_jp:
        if (!transfer_encoded) {
            mode_ = Mode::as_is;
            return Decoding::euc_jp_lines;
        }
        [[fallthrough]];
    case CharsetFamily::foreign:
        // A charset iconv does not know is guessed like no label.
        if (converter_.open(charset_family(charset) == CharsetFamily::euc_jp ? "EUC-JP" : charset)) {
            mode_ = Mode::foreign;
        }
        return Decoding::as_set;
    case CharsetFamily::us_ascii:
    case CharsetFamily::iso_2022_jp:
    case CharsetFamily::shift_jis:
        break;
    }
    mode_ = Mode::as_is;
    return Decoding::as_set;
}

std::string_view PartCharset::convert(std::string_view bytes) {
    // ASCII pieces leave the mode at guess, so the decision waits: after "Hello", a piece with
    // 0xE3 0x81 0x82 shows a three-byte UTF-8 character and opens the converter for all that
    // follows. The guess is told that the text is not whole because a piece may end inside a
    // character.
    if (mode_ == Mode::guess && has_eight_bit(bytes)) {
        // The first bytes that tell decide for the rest of the part.
        switch (guess_text_charset(bytes, false)) {
        case GuessedCharset::utf_8:
            mode_ = converter_.open("UTF-8") ? Mode::foreign : Mode::as_is;
            break;
        case GuessedCharset::euc_jp:
            mode_ = converter_.open("EUC-JP") ? Mode::foreign : Mode::as_is;
            break;
        case GuessedCharset::shift_jis:
        case GuessedCharset::none:
            mode_ = Mode::as_is;
            break;
        }
    }
    if (mode_ != Mode::foreign) {
        // This is the caller's own memory, not converted_, so it lasts only as long as the bytes
        // passed in.
        return bytes;
    }
    converted_.clear();
    AppendingSink sink(converted_);
    converter_.convert(bytes, sink);
    return converted_;
}

std::string_view PartCharset::finish() {
    converted_.clear();
    if (mode_ == Mode::foreign) {
        AppendingSink sink(converted_);
        converter_.finish(sink);
    }
    return converted_;
}

std::string PartCharset::html_to_shift_jis(std::string_view html) const {
    std::string_view charset = declared_.view();
    if (charset_family(charset) == CharsetFamily::unlabelled) {
        charset = declared_html_charset(html);
    }
    bool known = false;
    switch (charset_family(charset)) {
    case CharsetFamily::foreign: {
        // convert_whole() opens a converter of its own, so the state of converter_ is not
        // disturbed and the method can be const.
        std::string converted = convert_whole(charset, html, Unmappable::reference, known);
        if (known) {
            return converted;
        }
        break;
    }
    case CharsetFamily::euc_jp:
        return shift_jis_by_kind(html, kEucJpKind);
    case CharsetFamily::iso_2022_jp:
    case CharsetFamily::shift_jis:
    case CharsetFamily::us_ascii:
        return shift_jis_by_kind(html, kShiftJisKind);
    case CharsetFamily::unlabelled:
        break;
    }
    // Reached when there is no label or iconv does not know it. Plain ASCII is not distinct UTF-8
    // and goes on to the last line.
    if (is_distinct_utf8(html)) {
        return convert_whole("UTF-8", html, Unmappable::reference, known);
    }
    return shift_jis_by_kind(html, kGuessKind);
}

// The result points into `html`. For content="text/html; charset=euc-jp" the search stops at
// "charset", finds '=' 7 bytes on, and reads up to the closing quote, which gives euc-jp.
std::string_view declared_html_charset(std::string_view html) {
    html = html.substr(0, kMetaSearchBytes);
    for (std::size_t meta = find_nocase(html, "<meta", 0); meta != std::string_view::npos;
         meta = find_nocase(html, "<meta", meta + 5)) {
        // Without a '>' in the searched bytes the tag runs to their end.
        std::size_t end = html.find('>', meta);
        std::string_view tag = html.substr(meta, end == std::string_view::npos ? end : end - meta);
        std::size_t at = find_nocase(tag, "charset", 0);
        if (at == std::string_view::npos) {
            continue;
        }
        at += 7;
        while (at < tag.size() && (tag[at] == ' ' || tag[at] == '\t')) ++at;
        if (at == tag.size() || tag[at] != '=') {
            continue;
        }
        ++at;
        while (at < tag.size() && (tag[at] == ' ' || tag[at] == '\t' || tag[at] == '"' || tag[at] == '\'')) ++at;
        std::size_t name_end = at;
        while (name_end < tag.size() && tag[name_end] != '"' && tag[name_end] != '\'' && tag[name_end] != ';' &&
               tag[name_end] != ' ' && tag[name_end] != '>' && tag[name_end] != '/') {
            ++name_end;
        }
        // An empty name, as in charset="", does not end the search; the next meta tag is tried.
        if (name_end > at) {
            return tag.substr(at, name_end - at);
        }
    }
    return {};
}

}  // namespace qavo

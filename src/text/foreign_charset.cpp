/*
 * Sorts the charset names found in mail and converts foreign text to Shift_JIS through iconv, with
 * UTF-32 as the step between. Input bytes go through feed to a Stage, which encodes the code
 * points and passes whole characters to a ByteSink. A character cut by the end of one call waits
 * in carry_ and is completed at the start of the next, so a text needs open, then convert for its
 * pieces in order, then finish. The iconv descriptor holds the shift state in between.
 */
#include "text/foreign_charset.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "common/character_mark.h"
#include "common/text.h"
#include "platform/iconv_invalid_input.h"
#include "text/shift_jis_unicode.h"

namespace qavo {
namespace {

// The byte order is named so that iconv's output can be read straight as char32_t; plain "UTF-32"
// makes glibc put a byte order mark first.
constexpr const char* kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr std::size_t kMaxNameLength = 40;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+';
}

// The name without blanks and quotes around it and without an RFC 2231
// language; empty when it is no plain charset name.
std::string_view bare_name(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '"')) {
        name.remove_prefix(1);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '"')) {
        name.remove_suffix(1);
    }
    name = name.substr(0, name.find('*'));
    if (name.size() > kMaxNameLength) {
        return {};
    }
    // A slash is not a name byte, so a suffix such as "//IGNORE" cannot reach iconv_open through a
    // mail's charset name.
    for (char c : name) {
        if (!is_name_byte(c)) {
            return {};
        }
    }
    return name;
}

// Folds only `name`; the other side must already be in lower case, as a capital in a label would
// never match.
bool same_name(std::string_view name, std::string_view lower_case) {
    if (name.size() != lower_case.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(name[i]) != lower_case[i]) {
            return false;
        }
    }
    return true;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names) {
        if (same_name(name, candidate)) {
            return true;
        }
    }
    return false;
}

struct Widening {
    std::initializer_list<std::string_view> labels;
    std::string_view reader;
};

// Labels that mail uses for charsets whose wider successor is what the
// sending programs actually write.
const Widening kWidenings[] = {
    {{"gb2312", "gbk", "x-gbk", "cp936", "ms936", "windows-936", "euc-cn", "x-euc-cn", "csgb2312", "chinese",
      "gb_2312-80", "iso-ir-58", "csiso58gb231280", "gb18030"},
     "GB18030"},
    {{"big5", "x-big5", "cn-big5", "csbig5", "big5-hkscs", "big5hkscs"}, "BIG5-HKSCS"},
    {{"euc-kr", "cseuckr", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601", "korean", "iso-ir-149",
      "csksc56011987", "windows-949", "cp949", "uhc", "x-windows-949"},
     "CP949"},
    {{"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "cp819", "ibm819", "csisolatin1", "iso-ir-100",
      "windows-1252", "cp1252", "x-cp1252"},
     "CP1252"},
    {{"utf8", "utf-8", "unicode-1-1-utf-8", "x-unicode20utf8"}, "UTF-8"},
    {{"x-euc-jp", "eucjp", "x-eucjp", "cseucpkdfmtjapanese"}, "EUC-JP"},
};

}  // namespace

CharsetFamily charset_family(std::string_view name) {
    std::string_view bare = bare_name(name);
    if (bare.empty() || is_one_of(bare, {"unknown-8bit", "unknown", "x-unknown", "x-user-defined", "default"})) {
        return CharsetFamily::unlabelled;
    }
    if (is_one_of(bare, {"us-ascii", "ascii", "us", "ansi_x3.4-1968", "iso646-us", "iso-ir-6", "cp367",
                         "ibm367", "csascii"})) {
        return CharsetFamily::us_ascii;
    }
    if (is_one_of(bare, {"iso-2022-jp", "csiso2022jp"})) {
        return CharsetFamily::iso_2022_jp;
    }
    if (is_one_of(bare, {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "windows-31j",
                         "cswindows31j", "cp932", "ms932", "x-ms-cp932", "x-mac-japanese"})) {
        return CharsetFamily::shift_jis;
    }
    // A prefix test, so "euc-jp-ms" belongs here too; "x-euc-jp" and "eucjp" do not begin this
    // way, count as foreign and reach EUC-JP through kWidenings. The size check comes first
    // because a string_view has no NUL to stop the comparison.
    if (bare.size() >= 6 && starts_equal_nocase(bare.data(), "euc-jp", 6)) {
        return CharsetFamily::euc_jp;
    }
    return CharsetFamily::foreign;
}

IconvName iconv_charset_name(std::string_view name) {
    std::string_view bare = bare_name(name);
    for (const Widening& widening : kWidenings) {
        if (is_one_of(bare, widening.labels)) {
            return IconvName(widening.reader);
        }
    }
    return IconvName(bare);
}

// Collects the converted characters and hands them to the sink in pieces
// of whole characters.
class ForeignTextConverter::Stage {
public:
    Stage(ByteSink& out, Unmappable unmappable) : out_(out), references_(unmappable == Unmappable::reference) {}
    // A Stage lives for one convert or finish call; this flush delivers what is left when that
    // call returns, so the sink must still exist then.
    ~Stage() { flush(); }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void put(char32_t c) {
        if (c == 0 || c == 0x1B || c == 0x0E || c == 0x0F || c == 0xFEFF) {
            return;  // see the class comment
        }
        // Makes room for the longest reference before anything is written, so that no reference is
        // split between two writes to the sink.
        if (length_ + kMaxCharacterReference > sizeof bytes_) {
            flush();
        }
        // Nothing below 0x80 becomes a reference, so markup characters such as '<' stay markup in
        // HTML text.
        if (references_ && c >= 0x80 && shift_jis_code_of(c) == kNoShiftJisCode) {
            length_ += write_character_reference(c, bytes_ + length_);
        } else {
            length_ += write_shift_jis_character(c, bytes_ + length_);
        }
    }
    void flush() {
        if (length_ > 0) {
            out_.write(bytes_, length_);
            length_ = 0;
        }
    }

private:
    ByteSink& out_;
    bool references_;
    char bytes_[1024];
    std::size_t length_ = 0;
};

bool ForeignTextConverter::open(std::string_view name, Unmappable unmappable) {
    // Frees an earlier descriptor and drops its kept bytes, which belong to another text.
    close();
    unmappable_ = unmappable;
    IconvName reader = iconv_charset_name(name);
    if (reader.empty()) {
        return false;
    }
    cd_ = iconv_open(kUtf32, reader.c_str());
    // iconv_open reports failure as (iconv_t)-1, not null, so open_ and not cd_ tells whether
    // there is something to close.
    open_ = cd_ != reinterpret_cast<iconv_t>(-1);
    return open_;
}

void ForeignTextConverter::close() {
    if (open_) {
        iconv_close(cd_);
    }
    open_ = false;
    carry_length_ = 0;
}

// Converts what it can of `bytes`; returns how many bytes at the end form
// an incomplete character (left for later). An invalid sequence becomes one
// U+FFFD, however the converter reports it (platform/iconv_invalid_input.h).
std::size_t ForeignTextConverter::feed(char* bytes, std::size_t length, Stage& stage) {
    char* in = bytes;
    std::size_t in_left = length;
    InvalidInputSteps steps;
    while (in_left > 0) {
        // Each round yields at most 256 characters: 600 ASCII bytes take three, of 256, 256 and
        // 88, the first two ending with E2BIG.
        char32_t wide[256];
        char* out = reinterpret_cast<char*>(wide);
        std::size_t out_left = sizeof wide;
        const char* before = in;
        std::size_t result = iconv(cd_, &in, &in_left, &out, &out_left);
        int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        InvalidInputSteps::Step step = steps.after_call(before, in, error == EILSEQ);
        if (step.replace_before_output || step.replace_and_skip_byte) {
            stage.put(kReplacementCharacter);
        }
        std::size_t produced = (sizeof wide - out_left) / sizeof(char32_t);
        for (std::size_t i = 0; i < produced; ++i) {
            stage.put(wide[i]);
        }
        if (step.replace_and_skip_byte && in_left > 0) {
            ++in;
            --in_left;
        }
        if (error == 0) {
            break;
        }
        if (error == EINVAL) {
            return in_left;  // an incomplete character at the end
        }
        // EILSEQ is handled above; E2BIG: the output was full, go on.
    }
    if (steps.replace_at_end()) {
        stage.put(kReplacementCharacter);
    }
    return 0;
}

// Keeps an incomplete character for the next call. A tail longer than any
// character of any charset cannot complete: its first byte goes as U+FFFD.
void ForeignTextConverter::keep(const char* bytes, std::size_t length, Stage& stage) {
    // A tail of 18 bytes gives two U+FFFD and keeps the last 16. An empty tail passes through and
    // sets carry_length_ to 0.
    while (length > kCarryCapacity) {
        stage.put(kReplacementCharacter);
        ++bytes;
        --length;
    }
    std::memmove(carry_, bytes, length);
    carry_length_ = length;
}

void ForeignTextConverter::convert(const char* bytes, std::size_t length, ByteSink& out) {
    if (!open_) {
        return;
    }
    Stage stage(out, unmappable_);
    std::size_t used = 0;
    // Complete the kept character first, one byte at a time.
    while (carry_length_ > 0 && used < length) {
        // Frees one place in a full carry_, since the new byte is stored at carry_[carry_length_].
        if (carry_length_ == kCarryCapacity) {
            stage.put(kReplacementCharacter);
            std::memmove(carry_, carry_ + 1, --carry_length_);
        }
        // Going byte by byte stops as soon as the character is whole: with E3 81 of a UTF-8
        // character kept, the next byte 82 makes feed return 0, the loop ends, and the rest is
        // read from the caller's bytes.
        carry_[carry_length_++] = bytes[used++];
        std::size_t left = feed(carry_, carry_length_, stage);
        std::memmove(carry_, carry_ + carry_length_ - left, left);
        carry_length_ = left;
    }
    // Bytes remain here only when carry_ is empty, so keep overwrites nothing.
    if (used < length) {
        // iconv takes a non-const input pointer but does not write through it.
        char* rest = const_cast<char*>(bytes + used);
        std::size_t left = feed(rest, length - used, stage);
        keep(bytes + length - left, left, stage);
    }
}

void ForeignTextConverter::finish(ByteSink& out) {
    if (!open_) {
        return;
    }
    Stage stage(out, unmappable_);
    if (carry_length_ > 0) {
        stage.put(kReplacementCharacter);
        carry_length_ = 0;
    }
    // With null pointers iconv only resets the shift state and writes nothing; the converter stays
    // open for another text.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

void TextArraySink::write(const char* bytes, std::size_t length) {
    if (full_) {
        return;
    }
    std::size_t room = room_ - used_;
    std::size_t n = length;
    if (n > room) {
        // Once a piece has been cut, full_ stays set even if a byte of room is left; otherwise a
        // later, shorter piece would be joined on after the gap.
        n = sjis_safe_length(bytes, length, room);
        full_ = true;
    }
    if (n > 0) {
        std::memcpy(target_ + used_, bytes, n);
        used_ += n;
    }
}

std::optional<std::size_t> convert_foreign_text(std::string_view name, std::string_view bytes, char* target,
                                                std::size_t capacity) {
    ForeignTextConverter converter;
    if (!converter.open(name)) {
        return std::nullopt;
    }
    // Checked before capacity - 1, which would wrap to a huge room. An unknown charset has already
    // been reported by then, and no NUL is written.
    if (capacity == 0) {
        return 0;
    }
    TextArraySink sink(target, capacity - 1);
    converter.convert(bytes, sink);
    // Has to come before used() is read, as it may add the U+FFFD of a cut last character.
    converter.finish(sink);
    target[sink.used()] = '\0';
    return sink.used();
}

}  // namespace qavo

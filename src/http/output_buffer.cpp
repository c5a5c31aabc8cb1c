#include "http/output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "common/character_mark.h"
#include "common/eight_bytes.h"
#include "common/text.h"
#include "text/jis_shift_jis.h"
#include "text/shift_jis_unicode.h"

namespace qavo {

namespace {

constexpr std::size_t kLinkLimit = OutputBuffer::kCapacity - 1;

// Link kinds of the auto-link filter.
constexpr std::uint16_t kLinkWord = 1;        // plain word
constexpr std::uint16_t kLinkHttp = 2;        // may become an http address
constexpr std::uint16_t kLinkFtp = 3;         // may become an ftp address
constexpr std::uint16_t kLinkMailNoDot = 4;   // mail address before a dot
constexpr std::uint16_t kLinkMail = 5;        // mail address with a dot after its at-sign

bool is_alnum(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

bool continues_link(unsigned char b) {
    return is_alnum(b) || (b != 0 && std::strchr("/.-_@~:?#=&%,", b) != nullptr);
}

// Would byte `b` at position `n` keep a kind-2 word on its way to "http://"
// (or a kind-3 word to "ftp://")?
bool keeps_web_kind(std::uint16_t kind, unsigned char b, std::size_t n) {
    if (kind == kLinkHttp) {
        return (b == 't' && (n == 1 || n == 2)) || (b == 'p' && n == 3) || (b == ':' && n == 4) ||
               (b == '/' && (n == 5 || n == 6)) || n >= 7;
    }
    if (kind == kLinkFtp) {
        return (b == 't' && n == 1) || (b == 'p' && n == 2) || (b == ':' && n == 3) ||
               (b == '/' && (n == 4 || n == 5)) || n >= 6;
    }
    return kind == kLinkMailNoDot || kind == kLinkMail;
}

}  // namespace

void OutputBuffer::attach_socket(const int* socket) {
    socket_ = socket;
    sink_ = nullptr;
}

void OutputBuffer::attach_sink(ByteSink* sink) {
    sink_ = sink;
    socket_ = nullptr;
}

void OutputBuffer::reset() {
    code_state_ = kText;
    pending_ = 0;
    held_lead_ = 0;
    mark_length_ = 0;
    staged_ = 0;
    link_length_ = 0;
    link_kind_ = 0;
}

void OutputBuffer::write(const char* text, unsigned flags, const WriteContext& context) {
    write(std::string_view(text ? text : ""), flags, context);
}

void OutputBuffer::write(std::string_view text, unsigned flags, const WriteContext& context) {
    if ((flags & kWriteLinks) == 0) emit_carried_link(context);
    Byte previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (std::size_t run = unchanged_run(text.substr(at), previous, flags, context)) {
            stage_run(text.data() + at, run);
            at += run;
            previous = static_cast<Byte>(text[at - 1]);
            continue;
        }
        Byte b = static_cast<Byte>(text[at++]);
        take(b, previous, flags, context);
        if (staged_ >= kCapacity - 1) flush();
        previous = b;
    }
    if ((flags & kWriteGoesOn) == 0) emit_carried_link(context);
    flush();
}

// An address still being collected is written out (its ending byte is
// whatever comes next, so none is given here).
void OutputBuffer::emit_carried_link(const WriteContext& context) {
    if (link_length_ != 0) link_emit(0, kWriteEscape | kWriteLinks, context);
}

// Most of a page is ASCII that goes out as it stands: program HTML, and
// mail text between the bytes that escaping changes. Such a run is staged
// in one piece instead of byte by byte; it is taken only where nothing is
// open (no escape, stretch, kana, lead byte or link) and the mode changes
// no byte of it, so the bytes staged are the ones take() would stage.
std::size_t OutputBuffer::unchanged_run(std::string_view text, Byte previous, unsigned flags,
                                        const WriteContext& context) const {
    if (code_state_ != kText || pending_ != 0 || held_lead_ != 0 || link_length_ != 0 ||
        (flags & (kWriteLinks | kWriteQuote)) != 0) {
        return 0;
    }
    bool escaping = (flags & kWriteEscape) != 0;
    bool breaking = escaping && (flags & kWriteBreaks) != 0;
    bool blanks = escaping && context.blank_runs_as_nbsp;
    // Eight bytes in one step while none of them can end the run (a blank
    // may: whether it does depends on the byte before, which the byte step
    // below knows).
    auto ordinary_eight = [&](std::uint64_t v) {
        if (any_high_bit(v) || any_byte_is(v, kEscape)) return false;
        if (escaping && (any_byte_is(v, '<') || any_byte_is(v, '>') || any_byte_is(v, '&') ||
                         any_byte_is(v, kShiftOut))) {
            return false;
        }
        if (blanks && any_byte_is(v, ' ')) return false;
        return !(breaking && (any_byte_is(v, '\n') || any_byte_is(v, '\r')));
    };
    std::size_t n = 0;
    while (n < text.size()) {
        std::size_t stride_start = n;
        while (n + 8 <= text.size() && ordinary_eight(load_eight_bytes(text.data() + n))) {
            n += 8;
        }
        if (n != stride_start) previous = static_cast<Byte>(text[n - 1]);
        if (n == text.size()) break;
        Byte b = static_cast<Byte>(text[n]);
        if (b >= 0x80 || b == kEscape) break;
        if (escaping) {
            if (b == '<' || b == '>' || b == '&' || b == kShiftOut) break;
            if (b == ' ' && previous == ' ' && blanks) break;
            if (breaking && (b == '\n' || b == '\r')) break;
        }
        previous = b;
        ++n;
    }
    return n;
}

void OutputBuffer::stage_run(const char* bytes, std::size_t length) {
    while (length > 0) {
        if (staged_ >= kCapacity - 1) flush();
        std::size_t piece = std::min(length, kCapacity - 1 - staged_);
        std::memcpy(staging_ + staged_, bytes, piece);
        staged_ += piece;
        bytes += piece;
        length -= piece;
    }
    if (staged_ >= kCapacity - 1) flush();
}

void OutputBuffer::take(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    switch (code_state_) {
        case kText:
        case kTrailNext:
            handle_text_byte(b, previous, flags, context);
            break;
        case kAfterEscape:
            if (b == '$' || b == '(') {
                code_state_ = kEscapeSecond;
                pending_ = b;
            } else if (b == '#') {
                code_state_ = kInMark;
                mark_length_ = 0;
            } else {
                // An ESC that starts nothing known is passed on, but the
                // byte after it is still escaped like any other.
                code_state_ = kText;
                stage_byte(kEscape);
                emit_by_mode(b, previous, flags, context);
            }
            break;
        case kEscapeSecond: {
            Byte middle = static_cast<Byte>(pending_);
            pending_ = 0;
            code_state_ = kText;
            if (middle == '$' && (b == 'B' || b == '@')) {
                code_state_ = kJisTwoByte;
            } else if (middle == '(' && (b == 'B' || b == 'J')) {
                code_state_ = kText;
            } else if (middle == '(' && b == 'I') {
                code_state_ = kJisKatakana;
            } else {
                const char escape[2] = {static_cast<char>(kEscape), static_cast<char>(middle)};
                stage(escape, 2);
                emit_by_mode(b, previous, flags, context);
            }
            break;
        }
        case kJisTwoByte:
            handle_jis_two_byte(b, flags);
            break;
        case kJisKatakana:
            handle_jis_katakana(b, previous, flags, context);
            break;
        case kInMark:
            handle_mark(b, previous, flags, context);
            break;
        default:
            code_state_ = kText;
            handle_text_byte(b, previous, flags, context);
            break;
    }
}

// After ESC "#": hexadecimal digits and ";" make a character mark, written
// as the character reference (or the substitute of a text file). Anything
// else shows that it was none: the bytes go on as an unknown escape and the
// text after it, as they did before marks existed.
void OutputBuffer::handle_mark(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    char text[kMaxCharacterMark];
    text[0] = static_cast<char>(kEscape);
    text[1] = '#';
    std::memcpy(text + 2, mark_digits_, mark_length_);
    std::size_t length = 2u + mark_length_;
    bool digit = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F');
    if (digit && mark_length_ < sizeof mark_digits_) {
        mark_digits_[mark_length_++] = static_cast<char>(b);
        return;
    }
    text[length++] = static_cast<char>(b);
    code_state_ = kText;
    mark_length_ = 0;
    char32_t code_point;
    if (b == ';' && read_character_mark(std::string_view(text, length), 0, code_point) == length) {
        if (context.marks_as_substitute) {
            // A text file shows a look-alike where CP932 has one (WAVE DASH
            // as the full-width tilde), else the substitute.
            std::uint16_t look_alike = shift_jis_look_alike(code_point);
            if (look_alike != kNoShiftJisCode) {
                stage_sjis(look_alike);
            } else {
                stage(kSubstituteCharacter);
            }
        } else {
            char reference[kMaxCharacterReference];
            stage(reference, write_character_reference(code_point, reference));
        }
        return;
    }
    stage_byte(kEscape);
    for (std::size_t i = 1; i < length; ++i) {
        take(static_cast<Byte>(text[i]), i == 1 ? previous : static_cast<Byte>(text[i - 1]), flags, context);
    }
}

void OutputBuffer::handle_text_byte(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    if (pending_ != 0) {
        katakana_flush(b, previous, flags, context);
    } else if (flags & kWriteEscape) {
        if (link_length_ != 0) {
            link_step(b, flags, context);
        } else if (code_state_ == kText && (flags & kWriteLinks) && is_alnum(b)) {
            link_[0] = static_cast<char>(b);
            link_length_ = 1;
            link_kind_ = b == 'h' ? kLinkHttp : b == 'f' ? kLinkFtp : kLinkWord;
        } else {
            escaped_emit(b, previous, flags, context);
        }
    } else {
        if ((flags & kWriteQuote) && previous == '\n' && !context.quotation_mark.empty()) {
            stage(context.quotation_mark);
        }
        plain_emit(b);
    }
}

void OutputBuffer::handle_jis_two_byte(Byte b, unsigned flags) {
    if (b == kEscape) {
        pending_ = 0;  // a lone first byte before the escape is dropped
        code_state_ = kAfterEscape;
    } else if (pending_ != 0) {
        Byte first = static_cast<Byte>(pending_);
        pending_ = 0;
        if (is_jis_byte(first) && is_jis_byte(b)) {
            std::uint16_t code = jis_to_shift_jis(first, b);
            stage_sjis(code == 0 ? 0x8140 : code);
        } else {
            // Not a JIS X 0208 pair: the arithmetic could turn it into ASCII
            // such as "<", so the bytes go out as they are, escaped.
            stage_escaped_raw(first, flags);
            if (b == '\r' || b == '\n') {
                stage_byte(b);
                code_state_ = kText;
            } else {
                stage_escaped_raw(b, flags);
            }
        }
    } else if (b == '\r' || b == '\n') {
        // A line end closes a two-byte stretch that was never closed.
        stage_byte(b);
        code_state_ = kText;
    } else {
        pending_ = b;
    }
}

void OutputBuffer::handle_jis_katakana(Byte b, Byte previous, unsigned flags,
                                       const WriteContext& context) {
    if (b == kShiftIn) {
        code_state_ = kText;
        if (pending_ != 0) katakana_flush(kShiftIn, previous, flags, context);
    } else if (b == kEscape) {
        // The last kana of the stretch is written before the escape, whose
        // second byte would otherwise take its place.
        if (pending_ != 0) katakana_flush(kShiftIn, previous, flags, context);
        code_state_ = kAfterEscape;
    } else if (b >= 0x21 && b <= 0x5F) {
        Byte code = static_cast<Byte>(b + 0x80);
        if (pending_ == 0) {
            pending_ = code;
        } else {
            katakana_flush(code, previous, flags, context);
        }
    } else {
        // Not a 7-bit katakana byte (a line end, for example): the stretch
        // ends and the byte is ordinary text.
        if (pending_ != 0) katakana_flush(kShiftIn, previous, flags, context);
        code_state_ = kText;
        emit_by_mode(b, previous, flags, context);
    }
}

void OutputBuffer::plain_emit(Byte b) {
    if (b == kEscape) {
        code_state_ = kAfterEscape;
        return;
    }
    if (code_state_ == kText && b >= 0xA1 && b <= 0xDD) {
        pending_ = b;
        return;
    }
    if (code_state_ == kText && is_lead_byte(b)) {
        held_lead_ = b;
        code_state_ = kTrailNext;
        return;
    }
    stage_byte(b);
    if (code_state_ == kTrailNext) code_state_ = kText;
}

void OutputBuffer::escaped_emit(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    switch (b) {
        case '<':
            stage("&lt;");
            return;
        case '>':
            stage("&gt;");
            return;
        case '&':
            stage("&amp;");
            return;
        default:
            break;
    }
    if (b == ' ' && previous == ' ' && context.blank_runs_as_nbsp) {
        stage("&nbsp;");
        return;
    }
    if (flags & kWriteBreaks) {
        if (b == '\n') {
            stage("<br>");
            return;
        }
        if (b == '\r') return;
    }
    if (b == kShiftOut) {
        code_state_ = kJisKatakana;
        pending_ = 0;
        return;
    }
    plain_emit(b);
}

void OutputBuffer::emit_by_mode(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    if (flags & kWriteEscape) {
        escaped_emit(b, previous, flags, context);
    } else {
        plain_emit(b);
    }
}

void OutputBuffer::katakana_flush(Byte b, Byte previous, unsigned flags, const WriteContext& context) {
    Byte kana = static_cast<Byte>(pending_);
    WideKana wide = widen_kana_shift_jis(kana, b);
    bool combined = wide.mark_consumed;
    std::uint16_t code = wide.code;
    stage_sjis(code);
    pending_ = 0;
    if (combined || b == kShiftIn) return;
    if (is_half_width_kana(b)) {
        pending_ = b;
    } else if (b == kEscape) {
        code_state_ = kAfterEscape;
    } else {
        emit_by_mode(b, previous, flags, context);
    }
}

void OutputBuffer::link_step(Byte b, unsigned flags, const WriteContext& context) {
    std::size_t n = link_length_;
    if (link_kind_ == kLinkMailNoDot && b == '.') link_kind_ = kLinkMail;
    if (!continues_link(b) || n >= kLinkLimit) {
        link_emit(b, flags, context);
        return;
    }
    if (link_kind_ == kLinkWord && b == ':') {
        // "word:" is not an address; it goes out as it stands.
        stage(link_, n);
        stage_byte(b);
        link_length_ = 0;
        return;
    }
    if (b == '@') link_kind_ = kLinkMailNoDot;
    if (!keeps_web_kind(link_kind_, b, n)) link_kind_ = kLinkWord;
    link_[n] = static_cast<char>(b);
    link_length_ = static_cast<std::uint16_t>(n + 1);
}

void OutputBuffer::link_emit(Byte ending, unsigned flags, const WriteContext& context) {
    std::string_view word(link_, link_length_);
    flush();
    if (word.size() >= 8 && (link_kind_ == kLinkHttp || link_kind_ == kLinkFtp)) {
        stage("<a href=\"");
        stage_word(word);
        stage("\">");
        stage_word(word);
        stage("</a>");
    } else if (link_kind_ == kLinkMail) {
        stage("<a href=\"/mail/write/index.html?to=");
        stage_word(word);
        stage(context.link_suffix);
        stage("\">");
        stage_word(word);
        stage("</a>");
    } else {
        stage_word(word);
    }
    link_length_ = 0;
    if (ending != 0) escaped_emit(ending, 0, flags, context);
}

// A collected word is mail text like any other: its "&" is escaped (in an
// address too, where the browser reads "&amp;" back as "&"), so "&copy" or
// "&#233;" in a mail shows as written. No other byte of a word needs it.
void OutputBuffer::stage_word(std::string_view word) {
    for (std::size_t amp; (amp = word.find('&')) != std::string_view::npos; word.remove_prefix(amp + 1)) {
        stage(word.data(), amp);
        stage("&amp;");
    }
    stage(word);
}

void OutputBuffer::stage_escaped_raw(Byte b, unsigned flags) {
    if (flags & kWriteEscape) {
        if (b == '<') return stage("&lt;");
        if (b == '>') return stage("&gt;");
        if (b == '&') return stage("&amp;");
    }
    stage_byte(b);
}

void OutputBuffer::stage(const char* bytes, std::size_t length) {
    std::size_t needed = length + (held_lead_ != 0 ? 1 : 0);
    if (staged_ + needed > kCapacity) flush();
    if (held_lead_ != 0) {
        staging_[staged_++] = static_cast<char>(held_lead_);
        held_lead_ = 0;
    }
    if (length != 0) {  // an empty view (an unset link suffix) may carry a null pointer
        std::memcpy(staging_ + staged_, bytes, length);
        staged_ += length;
    }
}

void OutputBuffer::stage_byte(Byte b) {
    char c = static_cast<char>(b);
    stage(&c, 1);
}

void OutputBuffer::stage_sjis(std::uint16_t code) {
    const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    stage(pair, 2);
}

void OutputBuffer::flush() {
    if (staged_ == 0) return;
    deliver(staging_, staged_);
    staged_ = 0;
}

void OutputBuffer::end_mail_text(const WriteContext& context) {
    emit_carried_link(context);
    bool kana_pending = (code_state_ == kText || code_state_ == kTrailNext || code_state_ == kJisKatakana) &&
                        is_half_width_kana(static_cast<Byte>(pending_));
    held_lead_ = 0;
    if (kana_pending) stage_sjis(half_width_kana_to_shift_jis(static_cast<Byte>(pending_)));
    pending_ = 0;
    mark_length_ = 0;
    code_state_ = kText;
    flush();
}

void OutputBuffer::send(const char* bytes, std::size_t length) {
    emit_carried_link({});
    flush();
    release_held_lead();
    deliver(bytes, length);
}

void OutputBuffer::release_held_lead() {
    if (held_lead_ == 0) return;
    char lead = static_cast<char>(held_lead_);
    held_lead_ = 0;
    deliver(&lead, 1);
}

void OutputBuffer::deliver(const char* bytes, std::size_t length) {
    if (length == 0) return;
    if (sink_ != nullptr) {
        sink_->write(bytes, length);
        return;
    }
    if (socket_ == nullptr) return;
    while (length > 0) {
        int fd = *socket_;
        if (fd < 0) return;
        ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return;  // the browser has gone; the rest is lost
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
}

}  // namespace qavo

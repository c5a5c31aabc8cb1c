// The per-connection output buffer: the 4096-byte staging area through which
// every page text goes to the browser, with its character-code handling.
//
// A write call takes a Shift_JIS or ISO-2022-JP text and a set of flags:
//   0                        plain mode: text goes out unchanged except for the
//                            character codes (program HTML);
//   kWriteEscape             escaping mode: "<", ">", "&" are escaped, runs of
//                            blanks are kept with "&nbsp;" (mail text in <pre>);
//   kWriteEscape|kWriteLinks escaping and linking mode: web and mail addresses
//                            become links;
//   kWriteBreaks (with kWriteEscape): a line feed becomes "<br>", a carriage
//                            return is dropped (mail text outside <pre>);
//   kWriteQuote  (without kWriteEscape): quoting mode, the quotation mark is
//                            put before every line after the first of the call;
//   kWriteGoesOn (with kWriteLinks): the text goes on in the next write (a
//                            line that comes in pieces): an address still open
//                            at its end is carried into that write.
// In every mode ISO-2022-JP escapes are followed (JIS X 0208 becomes
// Shift_JIS) and half-width katakana are widened to full-width characters, so
// mail text can be written piece by piece as it arrives: the code state and a
// pending byte survive from one call to the next. A character mark (a
// character the page's Shift_JIS cannot hold, common/character_mark.h)
// becomes the numeric character reference "&#N;", in every mode, so the
// browser shows the character itself; the mail's own "&" is still escaped.
// In a text file the mark becomes a look-alike of CP932 where there is one
// (WAVE DASH as the full-width tilde), else "〓". The staging area is empty
// again when a call returns, and so is the link being collected unless the
// call carries it on; a write without kWriteLinks, end_mail_text and send
// write a carried address out first.
//
// The buffer is data and output only: it knows nothing of connections or
// pages. It sends either to a socket (the connection's browser socket, read
// through a pointer at every send so that a socket already closed and marked
// -1 is never written) or to a ByteSink (tests, files). Send results are not
// checked: when the browser has gone the bytes are lost and the page is
// written to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_sink.h"

namespace qavo {

inline constexpr unsigned kWritePlain = 0;
inline constexpr unsigned kWriteLinks = 1;   // with kWriteEscape: auto-links
inline constexpr unsigned kWriteEscape = 2;  // HTML escaping and blank runs
inline constexpr unsigned kWriteBreaks = 4;  // with kWriteEscape: LF -> "<br>", CR dropped
inline constexpr unsigned kWriteQuote = 8;   // without kWriteEscape: quotation mark per line
inline constexpr unsigned kWriteGoesOn = 16; // with kWriteLinks: an open address goes on next write

// What a write needs to know about the connection it writes for; the caller
// (the response writer) fills it from the connection and the settings.
struct WriteContext {
    // The second blank of a run becomes "&nbsp;": the browser reports version
    // 4 or later and the user's effective folding option is on.
    bool blank_runs_as_nbsp = false;
    // The effective quotation mark (quoting mode); may be empty.
    std::string_view quotation_mark;
    // The connection's link suffix, carried by write-page links made from
    // mail addresses.
    std::string_view link_suffix;
    // The text goes into a text file, not a page: a character mark becomes
    // a CP932 look-alike or the substitute "〓", which any editor shows.
    bool marks_as_substitute = false;
};

class OutputBuffer {
public:
    static constexpr std::size_t kCapacity = 4096;

    // Code states (see code_state()).
    static constexpr std::uint16_t kText = 0;         // ordinary text
    static constexpr std::uint16_t kTrailNext = 1;    // next byte is a Shift_JIS trail byte
    static constexpr std::uint16_t kAfterEscape = 2;  // an ESC was read
    static constexpr std::uint16_t kEscapeSecond = 3; // ESC and "$" or "(" (kept as pending byte)
    static constexpr std::uint16_t kJisTwoByte = 4;   // inside JIS X 0208 text
    static constexpr std::uint16_t kJisKatakana = 7;  // inside JIS X 0201 katakana (SO or ESC ( I)
    static constexpr std::uint16_t kInMark = 8;       // ESC and "#" were read: a character mark may follow

    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Destination of every send. `socket` points at the caller's socket field
    // (it must outlive the buffer); a value of -1 there sends nowhere.
    void attach_socket(const int* socket);
    void attach_sink(ByteSink* sink);

    // Code state and pending bytes back to their start values; done when the
    // connection is accepted and again when its reader starts.
    void reset();

    // The write operation (flags as above). Does not allocate.
    void write(std::string_view text, unsigned flags, const WriteContext& context);
    void write(const char* text, unsigned flags, const WriteContext& context);

    // Ends a piece of mail text: whatever of it is still open is settled so
    // that the page's own HTML that follows is read as HTML. A pending
    // half-width katakana is written; a Shift_JIS lead byte without its trail
    // byte, a JIS X 0208 byte without its partner, an unfinished escape
    // sequence and an open JIS X 0208 or katakana stretch are dropped. The
    // code state is ordinary text afterwards. An address carried on from the
    // last write is written out first (with the link suffix of `context`).
    // Mail pages call it after every mail text they write.
    void end_mail_text(const WriteContext& context = {});

    // Sends bytes at once, past the staging area (status lines, header lines,
    // frame tags).
    void send(const char* bytes, std::size_t length);
    void send(std::string_view bytes) { send(bytes.data(), bytes.size()); }

    std::uint16_t code_state() const { return code_state_; }
    std::uint32_t pending_byte() const { return pending_; }

private:
    using Byte = unsigned char;

    std::size_t unchanged_run(std::string_view text, Byte previous, unsigned flags,
                              const WriteContext& context) const;
    void stage_run(const char* bytes, std::size_t length);
    void take(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void handle_text_byte(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void handle_mark(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void handle_jis_two_byte(Byte b, unsigned flags);
    void handle_jis_katakana(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void plain_emit(Byte b);
    void escaped_emit(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void emit_by_mode(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void katakana_flush(Byte b, Byte previous, unsigned flags, const WriteContext& context);
    void link_step(Byte b, unsigned flags, const WriteContext& context);
    void link_emit(Byte ending, unsigned flags, const WriteContext& context);
    void stage_word(std::string_view word);
    void stage_escaped_raw(Byte b, unsigned flags);

    void stage(const char* bytes, std::size_t length);
    void stage(std::string_view bytes) { stage(bytes.data(), bytes.size()); }
    void stage_byte(Byte b);
    void stage_sjis(std::uint16_t code);
    void flush();
    void emit_carried_link(const WriteContext& context);
    void deliver(const char* bytes, std::size_t length);
    void release_held_lead();

    const int* socket_ = nullptr;
    ByteSink* sink_ = nullptr;

    char staging_[kCapacity];
    std::size_t staged_ = 0;

    std::uint16_t code_state_ = kText;
    std::uint32_t pending_ = 0;
    // A Shift_JIS lead byte whose trail byte has not come yet. It is staged
    // together with the next staged byte, so that ending a mail text can drop
    // a character cut in half.
    Byte held_lead_ = 0;

    // The hexadecimal digits of a character mark read so far.
    char mark_digits_[6];
    std::uint8_t mark_length_ = 0;

    char link_[kCapacity];
    std::uint16_t link_length_ = 0;
    std::uint16_t link_kind_ = 0;
};

}  // namespace qavo

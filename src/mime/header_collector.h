// Gathers the header lines of a message (the reply to TOP or RETR) or of one
// MIME part as they arrive from the mail server, one line at a time.
//
// Continuation lines are joined to the field they continue: only the line
// end goes, the blanks and tabs that begin the continuation stay as they are
// ("on" and "  Friday" give "on  Friday"; a tab stays a tab). A two-byte
// stretch that a line left open is closed where the line ended. When a field
// is complete its encoded words are decoded (white space between two adjacent
// encoded words goes, so a value folded between two words joins them), line
// ends and NULs in it become blanks, a tab right after the field name's colon
// becomes a blank, and then:
//  - the known fields (Subject, Date, From, To, Cc, Reply-To, Message-Id,
//    References, In-Reply-To, Content-Type, Content-ID,
//    Content-Transfer-Encoding, X-Mailer) are picked into `fields()`,
//    whatever the size of the other header lines;
//  - the Content-Type and Content-Disposition values are also kept as they
//    arrived, for the parameters that name an attachment;
//  - the field, ended by a line feed, is added to the header dump (at most
//    4095 bytes) when it fits whole; a field that does not fit is left out
//    of the dump, and later ones that fit still go in.
//
// A field is taken in up to kFieldCapacity bytes as received; beyond that a
// References field keeps its newest ids (whole ids are dropped from its
// front), any other field its beginning (and it no longer goes into the
// dump).
#pragma once

#include <cstddef>
#include <string_view>

#include "text/mail_text_cut.h"
#include "mime/header_fields.h"

namespace qavo {

// The field-line test: a line that begins with an ASCII letter and holds a
// ":" outside a two-byte stretch starts a field; any other line continues
// the field before it.
bool is_field_line(std::string_view line);

class HeaderCollector {
public:
    static constexpr std::size_t kDumpCapacity = 4096;   // the dump and its NUL
    static constexpr std::size_t kFieldCapacity = 8192;  // one field and its NUL

    HeaderCollector() = default;
    HeaderCollector(const HeaderCollector&) = delete;
    HeaderCollector& operator=(const HeaderCollector&) = delete;

    // Empties everything: the dump, the fields and the field being taken in.
    // From here on the collection keeps everything (reset()), or only the
    // fields of `picked` and no dump (a mail list, whose headers hold
    // kilobytes of Received, DKIM and ARC lines, and fields that no row
    // shows).
    void reset();
    void reset(HeaderFieldSet picked);

    // One header line as received, without its CR LF.
    void add_line(std::string_view line);

    // The next piece of a line too long for the received line (the mail
    // server's line reader hands such a line on in pieces): joined to the
    // piece before it as it stands. It never starts a field, and a two-byte
    // stretch, character or escape sequence the cut went through goes on.
    void add_rest_of_line(std::string_view piece);

    // Ends the field being taken in (at the end of the header section).
    // Calling it again does nothing.
    void finish();

    // True while no line has been added since the last reset.
    bool empty() const { return !started_; }

    // The finished fields, unfolded and decoded, each ended by a line feed;
    // NUL-terminated.
    std::string_view dump() const { return {dump_, dump_length_}; }
    const char* dump_text() const { return dump_; }

    const HeaderFields& fields() const { return fields_; }

private:
    void empty_out();
    void begin_field(std::string_view line);
    void continue_field(std::string_view line);
    void extend_field(std::string_view text);
    void append_to_field(std::string_view text);
    bool drop_oldest_ids(std::size_t room_needed);
    void end_field();

    bool started_ = false;
    bool field_open_ = false;
    bool keep_tail_ = false;  // References: drop from the front when full
    bool field_cut_ = false;  // bytes of the field were lost
    bool field_skipped_ = false;  // nothing picks the open field and no dump is kept
    bool field_named_ = false;    // the open field's name is that of named_field_
    HeaderField named_field_ = HeaderField::subject;
    bool keep_dump_ = true;
    HeaderFieldSet picked_ = ~HeaderFieldSet{0};
    std::size_t field_length_ = 0;
    JisMode field_mode_ = JisMode::ascii;  // at the end of the field so far
    std::size_t dump_length_ = 0;
    HeaderFields fields_;
    char field_[kFieldCapacity];
    char dump_[kDumpCapacity] = {};
};

}  // namespace qavo

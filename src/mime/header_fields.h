// The header fields this system uses, picked from the unfolded and decoded
// header lines of a message or of one MIME part. The texts stay in the
// character set in which they arrived (ISO-2022-JP escapes included), but
// for the subject, whose ISO-2022-JP becomes Shift_JIS; each is cut at 299
// bytes on a character boundary, with an open two-byte stretch closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

enum class HeaderField : std::uint8_t {
    subject,
    date,
    from,
    cc,
    reply_to,
    to,
    message_id,
    references,
    in_reply_to,
    content_type,
    content_id,
    transfer_encoding,
    x_mailer,
    content_disposition,
};

// A set of fields, one bit per HeaderField.
using HeaderFieldSet = std::uint32_t;
constexpr HeaderFieldSet field_bit(HeaderField field) { return HeaderFieldSet{1} << static_cast<unsigned>(field); }

struct HeaderFields {
    static constexpr std::size_t kTextCapacity = 300;
    using Text = FixedText<kTextCapacity>;

    Text subject;  // in Shift_JIS, half-width katakana widened
    Text date;     // as it stands in the header
    Text from;
    Text to;
    Text cc;
    Text reply_to;
    Text message_id;
    Text references;  // the newest ids that fit, whole
    Text in_reply_to;
    Text content_type;
    Text content_id;  // without its angle brackets
    // The Content-Type and Content-Disposition values as they arrived
    // (unfolded, but with their encoded words not decoded): the parameters
    // that name an attachment are read from them (mime/rfc2231_values.h), in
    // whatever charset and form (RFC 2231 or encoded words) they come. Room
    // for long names split into many RFC 2231 sections.
    static constexpr std::size_t kRawValueCapacity = 2048;
    using RawValue = FixedText<kRawValueCapacity>;
    RawValue raw_content_type;
    RawValue raw_content_disposition;
    // From Content-Transfer-Encoding: 1 base64, 2 quoted-printable; 0 when
    // no field named one of them.
    std::int16_t transfer_decoding = 0;
    // An X-Mailer value beginning with "Microsoft" was seen.
    bool microsoft_mailer = false;
    std::uint32_t seen = 0;  // one bit per HeaderField whose line was found

    bool has(HeaderField field) const { return (seen & field_bit(field)) != 0; }
    void clear() { *this = HeaderFields{}; }
};

// Takes one unfolded, decoded header field ("Subject: ..." with its value,
// NUL-terminated, no line end) into `fields` when its name is one of the
// known ones. The name is compared in any case and must be followed by ":"
// and a blank ("Subject:abc" is not taken). A later field of the same name
// replaces an earlier one. Content-Transfer-Encoding is compared without
// the blanks around its value; a value that is neither "base64" nor
// "quoted-printable" leaves the transfer decoding as it was.
void pick_header_field(const char* field, HeaderFields& fields);
// The same for a field whose name is known to be that of `named` (the
// first line of the field was named by named_header_field below).
void pick_header_field(HeaderField named, const char* field, HeaderFields& fields);

// Takes one unfolded header field as it arrived (encoded words not
// decoded) into the raw Content-Type or Content-Disposition value when it
// is one of these (name in any case, ":" and a blank after it). Other
// fields are left alone. A value longer than the room is cut on a character.
void pick_raw_header_field(const char* field, HeaderFields& fields);
void pick_raw_header_field(HeaderField named, const char* field, HeaderFields& fields);

// Which field a header line (the first line of a field) names, when it is
// one that the two picks above may take: its name, in any case, followed by
// ":" is the name of a known field or of Content-Disposition. False for any
// other line.
bool named_header_field(std::string_view line, HeaderField& field);

// The newest ids of a References value that fit into `limit` bytes: the
// longest tail that begins at an id (after a blank, or at a "<" right after
// a ">"). Empty when not even the last id fits.
std::string_view newest_references(std::string_view value, std::size_t limit);

}  // namespace qavo

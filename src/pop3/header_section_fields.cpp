/*
 * Gathers header lines in a collector, then moves the finished section's fields into the
 * connection and the user's attachment slots. Lines must be added before parse_headers, which ends
 * the collection, and the collector must outlive the views handed out.
 */
#include "pop3/header_section_fields.h"

#include "config/user_record.h"
#include "http/connection.h"

namespace qavo {

namespace {

void copy_if_present(const HeaderFields& fields, HeaderField field,
                     const HeaderFields::Text& value, FixedText<300>& target) {
    // A missing field keeps the connection's earlier text, so a caller starting a new message
    // clears those texts first, as forget_message_headers does.
    if (fields.has(field)) {
        target = value.view();
    }
}

}  // namespace

void collect_header_line(HeaderCollector& headers, const Connection& connection, std::string_view line) {
    if (connection.line_is_rest) {
        headers.add_rest_of_line(line);
    } else {
        headers.add_line(line);
    }
}

HeaderParseResult parse_headers(Connection& connection, HeaderCollector& headers,
                                bool separator_allowed) {
    headers.finish();
    const HeaderFields& f = headers.fields();
    connection.parsed_fields = &f;
    copy_if_present(f, HeaderField::subject, f.subject, connection.subject);
    copy_if_present(f, HeaderField::date, f.date, connection.date);
    copy_if_present(f, HeaderField::from, f.from, connection.from);
    copy_if_present(f, HeaderField::to, f.to, connection.to);
    copy_if_present(f, HeaderField::cc, f.cc, connection.cc);
    copy_if_present(f, HeaderField::reply_to, f.reply_to, connection.reply_to);
    copy_if_present(f, HeaderField::message_id, f.message_id, connection.message_id);
    copy_if_present(f, HeaderField::references, f.references, connection.references);
    copy_if_present(f, HeaderField::in_reply_to, f.in_reply_to, connection.in_reply_to);
    if (f.transfer_decoding != 0) {
        connection.transfer_decoding = f.transfer_decoding;
    }
    if (f.microsoft_mailer) {
        connection.mailer_flag = 1;
    }
    if (UserRecord* user = connection.user) {
        int slot = user->attachment_slot_counter;
        if (slot >= 0 && slot < kAttachmentSlots) {
            // Written even when empty, so an ID left in this slot by an earlier section does not
            // stay.
            user->attachment_content_ids[static_cast<std::size_t>(slot)] = f.content_id.view();
        }
    }
    HeaderParseResult result;
    // All three must hold: with part_start 1 and an empty Content-ID, the mail list still gets
    // false because it passes separator_allowed as false.
    result.part_separator = connection.part_start == 1 && separator_allowed && f.content_id.empty();
    result.content_type = f.content_type.view();
    return result;
}

}  // namespace qavo

/*
 * Decides from a Content-Type value what a part is, and moves the connection from one part to the
 * next. dispatch_content_type sets the MIME kind and returns a plan, which start_part carries out;
 * write_to_part then sends decoded lines to the part file by that kind. A line that match_boundary
 * recognises goes to begin_next_part, which ends the old part while its kind is still set. The
 * state lives in the connection (kind, decoding, charset, boundary table) and in the user's
 * attachment slot counter, which names the slot in use until end_part moves it on.
 */
#include "message_view/part_plan.h"

#include <cstring>
#include <string>

#include "common/character_mark.h"
#include "common/text.h"
#include "platform/files.h"
#include "text/japanese_text.h"
#include "config/configuration.h"
#include "config/user_record.h"
#include "mime/content_type_parameters.h"
#include "mime/mime_kind.h"
#include "mime/rfc2231_values.h"
#include "sanitizer/html_part_file.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "message_view/attachment_slots.h"
#include "message_view/body_decoder.h"
#include "message_view/html_output_sink.h"
#include "message_view/partial_messages.h"

namespace qavo {

namespace {

// One byte less than a line buffer, which leaves room for the terminator.
constexpr std::size_t kTokenBytes = kLineCapacity - 1;
constexpr std::size_t kBoundaryWidth = 300;

bool is_text_file(const Connection& connection) {
    return get_request_state(connection) == request_state::message_as_text;
}

bool ends_nocase(std::string_view text, std::string_view end) {
    // The length test comes first, as the subtraction would otherwise point before the text.
    // ".htm" does not match "x.html", whose last four characters are "html", so callers have to
    // test both endings.
    return text.size() >= end.size() &&
           starts_equal_nocase(text.data() + text.size() - end.size(), end.data(), end.size());
}

// The part's name into the current slot, made fit to name a file, and as
// its link shows it. The name comes from the raw Content-Type and
// Content-Disposition values of the part's header section, in whatever form
// and charset the mail wrote it; a Content-Type text without a section
// behind it (none was parsed) is read as it is.
void take_slot_name(Connection& connection, const char* cursor) {
    // The slot counter is used as an array index without a check, so each caller tests
    // attachment_slot_free first.
    UserRecord& user = *connection.user;
    int slot = user.attachment_slot_counter;
    auto& name = user.attachment_file_names[static_cast<std::size_t>(slot)];
    const HeaderFields* fields = connection.parsed_fields;
    std::string_view content_type = fields != nullptr ? fields->raw_content_type.view() : std::string_view(cursor);
    std::string_view disposition = fields != nullptr ? fields->raw_content_disposition.view() : std::string_view();
    RawParameterText raw = connection.mailer_flag != 0 ? RawParameterText::shift_jis : RawParameterText::guessed;
    char shown[kSlotNameCapacity];
    // A part without a usable name gets a default one made from the slot number, so the slot is
    // never left without a name.
    if (!attachment_name(content_type, disposition, raw, shown, sizeof shown)) {
        default_part_name(shown, sizeof shown, slot);
    }
    shown_file_name(shown);
    std::size_t length = std::strlen(shown);
    std::memcpy(name.data(), shown, length + 1);
    // The stored name gets "_" where the shown one has a character mark. The replacement changes
    // the length, hence the new terminator, and recount() because the bytes were written past the
    // name object's own bookkeeping.
    length = replace_character_marks(name.data(), length, "_");
    name.data()[length] = '\0';
    make_safe_file_name(name.data(), kSlotNameCapacity, slot);
    name.recount();
    // Only a name that Shift_JIS cannot hold is shown other than stored.
    connection.attachment_shown_name.clear();
    if (has_character_mark(shown)) {
        connection.attachment_shown_name = std::string_view(shown);
    }
}

std::string_view current_slot_name(const Connection& connection) {
    const UserRecord& user = *connection.user;
    return user.attachment_file_names[static_cast<std::size_t>(user.attachment_slot_counter)].view();
}

// A part of a multipart, or the message itself, gets a part file.
bool gets_part_file(const Connection& connection, bool message_level) {
    return connection.part_header_flag == 1 || message_level;
}

PartPlan dispatch_text(Connection& connection, const char* subtype, const char*& cursor) {
    PartPlan plan;
    // An HTML part leaves "<pre>" even when no slot is free. It then has no file and nothing of it
    // is shown, but begin_next_part still writes the matching "<pre>", because that depends on the
    // kind alone.
    if (token_is(subtype, "html")) {
        connection.mime_kind = mime_kind::html;
        plan.leave_preformatted = true;
        // Kept for the sanitiser: the part is converted whole when it ends.
        char charset[kLineCapacity];
        find_parameter_value(cursor, "charset", RawParameterText::guessed, charset, sizeof charset);
        connection.part_charset.begin(charset, true);
        if (attachment_slot_free(*connection.user)) {
            take_slot_name(connection, cursor);
            plan.open_file = true;
        }
        return plan;
    }
    // The kind before this part decides. In an alternative with plain text followed by HTML, the
    // kind runs alternative, alternative_text, html, and the plain text is not shown. After any
    // other kind the text is ordinary text.
    connection.mime_kind =
        connection.mime_kind == mime_kind::alternative ? mime_kind::alternative_text : mime_kind::text;
    // The text's charset: EUC-JP lines are decoded as EUC-JP, other
    // charsets converted as the text arrives (part_charset.h).
    char charset[kLineCapacity];
    find_parameter_value(cursor, "charset", RawParameterText::guessed, charset, sizeof charset);
    // The transfer decoding is read here and may be replaced below, so it must be set from the
    // part's header before the Content-Type is dispatched.
    bool transfer_encoded = decodes_to_own_line_ends(connection.transfer_decoding);
    if (connection.part_charset.begin(charset, transfer_encoded) == PartCharset::Decoding::euc_jp_lines) {
        connection.transfer_decoding = kDecodingEucJp;
    }
    return plan;
}

PartPlan dispatch_image(Connection& connection, const char* cursor, bool message_level) {
    connection.mime_kind = mime_kind::image;
    PartPlan plan;
    // Without a free slot the kind is still image, so the picture's lines are kept off the page,
    // but no file is opened for them.
    if (attachment_slot_free(*connection.user)) {
        take_slot_name(connection, cursor);
        plan.open_file = gets_part_file(connection, message_level);
        plan.image = true;
    }
    return plan;
}

void dispatch_multipart(Connection& connection, const char* subtype, const char*& cursor) {
    connection.mime_kind =
        token_is(subtype, "alternative") ? mime_kind::alternative : mime_kind::multipart;
    char skipped[kLineCapacity];
    // A report usually names its report-type before the boundary; one token more is taken off so
    // that the parameters copied below start after it.
    if (token_is(subtype, "report")) {
        next_token(cursor, skipped, kTokenBytes, " ;");
    }
    // The upload table holds the multipart boundaries here. Once ten are noted, a further one is
    // not stored, and match_boundary does not recognise its delimiter lines.
    if (connection.upload_counter >= 0 && connection.upload_counter < kBoundaryCapacity) {
        char parameters[kLineCapacity];
        copy_bounded(parameters, cursor, sizeof parameters);
        char* entry = connection.upload_names[connection.upload_counter];
        extract_name_parameter(parameters, connection.mailer_flag != 0,
                               connection.user->attachment_slot_counter, entry, kBoundaryWidth);
        ++connection.upload_counter;
    }
}

PartPlan dispatch_other(Connection& connection, const char* type, const char* subtype,
                        const char* cursor, bool message_level) {
    connection.mime_kind = mime_kind::other;
    PartPlan plan;
    bool message_type = token_is(type, "message");
    // Tested before the slots, because the parameters of a split message are needed even when no
    // slot is free.
    if (message_type && token_is(subtype, "partial")) {
        take_partial_parameters(connection, cursor);
        return plan;  // its body continues elsewhere: no part file of its own
    }
    if (!attachment_slot_free(*connection.user)) {
        return plan;
    }
    if (message_type) {
        connection.mime_kind = mime_kind::text;  // an enclosed message is shown as text
        return plan;
    }
    take_slot_name(connection, cursor);
    std::string_view name = current_slot_name(connection);
    // The file name can turn a part into HTML: application/octet-stream named "page.htm" goes
    // through the sanitiser like text/html. No charset parameter is read on this path, so the
    // charset stays as dispatch_content_type reset it.
    if (ends_nocase(name, ".htm") || ends_nocase(name, ".html")) {
        connection.mime_kind = mime_kind::html;
        plan.leave_preformatted = true;
    }
    plan.open_file = gets_part_file(connection, message_level);
    return plan;
}

void show_html_part(Connection& connection) {
    UserRecord& user = *connection.user;
    int slot = user.attachment_slot_counter;
    MailLinks links{user.pop3_user.view(), connection.link_suffix.view()};
    WriteContext context = write_context(connection, configuration().settings);
    OutputBufferHtmlSink sink(connection.output, context);
    // The part in any charset becomes Shift_JIS before the sanitiser reads it.
    const PartCharset& charset = connection.part_charset;
    // Runs with the part file already closed and the slot counter still on this part's slot, since
    // the path is built from it. The links and the lambda only refer to connection and user data,
    // which outlive the call.
    show_html_part_file(attachment_file_path(user, slot), links, sink,
                        [&charset](std::string_view raw) { return charset.html_to_shift_jis(raw); });
    end_mail_text(connection);
}

}  // namespace

PartPlan dispatch_content_type(Connection& connection, std::string_view content_type,
                               bool message_level) {
    connection.part_charset.reset();  // text without a label is guessed
    connection.attachment_shown_name.clear();
    char text[kLineCapacity];
    // Cuts an overlong value without splitting a double-byte character.
    std::size_t length = sjis_safe_length(content_type.data(), content_type.size(), kTokenBytes);
    std::memcpy(text, content_type.data(), length);
    text[length] = '\0';

    const char* cursor = text;
    char type[kLineCapacity];
    char subtype[kLineCapacity] = "";
    // Each next_token call moves the cursor on: "text/html; charset=utf-8" gives "text", then
    // "html", and leaves the parameters for the dispatch functions. Without a type the kind stays
    // as it was and the empty plan opens nothing.
    if (!next_token(cursor, type, kTokenBytes, " /")) {
        return PartPlan{};
    }
    // The result is not tested, as a value without a subtype is accepted; "text" alone is handled
    // as plain text.
    next_token(cursor, subtype, kTokenBytes, " ;");
    if (token_is(type, "text")) {
        return dispatch_text(connection, subtype, cursor);
    }
    if (token_is(type, "image")) {
        return dispatch_image(connection, cursor, message_level);
    }
    if (token_is(type, "multipart")) {
        dispatch_multipart(connection, subtype, cursor);
        return PartPlan{};
    }
    return dispatch_other(connection, type, subtype, cursor, message_level);
}

void start_part(Connection& connection, const PartPlan& plan) {
    if (is_text_file(connection)) {
        return;
    }
    if (plan.leave_preformatted) {
        // The mail text before this part is settled first, so that an unfinished character cannot
        // swallow the "</pre>".
        end_mail_text(connection);
        write_text(connection, "</pre>");
    }
    // The order of the tests matters: the file is opened for HTML too, but only other kinds get a
    // reference now, as HTML is shown when the part ends.
    if (plan.open_file && open_part_file(connection) && connection.mime_kind != mime_kind::html) {
        write_part_reference(connection, plan.image);
    }
}

std::size_t match_boundary(const Connection& connection, std::string_view line) {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') {
        return 0;
    }
    std::string_view rest = line.substr(2);
    // A negative counter makes the loop run zero times, so every line is then an ordinary one.
    int count = connection.upload_counter < kBoundaryCapacity ? connection.upload_counter : kBoundaryCapacity;
    for (int i = 0; i < count; ++i) {
        std::string_view boundary(connection.upload_names[i]);
        // An entry is empty when its multipart named no boundary. Without the empty test it would
        // match any line starting with "--" and end the search with 0, hiding the boundaries after
        // it.
        if (!boundary.empty() && rest.substr(0, boundary.size()) == boundary) {
            return boundary.size();
        }
    }
    return 0;
}

void begin_next_part(Connection& connection, std::string_view line, std::size_t boundary_length) {
    std::int16_t kind = connection.mime_kind;
    // The character after the boundary tells the two delimiters apart. With the boundary "b1"
    // (length 2), "--b1--" has '-' at index 4 and closes, while "--b1" ends there and starts
    // another part.
    bool closing = line.size() > boundary_length + 2 && line[boundary_length + 2] == '-';
    bool preamble = kind == mime_kind::multipart || kind == mime_kind::alternative ||
                    kind == mime_kind::alternative_text;
    connection.part_start = !closing && !is_text_file(connection) && !preamble ? 1 : 0;
    // Must run while the kind is still that of the old part, because end_part uses it to choose
    // between showing the file and keeping it. The "<pre>" below has to follow the HTML shown by
    // this call.
    end_part(connection);
    if (kind == mime_kind::html && !is_text_file(connection)) {
        write_text(connection, "<pre>");
    }
    // The kind is deliberately absent from this reset: it stays until the next part's Content-Type
    // replaces it, and a part without one goes on with it.
    connection.part_header_flag = 1;
    connection.transfer_decoding = kDecodingNone;
    connection.part_headers.reset();
}

void end_part(Connection& connection) {
    end_mail_text(connection);
    // False means that no part file was open, as with plain text, so the slot counter stays where
    // it is.
    if (!close_part_file(connection)) {
        return;
    }
    // With slot 2 in use, a picture moves the counter to 3 and keeps its file, whereas an HTML
    // part leaves it at 2 for the next part.
    if (connection.mime_kind == mime_kind::html) {
        show_html_part(connection);  // the slot is used again
    } else {
        ++connection.user->attachment_slot_counter;
    }
}

void write_to_part(Connection& connection, const char* bytes, std::size_t length,
                   bool line_was_empty) {
    switch (connection.mime_kind) {
    case mime_kind::html:
        // Tests the line as received, not the decoded bytes. Pictures and other files below get
        // the bytes of empty lines too, since dropping them would change the file's content.
        if (!line_was_empty) {
            write_part_file(connection, bytes, length);
        }
        break;
    case mime_kind::image:
    case mime_kind::other:
        write_part_file(connection, bytes, length);
        break;
    // Text and multipart kinds have no part file, so their lines are ignored here.
    default:
        break;
    }
}

}  // namespace qavo

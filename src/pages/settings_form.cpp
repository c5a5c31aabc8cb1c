/*
 * Writes the form straight to the connection, so the order of the calls is the order on the page.
 * Settings the administrator has fixed are left out, except the name, mail address and POP3 user,
 * which stay visible and go along in hidden fields. Field values go through the attribute or
 * element writers, while page texts and field names go through the formatted ones. What is offered
 * here has to stay in step with apply_entry in the page code, which decides again from the same
 * settings what is stored.
 */
#include "pages/settings_form.h"

#include <cstdio>
#include <string>

#include "common/text.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/form_text.h"
#include "pages/settings_texts.h"

namespace qavo {

namespace {

// The visible width of a field, apart from how much it accepts: a mail address may have 80
// characters and then scrolls inside 40. The lengths below repeat the FixedText sizes in
// SettingsEntry and have to change with them.
constexpr int kTextFieldSize = 40;
constexpr int kNameLength = 40;
constexpr int kMailAddressLength = 80;
constexpr int kPop3UserLength = 40;
constexpr int kPasswordLength = 40;
// The save uses the same limit under the same name. Raised only here, the list would offer 12,
// say, and the save would store 1.
constexpr int kMostUploadFields = 10;

const char* checked(bool on) { return on ? "CHECKED" : ""; }

// A text setting: a field where it may be changed, else the value shown and
// sent back unchanged in a hidden field.
void write_text_setting(Connection& connection, int label, const char* field, std::string_view value,
                        int max_length, bool changeable) {
    const char* text = page_text(connection, label);
    if (changeable) {
        // Labels are padded to 23 characters so that the colons line up inside the pre block: a
        // label of 5 gets 18 spaces. A longer label is not cut and pushes its field to the right.
        write_formatted(connection, "%-23s: <input type=text name=\"%s\" value=\"", text, field);
        write_attribute_text(connection, value);
        write_formatted(connection, "\" size=%d maxlength=%d>\r\n", kTextFieldSize, max_length);
    } else {
        write_formatted(connection, "%-23s: ", text);
        write_element_text(connection, value);
        // The hidden field fills the same slot as the text field would, so the value is still
        // there when a failed check shows the form again. On a change, apply_entry does not store
        // it where the setting is fixed.
        write_formatted(connection, "<input type=hidden name=\"%s\" value=\"", field);
        write_attribute_text(connection, value);
        write_text(connection, "\">\r\n");
    }
}

// No value is written, so after a failed check the user has to type the passwords again.
void write_password_field(Connection& connection, int label, const char* field) {
    write_formatted(connection, "%-23s: <input type=password name=\"%s\" size=%d maxlength=%d>\r\n",
                    page_text(connection, label), field, kTextFieldSize, kPasswordLength);
}

void write_password_fields(Connection& connection, SettingsMode mode, const SettingsEntry& entry,
                           const ServerSettings& settings, bool has_stored_pop3_user) {
    // A new user, or an account without a POP3 user name, has no old password to confirm. This
    // case comes before the may_change_password test, so a first password can be entered even
    // where later changes are barred. apply_entry makes the same distinction.
    if (mode == SettingsMode::registration || !has_stored_pop3_user) {
        write_password_field(connection, settings_text::password, "user_pass1");
        write_password_field(connection, settings_text::password_again, "user_pass2");
        return;
    }
    if (!settings.may_change_password) {
        return;
    }
    // apply_entry replaces the password only if all three fields are filled, so a user who leaves
    // them empty keeps the present one.
    write_password_field(connection, settings_text::old_password, "user_pass0");
    write_password_field(connection, settings_text::new_password, "user_pass1");
    write_password_field(connection, settings_text::new_password_again, "user_pass2");
    write_formatted(connection, "%s\r\n", page_text(connection, settings_text::password_note));
    // Where users may choose, the box offers the change on the POP3 server.
    if (settings.may_change_poppassd) {
        // On a first view the box shows the server's fixed setting; after a failed post it shows
        // what the user had chosen.
        write_formatted(connection, "<input type=checkbox name=\"user_poppassd\" %s>%s\r\n",
                        checked(entry.poppassd), page_text(connection, settings_text::use_poppassd));
    }
}

void write_numbers(Connection& connection, const SettingsEntry& entry, const ServerSettings& settings) {
    if (settings.may_change_column_count) {
        write_formatted(connection, "%-23s: <input type=text name=\"user_column_count\" value=\"",
                        page_text(connection, settings_text::columns));
        // The text is shown as typed, so that a refused number can be seen and corrected.
        write_attribute_text(connection, entry.column_count.view());
        write_text(connection, "\" size=4 maxlength=3>\r\n");
    }
    if (settings.may_change_row_count) {
        write_formatted(connection, "%-23s: <input type=text name=\"user_row_count\" value=\"",
                        page_text(connection, settings_text::rows));
        write_attribute_text(connection, entry.row_count.view());
        write_text(connection, "\" size=3 maxlength=2>\r\n");
    }
    if (settings.may_change_upload_no) {
        write_formatted(connection, "%-23s: <select name=\"user_upload_no\">",
                        page_text(connection, settings_text::upload_fields));
        for (int i = 1; i <= kMostUploadFields; ++i) {
            // The options have no value attribute, so the browser posts the number shown. If
            // upload_no is outside the list, as a stored 0 is, no option is marked and the browser
            // shows the first, 1, which is also what the save makes of it.
            write_formatted(connection, "<option%s>%d", i == entry.upload_no ? " selected" : "", i);
        }
        write_text(connection, "</select>\r\n");
    }
}

// A checkbox followed by a sentence whose "%s" takes the word for "on".
void write_sentence_box(Connection& connection, const char* field, bool on, int sentence, int word) {
    char text[512];
    // The sentence from the page texts is itself the format, so it needs exactly one "%s" in each
    // language, and any other percent sign doubled. The result is cut at 511 characters.
    std::snprintf(text, sizeof text, page_text(connection, sentence), page_text(connection, word));
    write_formatted(connection, "<input type=checkbox name=\"%s\" %s>%s\r\n", field, checked(on), text);
}

void write_box(Connection& connection, const char* field, bool on, int label) {
    write_formatted(connection, "<input type=checkbox name=\"%s\" %s>%s\r\n", field, checked(on),
                    page_text(connection, label));
}

// A box left out and a box left unchecked look the same in the post: both read as off. On a change
// apply_entry therefore takes a flag only under the same may_change setting that shows its box
// here; otherwise saving would clear flags the user never saw.
void write_flags(Connection& connection, const SettingsEntry& entry, const ServerSettings& settings) {
    if (settings.may_change_header_flag) {
        write_sentence_box(connection, "user_header_flag", entry.header_flag, settings_text::header_sentence,
                           settings_text::header_show);
    }
    if (settings.may_change_delete_flag) {
        write_sentence_box(connection, "user_delete_flag", entry.delete_flag, settings_text::mark_sentence,
                           settings_text::mark_on);
    }
    if (settings.may_change_jump_flag) {
        write_sentence_box(connection, "user_jump_flag", entry.jump_flag, settings_text::jump_sentence,
                           settings_text::jump_on);
    }
    if (settings.may_change_cc_flag) write_box(connection, "user_cc_flag", entry.cc_flag, settings_text::cc_box);
    if (settings.may_change_bcc_flag) write_box(connection, "user_bcc_flag", entry.bcc_flag, settings_text::bcc_box);
    if (settings.may_change_folding) write_box(connection, "user_folding", entry.folding, settings_text::folding_box);
    if (settings.may_change_save_text) {
        write_box(connection, "user_save_text", entry.save_text, settings_text::save_text_box);
    }
    if (settings.may_change_delete_link) {
        write_box(connection, "user_delete_link", entry.delete_link, settings_text::delete_link_box);
    }
}

void write_signature(Connection& connection, const SettingsEntry& entry) {
    // The sizes go into unquoted attributes: as numbers, whatever was typed.
    write_formatted(connection, "%s : <br><textarea rows=%ld cols=%ld name=\"message\">",
                    page_text(connection, settings_text::signature), read_decimal(entry.row_count.c_str()),
                    read_decimal(entry.column_count.c_str()));
    // Written as element text, so that a signature containing a closing textarea tag does not end
    // the field early.
    write_element_text(connection, entry.signature);
    write_text(connection, "</textarea>\r\n");
}

}  // namespace

SettingsTitle settings_title(const Connection& connection) {
    std::string name(display_name(connection));
    char title[SettingsTitle::capacity];
    // The page text is the format and takes the display name; a title too long for the buffer is
    // cut.
    std::snprintf(title, sizeof title, page_text(connection, settings_text::change_title), name.c_str());
    return SettingsTitle(std::string_view(title));
}

void write_settings_form(Connection& connection, SettingsMode mode, const SettingsEntry& entry,
                         const ServerSettings& settings, bool has_stored_pop3_user) {
    bool registering = mode == SettingsMode::registration;
    if (registering) {
        write_formatted(connection, "<center><font size=+1>%s</font>\r\n",
                        page_text(connection, settings_text::add_users));
    } else {
        write_text(connection, "<center><font size=+1>");
        write_text(connection, settings_title(connection).view());
        write_text(connection, "</font>\r\n\r\n");
        write_mail_list_link(connection);
    }
    write_text(connection, "</center>");
    write_text(connection, "<hr>");
    // Without this attribute a browser posts the form URL-encoded, so the code that takes the post
    // has to cope with both encodings.
    const char* enctype = (connection.browser_flags & browser_flag::msie) ? " enctype=\"multipart/form-data\"" : "";
    if (registering) {
        write_formatted(connection, "<form method=\"post\"%s action=\"/mail/new/index.html\">\r\n", enctype);
    } else {
        // The suffix carries a form login's user and check value, so that the post still belongs
        // to the account. A new user has none, and the registration address goes without it.
        write_formatted(connection, "<form method=\"post\"%s action=\"/mail/setup/index.html%s\">\r\n", enctype,
                        connection.link_suffix.c_str());
    }
    // The pre block makes the line ends and the padded labels count as layout.
    write_text(connection, "<pre>");
    // A new user may fill in the name, mail address and POP3 user even where they are fixed for
    // existing accounts.
    write_text_setting(connection, settings_text::name, "user_name", entry.name.view(), kNameLength,
                       registering || settings.may_change_name);
    write_text_setting(connection, settings_text::mail_address, "user_mail_address", entry.mail_address.view(),
                       kMailAddressLength, registering || settings.may_change_mail_address);
    write_text_setting(connection, settings_text::pop3_user, "user_id", entry.pop3_user.view(), kPop3UserLength,
                       registering || settings.may_change_pop3_user);
    write_password_fields(connection, mode, entry, settings, has_stored_pop3_user);
    // Unlike the three texts above, the quotation and the signature follow the administrator's
    // setting at registration too, and so does their storing in apply_entry.
    if (settings.may_change_quotation) {
        write_formatted(connection, "%-23s: <input type=text name=\"user_quotation\" value=\"",
                        page_text(connection, settings_text::quotation));
        write_attribute_text(connection, entry.quotation.view());
        write_formatted(connection, "\" size=3 maxlength=4> %s\r\n", page_text(connection, settings_text::quotation_note));
    }
    write_numbers(connection, entry, settings);
    write_flags(connection, entry, settings);
    if (settings.may_change_signature) {
        write_signature(connection, entry);
    }
    // The reset button brings back the values this page was sent with: after a failed check these
    // are the posted ones, not the stored ones. The pre block closed here is the form's own.
    write_formatted(connection, "<input type=\"submit\" value=\"%s\">  <input type=\"reset\" value=\"%s\"></pre></form>\r\n",
                    page_text(connection, registering ? settings_text::register_button : settings_text::change_button),
                    page_text(connection, settings_text::redo_button));
    // The links lead to the mail list, which someone still registering does not have.
    if (!registering) {
        write_text(connection, "<hr>");
        write_text(connection, "<center>");
        write_mail_list_link(connection);
        write_text(connection, "</center>");
    }
    // Closes what the caller opened with send_frame_start, so callers do not call send_frame_end
    // after this form.
    write_text(connection, "</pre>");
    write_text(connection, "</body>");
    write_text(connection, "</html>");
}

}  // namespace qavo

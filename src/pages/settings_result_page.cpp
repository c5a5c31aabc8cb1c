/*
 * Writes the page shown once a change or registration has been stored. write_settings_result_page
 * sends header, heading, account values, options and ending in that order, and its helpers write
 * straight to the same connection. The may_change flags of the server settings decide which
 * options are listed, the stored entry gives their values, and the mode and outcome choose the
 * ending. The password itself is not written anywhere on the page.
 */
#include "pages/settings_result_page.h"

#include <cstdio>

#include "common/text.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/form_text.h"
#include "pages/settings_check.h"
#include "pages/settings_texts.h"

namespace qavo {

namespace {

// A catalogue sentence whose "%s" takes `word`, and "<br>".
void write_sentence(Connection& connection, int sentence, const char* word) {
    // The catalogue sentence is itself the format string, so an entry used here must take exactly
    // one string and hold no other conversion. A result longer than 511 bytes is cut to fit.
    char text[512];
    std::snprintf(text, sizeof text, page_text(connection, sentence), word);
    // The finished text goes in as an argument, so a percent sign in it is not taken for a
    // conversion.
    write_formatted(connection, "%s<br>", text);
}

// The flag chooses which catalogue word fills the sentence: with header_flag true, header_sentence
// is completed by header_show, with false by header_hide.
void write_sentence(Connection& connection, int sentence, bool on, int on_word, int off_word) {
    write_sentence(connection, sentence, page_text(connection, on ? on_word : off_word));
}

// Folding and the two links: Japanese pages say "use"/"do not use" in the
// language's own words, English ones "ON" or "OFF".
void write_switch(Connection& connection, int label, bool on) {
    if (connection.language == Language::english) {
        write_formatted(connection, "%s: %s<br>", page_text(connection, label), on ? "ON" : "OFF");
    } else {
        write_formatted(connection, "%s%s<br>", page_text(connection, label),
                        page_text(connection, on ? settings_text::used : settings_text::not_used));
    }
}

// "LABEL   : VALUE" and `end`; the value is text.
void write_value(Connection& connection, int label, std::string_view value, const char* end) {
    write_formatted(connection, "%-23s: ", page_text(connection, label));
    write_element_text(connection, value);
    write_text(connection, end);
}

// These three lines do not depend on the may_change flags, so they stand on the page even when no
// option may be changed.
void write_account(Connection& connection, const SettingsEntry& stored) {
    write_value(connection, settings_text::name, stored.name.view(), "<br>");
    write_value(connection, settings_text::mail_address, stored.mail_address.view(), "<br>");
    write_value(connection, settings_text::pop3_user, stored.pop3_user.view(), "<br><br>");
}

void write_options(Connection& connection, const SettingsEntry& stored, const ServerSettings& settings) {
    if (settings.may_change_quotation) {
        if (stored.quotation.empty()) {
            write_formatted(connection, "%s<br>", page_text(connection, settings_text::no_quotation));
        } else {
            write_value(connection, settings_text::quotation, stored.quotation.view(), "<br><br>");
        }
    }
    if (settings.may_change_column_count) {
        // The entry keeps the row and column counts as text, so read_decimal makes the long that
        // %ld needs; upload_no is a number already and takes %d.
        write_formatted(connection, "\r\n%-23s: %ld<br>", page_text(connection, settings_text::columns),
                        read_decimal(stored.column_count.c_str()));
    }
    if (settings.may_change_row_count) {
        write_formatted(connection, "%-23s: %ld<br>", page_text(connection, settings_text::rows),
                        read_decimal(stored.row_count.c_str()));
    }
    if (settings.may_change_upload_no) {
        write_formatted(connection, "%-23s: %d<br>", page_text(connection, settings_text::upload_fields),
                        stored.upload_no);
    }
    if (settings.may_change_header_flag) {
        write_text(connection, "<br>");
        write_sentence(connection, settings_text::header_sentence, stored.header_flag, settings_text::header_show,
                       settings_text::header_hide);
    }
    write_text(connection, "<br>");
    if (settings.may_change_delete_flag) {
        write_sentence(connection, settings_text::mark_sentence, stored.delete_flag, settings_text::mark_on,
                       settings_text::mark_off);
    }
    if (settings.may_change_jump_flag) {
        write_sentence(connection, settings_text::jump_sentence, stored.jump_flag, settings_text::jump_on,
                       settings_text::jump_off);
    }
    // Here the flag picks the sentence and the word is fixed, the other way round from the
    // sentences above: cc_flag true gives input_possible with "CC" in it.
    if (settings.may_change_cc_flag) {
        write_sentence(connection, stored.cc_flag ? settings_text::input_possible : settings_text::input_impossible,
                       "CC");
    }
    if (settings.may_change_bcc_flag) {
        write_sentence(connection, stored.bcc_flag ? settings_text::input_possible : settings_text::input_impossible,
                       "BCC");
    }
    if (settings.may_change_folding) write_switch(connection, settings_text::folding_line, stored.folding);
    if (settings.may_change_save_text) write_switch(connection, settings_text::save_text_box, stored.save_text);
    if (settings.may_change_delete_link) write_switch(connection, settings_text::delete_link_box, stored.delete_link);
    if (settings.may_change_signature) {
        // The pre element keeps the line breaks of the signature, which plain HTML would run
        // together.
        write_formatted(connection, "<br>%s : <br><pre>", page_text(connection, settings_text::signature));
        write_element_text(connection, stored.signature);
        write_text(connection, "</pre>");
    }
}

// Registration is tested first, so a new user gets the top page link whatever the outcome says. A
// replaced password matters only with browser_auth, and the mail list link is left out then. In
// the remaining cases, such as a new signature or a new password without browser_auth, the user
// goes back to the mail list.
void write_ending(Connection& connection, SettingsMode mode, const ServerSettings& settings,
                  const SettingsOutcome& outcome) {
    if (mode == SettingsMode::registration) {
        write_top_page_link(connection);
    } else if (outcome.password_replaced && settings.browser_auth) {
        // The browser still sends the old password: it has to be closed.
        write_formatted(connection, "<br><center><hr><font size=+1>%s</font></center>",
                        page_text(connection, settings_text::close_browser_note));
        if (settings.close_browser) {
            write_formatted(connection,
                            "<br><br><center><font size=+1><a href=\"/mail/logout/index.html\">%s</a></font></center>",
                            page_text(connection, settings_text::close_browser_link));
        }
    } else {
        write_text(connection, "<hr>");
        write_text(connection, "<center>");
        write_mail_list_link(connection);
        write_text(connection, "</center>");
    }
}

}  // namespace

void write_settings_result_page(Connection& connection, SettingsMode mode, const SettingsEntry& stored,
                                const ServerSettings& settings, const SettingsOutcome& outcome) {
    const char* title = page_text(connection, mode == SettingsMode::registration ? settings_text::registration_done
                                                                                 : settings_text::change_done);
    send_response_header(connection, kStatusPage);
    write_page_head(connection, title);
    send_frame_start(connection, kFrameBody | kFrameCenter);
    write_formatted(connection, "<font size=+1>%s</font><br>", title);
    // Ends the centring that send_frame_start began, so the values below run from the left margin;
    // only body and html are left to close at the end.
    write_formatted(connection, "</center><hr><br><font size=+1>%s</font><br><br>",
                    page_text(connection, settings_text::settings_contents));
    write_account(connection, stored);
    if (outcome.poppassd_done) {
        write_formatted(connection, "%s<br><br>", page_text(connection, settings_text::poppassd_changed));
    }
    write_options(connection, stored, settings);
    write_ending(connection, mode, settings, outcome);
    write_text(connection, "</body>");
    write_text(connection, "</html>");
}

}  // namespace qavo

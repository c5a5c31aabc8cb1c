/*
 * Writes the start page with the version and the login sections. write_top_page takes the settings
 * and the user count once and hands the same values to write_login_section for each language, so
 * both sections offer the same choices. The user count decides whether login and registration are
 * offered, and browser_auth decides between a link and a form.
 */
#include "pages/top_page.h"

#include <cstdio>

#include "common/version.h"
#include "text/message_catalogue.h"
#include "config/server_settings.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {

namespace {

constexpr int kTextPassword = 6;
constexpr int kTextCloseBrowserNote = 22;
constexpr int kTextFinishClosesNote = 23;
constexpr int kTextDoNotSavePasswordNote = 24;
constexpr int kTextReadWriteMail = 25;
constexpr int kTextAddUsers = 97;
constexpr int kTextFinishLinkNote = 107;
constexpr int kTextUserName = 127;

constexpr int kLoginFieldLength = 40;

// One login section in one language: the login form (or the entry link for
// the browser's own authentication dialog), the registration link, notes.
void write_login_section(Connection& connection, const ServerSettings& settings, std::size_t users,
                         const char* suffix, Language language) {
    // The texts follow the section's language and not the connection's, since one page can hold
    // both.
    auto text = [language](int index) { return catalogue_text(index, language); };
    // With no users there is nobody to log in, so the section then has just the registration link,
    // if allowed, and the notes.
    if (users >= 1) {
        if (settings.browser_auth) {
            write_formatted(connection, "<font size=+1><a href=\"/mail/index.html%s\">%s</a></font><br><br>",
                            suffix, text(kTextReadWriteMail));
        } else {
            write_formatted(connection, "<form method=\"post\" action=\"/mail/index.html%s\"><pre>", suffix);
            write_formatted(connection, "%-18s: <input type=text name=\"a\" size=20 maxlength=%d>\r\n",
                            text(kTextUserName), kLoginFieldLength);
            write_formatted(connection, "%-18s: <input type=password name=\"b\" size=20 maxlength=%d>\r\n\r\n",
                            text(kTextPassword), kLoginFieldLength);
            write_formatted(connection, "<input type=\"submit\" value=\"%s\">\r\n\r\n</pre>",
                            text(kTextReadWriteMail));
            write_text(connection, "</pre></form>");
        }
    }
    // Checked apart from the login part: between one user and one below max_users a section can
    // show both, and at max_users the link is gone.
    if (users < static_cast<std::size_t>(ServerSettings::max_users) && settings.browser_registration) {
        write_formatted(connection, "<font size=+1><a href=\"/mail/new/index.html%s\">%s</a></font><br><br>",
                        suffix, text(kTextAddUsers));
    }
    write_text(connection, "<font size=-2>");
    if (settings.browser_auth) {
        write_formatted(connection, "%s<br>", text(kTextCloseBrowserNote));
        if (settings.close_browser) write_formatted(connection, "%s<br>", text(kTextFinishClosesNote));
        if (connection.browser_flags & browser_flag::msie) {
            write_formatted(connection, "%s<br>", text(kTextDoNotSavePasswordNote));
        }
    } else {
        write_formatted(connection, "%s<br>", text(kTextFinishLinkNote));
    }
    write_text(connection, "</font>");
}

}  // namespace

void write_top_page(Connection& connection) {
    ServerSettings settings = settings_snapshot();
    std::size_t users = registered_user_count();
    // top_page_language is 1 for Japanese, 2 for English and 3 for both.
    bool with_japanese = settings.top_page_language == 1 || settings.top_page_language == 3;
    bool with_english = settings.top_page_language == 2 || settings.top_page_language == 3;
    bool english_connection = connection.language == Language::english;

    send_response_header(connection, kStatusPage);
    char title[64];
    std::snprintf(title, sizeof title, "Qavo Version %s", kVersionText);
    write_page_head(connection, title);
    send_frame_start(connection, kFrameBody | kFrameCenter);
    write_text(connection, "<br><br><font size=7>Qavo</font><br><font size=3>solvane Web mail</font><br>");
    write_formatted(connection, "Version %s<br><br><br>", kVersionText);
    // An English connection gets the English section alone, even with the setting at 1. Otherwise
    // 3 gives Japanese, a gap and English, and 2 gives English only.
    if (!english_connection && with_japanese) {
        write_login_section(connection, settings, users, "", Language::japanese);
        if (with_english) write_text(connection, "<br><br>");
    }
    if (english_connection || with_english) {
        // The suffix puts the language into the addresses of the section's links and form; the
        // Japanese section has none.
        write_login_section(connection, settings, users, "?lang=eng", Language::english);
    }
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

}  // namespace qavo

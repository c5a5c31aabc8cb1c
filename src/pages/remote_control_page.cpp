/*
 * Serves a small command form and acts on its post by setting the shared service_active word to 0
 * or 1. A posted command first has to pass command_allowed; a refusal is reported to the login
 * guard instead. The result page is written last, after the switch has been made, and shares its
 * opening with the form page.
 */
#include "pages/remote_control_page.h"

#include <cstring>
#include <string_view>

#include "common/constant_time.h"
#include "common/text.h"
#include "platform/global_lock.h"
#include "config/configuration.h"
#include "http/connection.h"
#include "http/login_guard.h"
#include "http/response_writer.h"

namespace qavo {

namespace {

// Posted fields of the command form: "a" the command, "b" the password.
constexpr int kCommandSlot = 0;
constexpr int kPasswordSlot = 2;
constexpr int kFieldLength = 40;

// The administrator's password must be set and match: with no password set,
// an empty field would otherwise let anyone stop the service.
bool command_allowed(const char* posted_password) {
    // Held until the comparison is done, because `settings` refers to the live configuration and
    // the password view points into it.
    GlobalLockGuard guard(global_lock());
    const ServerSettings& settings = configuration().settings;
    return settings.remote_control && !settings.admin_password.empty() &&
           constant_time_equal(posted_password, settings.admin_password.view());
}

void write_page_start(Connection& connection) {
    send_response_header(connection, kStatusPage);
    write_page_head(connection, "remote");
    send_frame_start(connection, kFrameBody | kFrameCenter);
}

}  // namespace

void write_remote_control_form(Connection& connection) {
    write_page_start(connection);
    write_text(connection, "<form method=\"post\" action=\"/remote/index.html\"><pre>");
    write_formatted(connection, "<input type=text name=\"a\" size=20 maxlength=%d>\r\n", kFieldLength);
    write_formatted(connection, "<input type=password name=\"b\" size=20 maxlength=%d>\r\n\r\n", kFieldLength);
    write_text(connection, "<input type=\"submit\" value=\"Action\">\r\n\r\n</pre></form>");
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

void write_remote_control_result(Connection& connection) {
    const char* command = connection.form_slots[kCommandSlot];
    // Stays the answer both for a refused password and for an accepted password with an unknown
    // command.
    const char* answer = "Error<br>";
    if (command_allowed(connection.form_slots[kPasswordSlot])) {
        SharedWord& service_active = configuration().settings.service_active;
        if (starts_equal_nocase(command, "suspend", 7)) {
            service_active = 0;
            answer = "Stop<br>";
        } else if (starts_equal_nocase(command, "resume", 6)) {
            service_active = 1;
            answer = "Start<br>";
        }
    } else {
        // Reached on refusal alone: a mistyped command with the right password does not count as a
        // login failure. The user name is empty because this form asks for none.
        report_login_failure(connection, "", login_failure::remote_control);
    }
    write_page_start(connection);
    write_text(connection, "<font size=5>");
    write_text(connection, answer);
    write_text(connection, "<hr></font>");
    send_frame_end(connection, kFrameCenter | kFrameBody | kFrameHtml);
}

}  // namespace qavo

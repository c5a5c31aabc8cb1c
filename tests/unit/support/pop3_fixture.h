// POP3 sessions of one logged-in user against the fake server on loopback,
// each on a fresh connection whose response is caught in memory; and the
// page pieces the mail pages are expected to hold.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "page_kit/common_page_pieces.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_worker.h"
#include "unit/support/fake_pop3_server.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {

// Plays whole mail sessions for one stored user and rebuilds the page text they should give. run()
// makes a new connection in the state asked for, runs the session to its end and returns what the
// sink caught after the headers; a test compares that with the expected pieces, built from the
// user record, the server's messages and the Japanese catalogue. The user and the server stay the
// same between runs, so what one session changes there is seen by the next, while connection and
// caught output start afresh.
class Pop3Fixture : public PageFixture {
protected:
    // Goes into the connection and into every expected link alike, so the two can only differ
    // where a page builds a link in another way.
    static constexpr const char* kSuffix = "?user=taro?check=12345";

    Pop3Fixture() : user(add_user("taro", "secret", "Taro")) {
        settings().time_zone_bias = -540;
        // Id 1 as the first message: its expected row is simple_row(1, 1, "first").
        server.add_simple(1, "first");
    }

    // A new connection of the user, in `state`, with its mail socket made
    // and the server's address set, as the state machine leaves it.
    void new_connection(std::int16_t state) {
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        // body() cuts at the first blank line in the sink, so text left from an earlier response
        // would be returned in place of the new one.
        sink.clear();
        connection->user = &user;
        connection->login_flag = 1;
        connection->login_name = "taro";
        connection->link_suffix = kSuffix;
        // Made but not connected here; the session gets the socket together with the address to
        // use.
        connection->mail_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connection->server_address = server.address();
        connection->request_state.store(state);
    }

    // One whole session; returns the response body.
    std::string run(std::int16_t state, int message_number = 0, const std::string& delete_list = "") {
        new_connection(state);
        // Set after new_connection(), which replaces the whole connection and would lose them.
        connection->message_number = message_number;
        connection->delete_list = delete_list;
        run_pop3_session(*connection);
        return body();
    }
    std::string list() { return run(request_state::mail_list); }

    // --- expected pieces ------------------------------------------------
    std::string text(int index) const { return catalogue_text(index, Language::japanese); }
    std::string bars() const {
        // The std::string starts the concatenation: a literal and a plain pointer cannot be added.
        return "<hr><a href=\"/mail/write/index.html" + std::string(kSuffix) + "\">" + text(28) +
               "</a>    <a href=\"/mail/logout/index.html" + kSuffix + "\">" + text(29) + "</a>";
    }
    std::string settings_bar() const {
        return "<hr><a href=\"/mail/setup/index.html" + std::string(kSuffix) + "\">" + text(32) +
               "</a>    <a href=\"/mail/book/index.html" + kSuffix + "\">" + text(2) +
               "</a>    <a href=\"/mail/sent/index.html" + kSuffix + "\">" + text(151) + "</a>";
    }
    std::string list_head() const {
        std::string title = "Taro さんの受信メール一覧";
        return "<html><head><title>" + title + "</title></head><body><pre><center><font size=+1>" + title +
               "</font>" + bars() +
               "<script language=\"JavaScript\">\r\n<!--\r\nfunction set_all() {\r\n var no;\r\n"
               " for(no = 0 ; no < document.checklist.elements.length ; no++) {\r\n"
               "  document.checklist.elements[no].checked = true;\r\n }\r\n}\r\n// --></script>"
               "<hr></center><form name=\"checklist\" method=\"post\" action=\"/mail/index.html" +
               kSuffix + "\"><pre>";
    }
    // The position is padded in the anchor, the link and the label but not in the checkbox name: 7
    // gives "0007", "/mail/0007.html" and "0007. ", but "delete_7". An unchecked box keeps the
    // space before ">".
    std::string row(int position, const std::string& subject, const std::string& date, int size,
                    const std::string& from, bool checked = false, bool attachment = false) const {
        char head[512];
        std::snprintf(head, sizeof head,
                      "<a name=\"%04d\"><font size=+1><input type=checkbox name=\"delete_%d\" %s>"
                      "<a href=\"/mail/%04d.html%s\">%04d. ",
                      position, position, checked ? "CHECKED" : "", position, kSuffix, position);
        // Right-aligned to six places, 1234 giving "(  1234)"; the longest int still fits the
        // buffer.
        char size_text[16];
        std::snprintf(size_text, sizeof size_text, "(%6d)", size);
        return head + subject + "</a></font>\r\n  " + (attachment ? "(添付)" : "      ") + "  " + date + "  " +
               size_text + "  " + from + "\r\n\r\n";
    }
    // The row of a message made by FakePop3Server::add_simple.
    std::string simple_row(int position, int id, const std::string& subject, bool checked = false) {
        // The id gives the seconds, wrapped at 60: ids 1 and 61 both show ":01" and differ only in
        // the sender.
        char date[32];
        std::snprintf(date, sizeof date, "2002/03/05 10:20:%02d", id % 60);
        return row(position, subject, date, static_cast<int>(message_size(position)),
                   "sender" + std::to_string(id) + "@example.test", checked);
    }
    // Message numbers count from 1 and the index is unchecked, so the number must lie between 1
    // and the count of messages.
    std::size_t message_size(int number) { return server.messages[static_cast<std::size_t>(number - 1)].size(); }
    // Reads list_time when called, so build the expected foot after the session whose page it is
    // compared with.
    std::string list_foot() const {
        return "<input type=\"hidden\" value=\"" + std::to_string(user.list_time.load()) +
               "\" name=\"list_time\"><input type=\"submit\" value=\"チェックしたメールを削除\">  "
               "<input type=\"reset\" value=\"チェックを元に戻す\">  <input type=\"button\" value=\"全てチェックする\" onClick=\"set_all()\"></pre></form><center>" + bars() + settings_bar() + "</center>";
    }
    static std::string page_end() { return "</pre></body></html>"; }

    ScopedWorkFolder work;
    test_support::FakePop3Server server;
    // Refers to the record in the configuration's user list; resetting the configuration within a
    // test would leave it dangling.
    UserRecord& user;
};

}  // namespace qavo

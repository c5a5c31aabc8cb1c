// SMTP sessions of one logged-in user against the fake SMTP server on
// loopback, each on a fresh connection whose response is caught in memory;
// posted write forms with uploads; and the page pieces the send pages hold.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "smtp/smtp_session.h"
#include "unit/support/fake_smtp_server.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {

// Carries a mail from filled form fields to the finished result page. A test fills the current
// connection with post() and attach(), then run() connects its mail socket to the fake server,
// runs the session and returns the body caught in the sink; log() reads the file kept for the user
// in the work folder. The form values live in the connection, so they have to be set again after
// each new_connection(). The static helpers give the page text to compare with.
class SmtpFixture : public PageFixture {
protected:
    static constexpr const char* kSuffix = "?user=taro?check=12345";

    SmtpFixture() : user(add_user("taro", "secret", "Taro")) {
        user.mail_address = "taro@qavo.test";
        settings().smtp_server = "fake.test";
        settings().log_folder = "user";
        // The log folder is set as a relative path; it resolves here because the work folder is
        // already the current directory when this body runs.
        std::filesystem::create_directories(work.path() / "user");
        std::filesystem::create_directories(work.path() / "temp" / "taro");
        new_connection();
    }
    // Runs before the base class destroys the connection, while the descriptor can still be read
    // from it.
    ~SmtpFixture() override { close_mail_socket(); }

    void close_mail_socket() {
        if (connection->mail_socket >= 0) {
            ::close(connection->mail_socket);
            // Makes a second call harmless: the system may have given the same number to another
            // file by then.
            connection->mail_socket = -1;
        }
    }

    // A new connection of the user, bound as a login leaves it.
    void new_connection() {
        // Comes before the reset, which destroys the object holding the descriptor. On the first
        // call this is the base class's connection, whose socket must still be negative.
        close_mail_socket();
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        sink.clear();
        connection->user = &user;
        connection->login_flag = 1;
        connection->login_name = "taro";
        connection->link_suffix = kSuffix;
    }

    // The values of a posted write form, as the form parser leaves them.
    void post(const std::string& to, const std::string& subject, const std::string& text,
              const std::string& cc = "", const std::string& bcc = "") {
        // The copies carry no length limit, so each value must fit its slot with the closing NUL.
        std::strcpy(connection->form_slots[posted_slot::to], to.c_str());
        std::strcpy(connection->form_slots[posted_slot::cc], cc.c_str());
        std::strcpy(connection->form_slots[posted_slot::bcc], bcc.c_str());
        std::strcpy(connection->form_slots[posted_slot::subject], subject.c_str());
        // Copied by length, so the text may hold NUL bytes. The terminator is not counted: "abc"
        // sets quote[3] to NUL and the length to 3, and the buffer needs room for one byte more
        // than the text.
        std::memcpy(connection->quote, text.data(), text.size());
        connection->quote[text.size()] = '\0';
        connection->posted_text_length = static_cast<std::int32_t>(text.size());
    }

    // An uploaded file, as the form parser writes it.
    std::string attach(const std::string& name, const std::string& bytes) {
        std::strcpy(connection->form_slots[form_slot::boundary], "--QAVOBOUNDARY");
        // The counter is both the next index and the number of uploads: the first file takes index
        // 0 and leaves 1. Name and path must use the same index to belong together.
        int n = connection->upload_counter++;
        std::strcpy(connection->upload_names[n], name.c_str());
        std::string file = upload_file_path(*connection, n);
        // On Linux a backslash is an ordinary character in a name; without the change put() would
        // make one oddly named file instead of folders. The returned path is relative to the work
        // folder.
        std::replace(file.begin(), file.end(), '\\', '/');
        work.put(file, bytes);
        return file;
    }

    // The mail socket connected to the fake server, as the state machine
    // leaves it when it starts the worker.
    void connect() {
        connection->mail_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in& address = server.address();
        // The leading :: is needed because this method's own name hides the system call. ASSERT_EQ
        // returns from the function on failure, which is why connect() has to be void.
        ASSERT_EQ(::connect(connection->mail_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        connection->server_address = address;
        connection->request_state.store(request_state::sending_mail);
    }

    // One whole session on this thread; returns the response body.
    std::string run() {
        // For a second session call new_connection() first: connect() overwrites the socket number
        // without closing the old one, and the sink would still begin with the first response.
        connect();
        run_smtp_session(*connection);
        return body();
    }

    // A missing file gives an empty string, just as an empty one does; log_exists() tells them
    // apart.
    std::string log() const {
        std::ifstream in(work.path() / "user" / "taro.txl", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool log_exists() const { return std::filesystem::exists(work.path() / "user" / "taro.txl"); }

    // --- expected pieces --------------------------------------------------
    static std::string text(int index) { return catalogue_text(index, Language::japanese); }
    static std::string mail_list_link() {
        return "<a href=\"/mail/index.html" + std::string(kSuffix) + "\">" + text(152) + "</a>";
    }
    static std::string bars() {
        return "<hr><a href=\"/mail/write/index.html" + std::string(kSuffix) + "\">" + text(28) +
               "</a>    <a href=\"/mail/logout/index.html" + kSuffix + "\">" + text(29) + "</a>";
    }
    // The last link leads away from the page it stands on: to the mail list (text 152) on the sent
    // pages, to the sent mails (text 151) elsewhere.
    static std::string settings_bar(bool on_sent_pages = false) {
        return "<hr><a href=\"/mail/setup/index.html" + std::string(kSuffix) + "\">" + text(32) +
               "</a>    <a href=\"/mail/book/index.html" + kSuffix + "\">" + text(2) + "</a>    <a href=\"/mail/" +
               (on_sent_pages ? "index.html" : "sent/index.html") + kSuffix + "\">" +
               text(on_sent_pages ? 152 : 151) + "</a>";
    }
    static std::string address_link(const std::string& address) {
        return "<a href=\"/mail/write/index.html?to=" + address + kSuffix + "\">" + address + "</a>";
    }
    static std::string error_page(const std::string& reply) {
        return "<center><font size=+1>" + text(136) + "<br></font><br>" + text(115) + "<br>" + reply +
               "<center>" + mail_list_link() + bars() + settings_bar() + "</center>";
    }
    static std::string result_foot() {
        return "<center><a href=\"/mail/index.html" + std::string(kSuffix) + "\">" + text(152) +
               "</a>    <a href=\"/mail/sent/index.html" + kSuffix + "\">" + text(151) + "</a></center>";
    }
    static std::string page_end() { return "</pre></body></html>"; }

    // Declared before the server so that it is destroyed after it: the folder stays until the
    // server is gone.
    ScopedWorkFolder work;
    test_support::FakeSmtpServer server;
    UserRecord& user;
};

}  // namespace qavo

// Writes a page with the write-mail form to standard output, for the browser
// tests of the form's scripts:
//   write_form_sample new|reply|hostile [--old-browser]
// new: the write page to a linked address, with a personal and a shared
//   address book; reply: the reply form for a message to the user and two
//   others; hostile: a reply form whose answered message tries to break out
//   of the form's values.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/byte_sink.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/response_writer.h"
#include "page_kit/write_form.h"
#include "pages/write_page.h"

namespace qavo {
namespace {

class StandardOutput final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override { std::fwrite(bytes, 1, length, stdout); }
};

UserRecord& sample_user() {
    auto user = std::make_unique<UserRecord>();
    set_new_user_options(*user);
    user->pop3_user = "taro";
    user->name = "Taro";
    user->mail_address = "me@example.jp";
    user->signature = "-- \r\nTaro";
    user->quotation = "> ";
    user->cc_flag = 1;
    user->bcc_flag = 1;
    user->address_book = "Hanako <hanako@example.jp>,Jiro <jiro@example.jp>";
    UserRecord& added = *user;
    append_user(configuration().users, std::move(user));
    return added;
}

void write_reply_page(Connection& connection) {
    write_page_head(connection, "reply");
    write_text(connection, "<body>");
    write_mail_form(connection, WriteFormUse::reply);
    write_text(connection, "</center></body></html>");
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_form_sample new|reply|hostile [--old-browser]\n");
        return 2;
    }
    std::string scenario = argv[1];
    bool old_browser = argc > 2 && std::strcmp(argv[2], "--old-browser") == 0;
    configuration().shared_book = "<office@example.jp>";
    StandardOutput out;
    std::unique_ptr<Connection> connection(new Connection);
    connection->output.attach_sink(&out);
    connection->user = &sample_user();
    connection->login_flag = 1;
    connection->link_suffix = "?user=taro?check=1";
    connection->browser_flags =
        old_browser ? 0 : browser_flag::mozilla2 | browser_flag::version4 | browser_flag::version5;
    if (scenario == "new") {
        connection->prefilled_recipient = "friend@example.jp";
        write_write_page(*connection);
    } else if (scenario == "reply") {
        connection->from = "Hanako <hanako@example.jp>";
        connection->to = "me@example.jp, jiro@example.jp";
        connection->cc = "saburo@example.jp (Saburo)";
        connection->subject = "[lunch-ml:12] lunch";
        std::snprintf(connection->quote, kQuoteCapacity, "%s", "Shall we?\r\n\r\nHanako\r\n");
        write_reply_page(*connection);
    } else if (scenario == "hostile") {
        connection->from = "\"><script>window.injected = 1</script> <a@example.jp>";
        connection->to = "me@example.jp, \"b\"<script>window.injected = 2</script>@example.jp";
        connection->subject = "\"><script>window.injected = 3</script>";
        std::snprintf(connection->quote, kQuoteCapacity, "%s",
                      "</textarea><script>window.injected = 4</script>\r\n"
                      "cut \x1b$B7oL>");
        write_reply_page(*connection);
    } else {
        std::fprintf(stderr, "write_form_sample: unknown page %s\n", scenario.c_str());
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace
}  // namespace qavo

int main(int argc, char** argv) { return qavo::run(argc, argv); }

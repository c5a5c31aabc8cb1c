/*
 * Supplies the parts that pages share: reads of the configuration under the lock, the text and
 * user name that belong to a connection, and the HTML of common links and bars. The two bars put a
 * spacer from link_spacer() between their links and take the labels from page_text(). The
 * connection's link_suffix, when there is one, is carried into the mail links; the top page link
 * goes without it.
 */
#include "page_kit/common_page_pieces.h"

#include <cstring>

#include "platform/global_lock.h"
#include "text/message_catalogue.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/response_writer.h"

namespace qavo {

namespace {

// Catalogue indexes used here.
constexpr int kTextAddressBook = 2;
constexpr int kTextWriteMail = 28;
constexpr int kTextFinish = 29;
constexpr int kTextChangeSettings = 32;
constexpr int kTextToTopPage = 61;
constexpr int kTextSentList = 151;
constexpr int kTextMailList = 152;

// Four separators take at most 24 bytes (as "&nbsp;"), which fits the 64-byte spacers of the bars.
constexpr int kBarSpacing = 4;

}  // namespace

ServerSettings settings_snapshot() {
    GlobalLockGuard guard(global_lock());
    // The return value is built before the guard gives the lock back, so the caller gets a
    // consistent copy and holds no lock while it writes.
    return configuration().settings;
}

std::size_t registered_user_count() {
    GlobalLockGuard guard(global_lock());
    return user_count(configuration().users);
}

const char* page_text(const Connection& connection, int index) {
    return catalogue_text(index, connection.language);
}

// The result is a view, not a copy: it must not be used after the connection or its user record
// has changed or gone.
std::string_view display_name(const Connection& connection) {
    if (connection.user != nullptr && !connection.user->name.empty()) return connection.user->name.view();
    return connection.login_name.view();
}

std::size_t link_spacer(unsigned browser_flags, int count, char* target, std::size_t capacity) {
    if (capacity == 0) return 0;
    bool wide = (browser_flags & (browser_flag::msie | browser_flag::version4)) != 0;
    std::string_view piece = wide ? "&nbsp;" : " ";
    std::size_t length = 0;
    // The strict comparison keeps a byte for the NUL, and a piece goes in whole or not at all:
    // with capacity 13 two "&nbsp;" fit, with 12 only one.
    for (int i = 0; i < count && length + piece.size() < capacity; ++i) {
        std::memcpy(target + length, piece.data(), piece.size());
        length += piece.size();
    }
    target[length] = '\0';
    return length;
}

void write_mail_list_link(Connection& connection) {
    write_formatted(connection, "<a href=\"/mail/index.html%s\">%s</a>", connection.link_suffix.c_str(),
                    page_text(connection, kTextMailList));
}

void write_top_page_link(Connection& connection) {
    write_formatted(connection, "<center><hr><a href=\"/\">%s</a></center>", page_text(connection, kTextToTopPage));
}

void write_write_and_finish_bar(Connection& connection) {
    char spacer[64];
    link_spacer(connection.browser_flags, kBarSpacing, spacer, sizeof spacer);
    const char* suffix = connection.link_suffix.c_str();
    // The finish link is shown when links carry a suffix or the close_browser setting is on. The
    // setting, and with it the lock, is read only when the suffix is empty, so the other branch
    // has no suffix to write.
    if (!connection.link_suffix.empty() || settings_snapshot().close_browser) {
        write_formatted(connection,
                        "<hr><a href=\"/mail/write/index.html%s\">%s</a>%s"
                        "<a href=\"/mail/logout/index.html%s\">%s</a>",
                        suffix, page_text(connection, kTextWriteMail), spacer, suffix,
                        page_text(connection, kTextFinish));
    } else {
        write_formatted(connection, "<hr><a href=\"/mail/write/index.html\">%s</a>",
                        page_text(connection, kTextWriteMail));
    }
}

void write_settings_bar(Connection& connection) {
    char spacer[64];
    link_spacer(connection.browser_flags, kBarSpacing, spacer, sizeof spacer);
    const char* suffix = connection.link_suffix.c_str();
    // On the sent mail pages the third link leads back to the mail list, elsewhere to the sent
    // list. Its address and its label both depend on this flag and must change together.
    bool on_sent_pages = connection.page_code == page_code::sent_mail;
    write_formatted(connection,
                    "<hr><a href=\"/mail/setup/index.html%s\">%s</a>%s"
                    "<a href=\"/mail/book/index.html%s\">%s</a>%s"
                    "<a href=\"/mail/%s%s\">%s</a>",
                    suffix, page_text(connection, kTextChangeSettings), spacer, suffix,
                    page_text(connection, kTextAddressBook), spacer,
                    on_sent_pages ? "index.html" : "sent/index.html", suffix,
                    page_text(connection, on_sent_pages ? kTextMailList : kTextSentList));
}

}  // namespace qavo

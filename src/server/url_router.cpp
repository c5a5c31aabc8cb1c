#include "server/url_router.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "common/text.h"
#include "platform/global_lock.h"
#include "text/japanese_text.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"
#include "http/percent_decoding.h"
#include "server/static_files.h"
#include "server/web_login.h"

namespace qavo {

namespace {

constexpr std::size_t kElementBytes = kLineCapacity - 1;
constexpr std::size_t kNameBytes = 39;
constexpr std::size_t kShortTextBytes = 299;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool service_active() { return configuration().settings.service_active.load() != 0; }

// A decimal that names a number of this system: never more than 32 bits.
std::int32_t read_number(const char* p, const char** end = nullptr) {
    long value = read_decimal(p, end);
    if (value > INT32_MAX || value < -INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

// Copies the bytes of `text` up to `stop` (or the end), at most `max_bytes`.
template <std::size_t N>
void copy_until(FixedText<N>& target, const char* text, char stop) {
    const char* end = std::strchr(text, stop);
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
    target.assign(std::string_view(text, length));
}

std::size_t copy_until(char* target, const char* text, char stop, std::size_t max_bytes) {
    const char* end = std::strchr(text, stop);
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
    length = sjis_safe_length(text, length, max_bytes);
    std::memcpy(target, text, length);
    target[length] = '\0';
    return length;
}

// --- login elements ---------------------------------------------------------

// Reads "?user=", "?check=" and "?lang=eng" anywhere in the text, cuts the
// text at the first "?user=" and runs the login check.
void read_login_elements(Connection& connection, char* text) {
    char user_name[kNameBytes + 1] = "";
    LoginCheckValue check = 0;
    char* cut = nullptr;
    for (char* p = std::strchr(text, '?'); p != nullptr; p = std::strchr(p, '?')) {
        char* element = p + 1;
        if (has_prefix(element, "user=")) {
            if (cut == nullptr) {
                cut = p;
            }
            std::size_t length = copy_until(user_name, element + 5, '?', kNameBytes);
            p = element + 5 + length;
            continue;
        }
        if (has_prefix(element, "check=")) {
            if (is_digit(element[6])) {
                check = parse_login_check_value(element + 6);
            }
        } else if (has_prefix(element, "lang=eng")) {
            connection.language = Language::english;
        }
        p = element;
    }
    if (cut != nullptr) {
        *cut = '\0';
    }
    login_check_from_url(connection, user_name, check);
}

// --- elements ---------------------------------------------------------------

class Elements {
public:
    Elements(Connection& connection, const char* text) : connection_(connection), cursor_(text) {}
    // The next element into the command buffer; nullptr when none is left.
    char* next(const char* separators = " /") {
        if (!next_token(cursor_, connection_.command, kElementBytes, separators)) {
            return nullptr;
        }
        return connection_.command;
    }
    const char* rest() const { return cursor_; }

private:
    Connection& connection_;
    const char* cursor_;
};

void convert_in_place(char* text) { convert_to_shift_jis(text, std::strlen(text), kGuessKind); }

// --- the /mail paths --------------------------------------------------------

void route_message(Connection& connection, const char* second) {
    connection.message_number = read_number(second);
    const char* dot = std::strrchr(second, '.');
    bool text_file = dot != nullptr && has_prefix(dot + 1, "txt");
    connection.page_code = text_file ? page_code::message_text_file : page_code::mail_list;
}

// "?delete=N.ID": the message N to delete, identified by ID (its Message-Id).
void route_mail_index(Connection& connection, const char* second) {
    connection.page_code = page_code::mail_list;
    const char* p = second + std::strlen("index.html");
    if (*p == '#') {
        ++p;
        while (is_digit(*p)) {
            ++p;
        }
    }
    if (!has_prefix(p, "?delete=")) {
        return;
    }
    percent_decode(connection.scratch, p + 8, kElementBytes);
    if (!is_digit(connection.scratch[0])) {
        return;
    }
    const char* end = nullptr;
    connection.message_number = -read_number(connection.scratch, &end);
    if (*end != '\0') {
        ++end;  // the "." behind the number
    }
    copy_until(connection.delete_list, end, ',');
}

void route_write(Connection& connection, Elements& elements) {
    connection.page_code = page_code::write_mail;
    connection.prefilled_recipient.clear();
    const char* next = elements.next();
    if (next != nullptr && has_prefix(next, "index.html?to=")) {
        copy_until(connection.prefilled_recipient, next + 14, '?');
    }
}

// "?back=N?add=ADDRESS": where the address book returns to, and an address
// to add (percent-encoded).
void route_book(Connection& connection, const char* rest) {
    connection.page_code = page_code::address_book;
    const char* back = std::strstr(rest, "?back=");
    if (back == nullptr) {
        return;
    }
    back += 6;
    copy_until(connection.form_slots[form_slot::back_number], back, '?', kShortTextBytes);
    const char* after = std::strchr(back, '?');
    if (after == nullptr || !has_prefix(after + 1, "add=")) {
        return;
    }
    char encoded[kLineCapacity];
    copy_until(encoded, after + 5, ' ', kElementBytes);
    percent_decode(connection.form_slots[form_slot::added_address], encoded, kShortTextBytes);
}

void route_sent(Connection& connection, Elements& elements) {
    connection.page_code = page_code::sent_mail;
    const char* next = elements.next();
    if (next == nullptr) {
        return;
    }
    if (is_digit(next[0])) {
        connection.message_number = read_number(next);
        return;
    }
    if (!has_prefix(next, "index.html") || !has_prefix(next + 10, "?delete=")) {
        return;
    }
    percent_decode(connection.scratch, next + 18, kElementBytes);
    if (!is_digit(connection.scratch[0])) {
        return;
    }
    const char* end = nullptr;
    connection.message_number = -read_number(connection.scratch, &end);
    char identifier[kShortTextBytes + 1];
    if (next_token(end, identifier, kShortTextBytes, ".?")) {
        connection.sent_delete_id.assign(std::string_view(identifier));
    }
}

// Opens a static file for the request; true when it can be served.
bool open_static(Connection& connection, const char* request) {
    int fd = open_static_file(request, connection.request_file_path);
    if (fd < 0) {
        return false;
    }
    if (!service_active()) {
        ::close(fd);
        return false;
    }
    connection.open_file = fd;
    connection.login_flag = 1;
    connection.page_code = page_code::static_get;
    return true;
}

void route_logout(Connection& connection, Elements& elements) {
    connection.page_code = page_code::logout;
    const char* next = elements.next();
    if (next == nullptr || std::strcmp(next, "index.html") == 0) {
        return;
    }
    open_static(connection, next);
}

void wait_until_not_busy(const UserRecord& user) {
    while (user.busy_flag.load() == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Routes to the attachment slot of `owner` whose file name or Content-ID
// is `name`; false when none is.
bool match_attachment(Connection& connection, UserRecord& owner, std::string_view name) {
    int last = owner.attachment_slot_counter < kAttachmentSlots - 1 ? owner.attachment_slot_counter
                                                                    : kAttachmentSlots - 1;
    for (int i = 0; i <= last; ++i) {
        if (owner.attachment_file_names[i].view() == name || owner.attachment_content_ids[i].view() == name) {
            connection.page_code = page_code::attachment;
            connection.attachment_user = &owner;
            connection.message_number = i;
            return true;
        }
    }
    return false;
}

// "/mail/~NAME/FILE": a file taken out of the message NAME's user last read.
// The user is only noted here; the dispatcher serves the file when the
// request's own login bound that same user.
void route_attachment(Connection& connection, const char* second, Elements& elements) {
    UserRecord* owner = nullptr;
    {
        GlobalLockGuard guard(global_lock());
        owner = find_user_by_pop3_user(configuration().users, second + 1);
    }
    if (owner == nullptr) {
        return;
    }
    char* file = elements.next("/");
    if (file == nullptr) {
        return;
    }
    std::size_t length = std::strlen(file);
    if (length >= 5 && std::strcmp(file + length - 5, " HTTP") == 0) {
        file[length - 5] = '\0';
    }
    // A "?" that is not escaped starts the query (the links escape one that
    // belongs to a file name), as "?lang=eng" does after a browser login.
    if (char* query = std::strchr(file, '?')) {
        *query = '\0';
    }
    // The page's links carry the stored bytes percent-encoded: those are
    // matched first. A path that came another way (typed, or written by a
    // browser from text) holds UTF-8 or a Japanese encoding instead.
    char* name = connection.scratch;
    percent_decode(name, file, kElementBytes);
    wait_until_not_busy(*owner);
    if (match_attachment(connection, *owner, name)) {
        return;
    }
    percent_decode_utf8(name, file, kElementBytes);
    convert_in_place(name);
    match_attachment(connection, *owner, name);
}

void route_mail(Connection& connection, Elements& elements) {
    connection.page_code = page_code::mail_list;
    const ServerSettings& settings = configuration().settings;
    char* second = elements.next();
    if (second == nullptr) {
        return;
    }
    if (is_digit(second[0])) {
        route_message(connection, second);
    } else if (has_prefix(second, "index.html")) {
        route_mail_index(connection, second);
    } else if (std::strcmp(second, "write") == 0) {
        route_write(connection, elements);
    } else if (std::strcmp(second, "new") == 0) {
        connection.page_code = page_code::registration;
    } else if (std::strcmp(second, "setup") == 0) {
        connection.page_code = page_code::settings;
    } else if (std::strcmp(second, "book") == 0) {
        route_book(connection, elements.rest());
    } else if (std::strcmp(second, "sent") == 0) {
        route_sent(connection, elements);
    } else if (std::strcmp(second, "logout") == 0 &&
               (!settings.browser_auth || settings.close_browser)) {
        route_logout(connection, elements);
    } else if (std::strcmp(second, "HTTP") == 0) {
        // "/mail" or "/mail/": the mail list.
    } else {
        connection.page_code = page_code::not_found;
        char owner_name[kElementBytes + 1];
        std::strcpy(owner_name, second);
        route_attachment(connection, owner_name, elements);
    }
}

// Files: the configured background picture, else the html folder.
void route_file(Connection& connection, const char* text) {
    if (connection.page_code != page_code::not_found || text[0] != '/') {
        return;
    }
    if (has_prefix(text, "/back/")) {
        int fd = open_background_image(connection.request_file_path);
        if (fd >= 0) {
            connection.open_file = fd;
            connection.page_code = page_code::static_get;
        }
        return;
    }
    open_static(connection, text + 1);
}

// The first element decides; true when routing is complete without a file
// lookup.
bool route_first_element(Connection& connection, Elements& elements) {
    char* first = elements.next();
    if (first == nullptr) {
        return false;
    }
    convert_in_place(first);
    const ServerSettings& settings = configuration().settings;
    const char* query = std::strchr(first, '?');
    std::string_view base(first, query != nullptr ? static_cast<std::size_t>(query - first)
                                                  : std::strlen(first));
    if (base == settings.top_page.view() ||
        (base == "HTTP" && settings.top_page.view() == "index.html")) {
        if (service_active()) {
            connection.page_code = page_code::top_page;
        }
        return true;
    }
    if (std::strcmp(first, "mail") == 0 && service_active()) {
        route_mail(connection, elements);
    } else if (std::strcmp(first, "remote") == 0 && settings.remote_control) {
        connection.page_code = page_code::remote_control;
    }
    return false;
}

}  // namespace

void route_request(Connection& connection, char* text) {
    connection.page_code = page_code::not_found;
    if (connection.open_file >= 0) {
        ::close(connection.open_file);  // a second request line in one head
        connection.open_file = -1;
    }
    read_login_elements(connection, text);
    Elements elements(connection, text);
    if (route_first_element(connection, elements)) {
        return;
    }
    route_file(connection, text);
}

}  // namespace qavo

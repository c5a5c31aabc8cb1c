/*
 * Turns the server settings into the page's texts and flags and stores them back. Confirming goes
 * in three steps: check parses and tests the fields without touching the settings, then a changed
 * HTTP port is switched on the listening socket, and only then are the fields stored and saved
 * under the global lock. The first two steps can refuse the page, which is why they come before
 * the first assignment. Separate helpers build the addresses that users type into their browsers.
 */
#include "admin/server_page.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>

#include "common/text.h"
#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "admin/settings_header_texts.h"

namespace qavo {

namespace {

const char* const kHttpPortMessage = "HTTPポートの名称が正しくありません。";
const char* const kSmtpPortMessage = "SMTPポートの名称が正しくありません。";
const char* const kPop3PortMessage = "POP3ポートの名称が正しくありません。";
const char* const kHttpsPortMessage = "HTTPSポートの番号が正しくありません。";
const char* const kHttpsFilesMessage = "HTTPS の証明書と秘密鍵のファイルを指定してください。";
const char* const kHttpOffMessage = "HTTPS を使わないときは HTTP ポートを止められません。";
const char* const kSentLogMessage = "送信ログサイズの上限値が大きすぎます。";
const char* const kPortInUseMessage =
    "TCP/IP ポート番号が使用されています。\nポート番号を変更してください。";

constexpr int kLanguageItems = 3;
constexpr int kSecurityItems = 3;

// An item outside the list falls back to 0, the first mode, so the cast yields one of the three
// listed modes.
template <typename Mode>
Mode security_of(int item) {
    return static_cast<Mode>(item >= 0 && item < kSecurityItems ? item : 0);
}

// A port left at the default of the mode it was set for follows a change of
// the mode (110 becomes 995 for POP3S); a port the administrator chose stays.
template <typename Mode>
std::uint16_t port_for_mode(int port, std::uint16_t stored_port, Mode stored_mode, Mode mode,
                            std::uint16_t (*default_port)(Mode)) {
    // All three conditions matter. With 110 stored and shown, a change from no security to TLS
    // gives 995; typing 110 over a stored 1100 during the same change counts as a choice and stays
    // 110.
    if (mode != stored_mode && port == stored_port && port == default_port(stored_mode)) {
        return default_port(mode);
    }
    return static_cast<std::uint16_t>(port);
}

std::string first_ipv4_address(const std::string& host) {
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address is copied out as text before the list that holds it is freed.
    inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted);
    freeaddrinfo(found);
    return dotted;
}

// A port number 0 ... 65535 (0: no HTTPS); -1 for anything else.
int https_port_of(const std::string& text) {
    // At most five digits reach the conversion, so it cannot throw or overflow: "443" gives 443,
    // "70000" fails the range test below, and a sign or a space is refused here.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    long port = std::stol(text);
    return port <= 65535 ? static_cast<int>(port) : -1;
}

}  // namespace

std::string browser_address_text(std::string_view host, std::uint16_t http_port) {
    std::string text = "http://";
    text += host;
    // Browsers assume port 80 for http, so it is left out.
    if (http_port != 80) {
        text += ':';
        text += std::to_string(http_port);
    }
    return text;
}

BrowserAddresses local_browser_addresses(std::uint16_t http_port) {
    char name[80] = {};  // the host name, at most 79 bytes
    // The last byte is kept out of the call so that a cut-off name still ends in a zero. When the
    // call fails the name is empty, and first_ipv4_address then gives no address.
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = '\0';
    }
    BrowserAddresses addresses;
    addresses.by_name = browser_address_text(name, http_port);
    std::string dotted = first_ipv4_address(name);
    if (!dotted.empty()) {
        addresses.by_address = browser_address_text(dotted, http_port);
    }
    return addresses;
}

ServerPage::ServerPage(Configuration& config, ListenPortSwitch& ports, ServiceLookup lookup)
    : config_(config), ports_(ports), lookup_(lookup) {}

ServerPageFields ServerPage::open() const {
    const ServerSettings& s = config_.settings;
    ServerPageFields f;
    f.smtp_server = s.smtp_server.view();
    f.pop3_server = s.pop3_server.view();
    f.top_page = s.top_page.view();
    f.http_port = port_text(kHttpPortName, s.http_port);
    f.smtp_port = port_text(kSmtpPortName, s.smtp_port);
    f.pop3_port = port_text(kPop3PortName, s.pop3_port);
    // Stored languages 1 to 3 become items 0 to 2. Another value selects nothing, and confirming
    // the page in that state stores 1.
    f.language_item = s.top_page_language >= 1 && s.top_page_language <= kLanguageItems
                          ? s.top_page_language - 1
                          : -1;
    f.browser_registration = s.browser_registration;
    f.browser_auth = s.browser_auth;
    f.login_by_name = s.login_by_name;
    f.close_browser = s.close_browser;
    f.remote_control = s.remote_control;
    f.add_date_field = s.add_date_field;
    f.add_message_id_field = s.add_message_id_field;
    f.sent_log_kbytes = std::to_string(s.sent_log_kbytes);
    // Shown in converted form; confirm converts the stored folder the same way to find out whether
    // the text was edited.
    f.log_folder = to_os_path(s.log_folder.view());
    f.pop3_security_item = static_cast<int>(s.pop3_security);
    f.smtp_security_item = static_cast<int>(s.smtp_security);
    f.smtp_auth = s.smtp_auth;
    f.smtp_auth_plaintext = s.smtp_auth_plaintext;
    f.tls_ca_file = s.tls_ca_file.view();
    f.https_port = std::to_string(s.https_port);
    f.https_certificate = s.https_certificate.view();
    f.https_key = s.https_key.view();
    f.http_redirect = s.http_redirect;
    f.http_off = s.http_off;
    return f;
}

ServerPageFocus ServerPage::initial_focus() const {
    if (!config_.settings.smtp_server.empty() && !ports_.listening()) {
        return ServerPageFocus::http_port;
    }
    return ServerPageFocus::smtp_server;
}

// Returns the first failure in page order, or an empty message when all fields pass. The ports
// come back as HTTP, SMTP, POP3 and HTTPS; the outputs are complete only when the message is
// empty.
DialogMessage ServerPage::check(const ServerPageFields& f, int ports[4], int& log_kbytes) const {
    // Starts from the stored texts, so those this page does not edit, such as the fixed quotation,
    // still count towards the shared room.
    HeaderTexts texts = header_texts_of(config_.settings);
    texts.smtp_server = f.smtp_server;
    texts.pop3_server = f.pop3_server;
    texts.top_page = f.top_page;
    texts.log_folder = f.log_folder;
    texts.tls_ca_file = f.tls_ca_file;
    if (!header_texts_fit(texts)) {
        return DialogMessage::failure(kPathTooLongMessage);
    }
    const struct {
        const PortName& name;
        const std::string& text;
        const char* message;
    } port_fields[3] = {
        {kHttpPortName, f.http_port, kHttpPortMessage},
        {kSmtpPortName, f.smtp_port, kSmtpPortMessage},
        {kPop3PortName, f.pop3_port, kPop3PortMessage},
    };
    // The array order decides both the slot a port lands in and which wrong field is reported
    // first.
    for (int i = 0; i < 3; ++i) {
        ports[i] = parse_port_text(port_fields[i].name, port_fields[i].text, lookup_);
        if (ports[i] < 0) {
            return DialogMessage::failure(port_fields[i].message);
        }
    }
    ports[3] = https_port_of(f.https_port);
    if (ports[3] < 0) {
        return DialogMessage::failure(kHttpsPortMessage);
    }
    // The files matter only when HTTPS is on; with port 0 they are stored unchecked. Each path may
    // take up to 255 bytes.
    if (ports[3] != 0 && (f.https_certificate.empty() || f.https_key.empty() ||
                          f.https_certificate.size() > 255 || f.https_key.size() > 255)) {
        return DialogMessage::failure(kHttpsFilesMessage);
    }
    if (f.http_off && ports[3] == 0) {
        return DialogMessage::failure(kHttpOffMessage);  // the server would answer nobody
    }
    long kbytes = read_decimal(f.sent_log_kbytes.c_str());
    if (kbytes < 0 || kbytes > kMaxSentLogKbytes) {
        return DialogMessage::failure(kSentLogMessage);
    }
    log_kbytes = static_cast<int>(kbytes);
    return {};
}

ConfirmResult ServerPage::confirm(const ServerPageFields& f) {
    ConfirmResult result;
    int ports[4] = {};
    int log_kbytes = 0;
    result.message = check(f, ports, log_kbytes);
    // The message converts to true when it has a text, which here means that a check failed.
    if (result.message) {
        return result;
    }
    auto http_port = static_cast<std::uint16_t>(ports[0]);
    // Switching comes before the first store, so a port that cannot be opened leaves the settings
    // as they were. An unchanged port skips the call, so the open socket is left alone.
    if (http_port != config_.settings.http_port && !ports_.switch_listen_port(http_port)) {
        result.message = DialogMessage::failure(kPortInUseMessage);
        return result;
    }
    GlobalLockGuard lock(global_lock());
    ServerSettings& s = config_.settings;
    s.http_port = http_port;
    auto pop3_security = security_of<Pop3Security>(f.pop3_security_item);
    auto smtp_security = security_of<SmtpSecurity>(f.smtp_security_item);
    // Both ports must be worked out before the modes are stored: port_for_mode compares the old
    // mode with the new one, and if the mode were overwritten first, a default port would no
    // longer follow it.
    s.smtp_port = port_for_mode(ports[1], s.smtp_port, s.smtp_security, smtp_security, default_smtp_port);
    s.pop3_port = port_for_mode(ports[2], s.pop3_port, s.pop3_security, pop3_security, default_pop3_port);
    s.pop3_security = pop3_security;
    s.smtp_security = smtp_security;
    s.smtp_auth = f.smtp_auth;
    s.smtp_auth_plaintext = f.smtp_auth_plaintext;
    s.tls_ca_file = f.tls_ca_file;
    s.https_port = static_cast<std::uint16_t>(ports[3]);
    s.https_certificate = f.https_certificate;
    s.https_key = f.https_key;
    s.http_redirect = f.http_redirect;
    s.http_off = f.http_off;
    s.smtp_server = f.smtp_server;
    s.pop3_server = f.pop3_server;
    s.sent_log_kbytes = log_kbytes;
    // Compares in the converted form that open put into the field. Assigning every time would
    // replace the stored spelling with the converted one even when nobody edited it.
    if (f.log_folder != to_os_path(s.log_folder.view())) {
        s.log_folder = f.log_folder;  // an untouched folder keeps its stored text
    }
    s.browser_registration = f.browser_registration;
    s.browser_auth = f.browser_auth;
    s.login_by_name = f.login_by_name;
    s.close_browser = f.close_browser;
    s.remote_control = f.remote_control;
    // Reverses the shift made in open: items 0 to 2 store 1 to 3, and no selection (-1) stores 1.
    s.top_page_language =
        f.language_item >= 0 && f.language_item < kLanguageItems ? f.language_item + 1 : 1;
    s.top_page = f.top_page;
    s.add_date_field = f.add_date_field;
    s.add_message_id_field = f.add_message_id_field;
    // The settings in memory are already changed here, so this holds even if the save fails;
    // `saved` reports the file separately.
    result.stored = true;
    result.saved = save_settings(config_);
    return result;
}

}  // namespace qavo

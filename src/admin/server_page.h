// The server page of the settings sheet: ports, mail servers, top page,
// login and browser options, sent-mail log. Opening turns the settings into
// the page's texts and flags; confirming checks them in the page's order and
// stores and saves them, or stores nothing of the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "admin/dialog_message.h"
#include "admin/listen_port_switch.h"
#include "admin/port_name.h"

namespace qavo {

// The page's controls; texts are Shift_JIS as typed.
struct ServerPageFields {
    std::string smtp_server;
    std::string pop3_server;
    std::string top_page;
    std::string http_port;
    std::string smtp_port;
    std::string pop3_port;
    int language_item = 0;  // 0 "日本語", 1 "英語", 2 "日本語/英語"; -1 nothing selected
    bool browser_registration = false;
    bool browser_auth = false;
    bool login_by_name = false;
    bool close_browser = false;
    bool remote_control = false;
    bool add_date_field = false;
    bool add_message_id_field = false;
    std::string sent_log_kbytes;
    std::string log_folder;
    // TLS to the mail servers: items in the order of Pop3Security and
    // SmtpSecurity (none, STLS/STARTTLS, TLS).
    int pop3_security_item = 0;
    int smtp_security_item = 0;
    bool smtp_auth = false;
    bool smtp_auth_plaintext = false;
    std::string tls_ca_file;
    // HTTPS for the browsers: the port ("0": none), the PEM files, and the
    // plain port answering with a redirect to it.
    std::string https_port;
    std::string https_certificate;
    std::string https_key;
    bool http_redirect = false;
    bool http_off = false;
};

enum class ServerPageFocus { smtp_server, http_port };

// The address users type into their browsers: "http://%s", or
// "http://%s:%d" when the port is not 80.
std::string browser_address_text(std::string_view host, std::uint16_t http_port);

struct BrowserAddresses {
    std::string by_name;     // with the local host name
    std::string by_address;  // with its first IPv4 address; empty when it does not resolve
};
BrowserAddresses local_browser_addresses(std::uint16_t http_port);

inline constexpr int kMaxSentLogKbytes = 30000;

class ServerPage {
public:
    ServerPage(Configuration& config, ListenPortSwitch& ports,
               ServiceLookup lookup = lookup_service_port);

    ServerPageFields open() const;
    // The SMTP server field, or the HTTP port field when a server name is
    // set but no listening socket is open (the port could not be opened).
    ServerPageFocus initial_focus() const;

    ConfirmResult confirm(const ServerPageFields& fields);

private:
    DialogMessage check(const ServerPageFields& fields, int ports[4], int& log_kbytes) const;

    Configuration& config_;
    ListenPortSwitch& ports_;
    ServiceLookup lookup_;
};

}  // namespace qavo

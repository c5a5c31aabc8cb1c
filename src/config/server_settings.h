// The server's configuration: ports and mail servers, the top page, the
// administrator password, page colours, sent-mail log limits, and for every
// per-user option whether users may change it and the value that applies
// when they may not. A default-constructed record holds the values of a
// first start (with an empty log folder: the load sets it to the user
// directory).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/fixed_text.h"

namespace qavo {

inline constexpr int kMaxUsers = 10;

// The eight header texts share one room in the settings file header: at the
// longest key they may hold this many bytes together.
inline constexpr std::size_t kSettingsTextRoom = 597;

// A word that one thread writes and others poll; a copy of the settings
// takes its current value.
class SharedWord {
public:
    SharedWord(int value = 0) : value_(value) {}  // NOLINT: implicit on purpose
    SharedWord(const SharedWord& other) : value_(other.load()) {}
    SharedWord& operator=(const SharedWord& other) {
        store(other.load());
        return *this;
    }
    SharedWord& operator=(int value) {
        store(value);
        return *this;
    }
    int load() const { return value_.load(std::memory_order_acquire); }
    void store(int value) { value_.store(value, std::memory_order_release); }
    operator int() const { return load(); }  // NOLINT: implicit on purpose

private:
    std::atomic<int> value_;
};

// How the conversation with the POP3 server is protected: not at all, TLS
// begun with STLS after the greeting, or TLS from the first byte (POP3S).
enum class Pop3Security : std::uint8_t { none = 0, stls = 1, tls = 2 };
// The same for SMTP: not at all, STARTTLS after EHLO, or TLS from the first
// byte (SMTPS).
enum class SmtpSecurity : std::uint8_t { none = 0, starttls = 1, tls = 2 };

// The port a mode uses when the administrator has not chosen another one.
std::uint16_t default_pop3_port(Pop3Security security);
std::uint16_t default_smtp_port(SmtpSecurity security);

struct ServerSettings {
    static constexpr int max_users = kMaxUsers;

    std::uint16_t http_port = 80;
    FixedText<80> smtp_server;                  // 79 bytes
    std::uint16_t smtp_port = 25;
    FixedText<80> pop3_server;                  // also the poppassd host
    std::uint16_t pop3_port = 110;
    FixedText<80> top_page{"index.html"};
    int top_page_language = 1;                  // 1 Japanese, 2 English, 3 both
    FixedText<40> admin_password;               // empty: none
    bool browser_registration = true;
    bool browser_auth = false;
    bool close_browser = false;
    bool remote_control = false;
    bool login_by_name = false;
    bool add_date_field = false;
    bool add_message_id_field = false;
    int sent_log_kbytes = 128;                  // 0 ... 30000
    FixedText<256> log_folder;                  // 255 bytes

    // TLS to the mail servers and SMTP AUTH (with the user's POP3 user name
    // and password). AUTH goes only over TLS unless smtp_auth_plaintext.
    Pop3Security pop3_security = Pop3Security::none;
    SmtpSecurity smtp_security = SmtpSecurity::none;
    bool smtp_auth = false;
    bool smtp_auth_plaintext = false;
    FixedText<256> tls_ca_file;                 // 255 bytes; empty: the system's CA store

    // HTTPS for the browsers: the port (0: none) and the certificate chain
    // and key in PEM; with http_redirect the plain port answers every
    // request with a redirect to the HTTPS top page; with http_off (only
    // while HTTPS is on) the plain port is not opened at all.
    std::uint16_t https_port = 0;
    FixedText<256> https_certificate;
    FixedText<256> https_key;
    bool http_redirect = false;
    bool http_off = false;

    std::uint32_t link_color = 0x0000FF;        // 0xRRGGBB
    std::uint32_t visited_color = 0x400080;
    std::uint32_t text_color = 0x000000;
    std::uint32_t background_color = 0xFFFFFF;
    bool link_color_set = false;
    bool visited_color_set = false;
    bool text_color_set = false;
    int background_mode = 0;                    // 0 browser, 1 background_color, 2 background_image
    FixedText<256> background_image;            // 255 bytes
    std::array<std::uint32_t, 16> custom_colors{};  // 0xBBGGRR

    // Per-user options: may users change it, and the value when they may not.
    bool may_change_name = true;
    bool may_change_mail_address = true;
    bool may_change_pop3_user = false;
    bool may_change_password = true;
    bool may_change_signature = true;
    bool may_change_quotation = true;
    FixedText<8> fixed_quotation;               // 7 bytes
    bool may_change_column_count = true;
    int fixed_column_count = 80;                // 1 ... 200
    bool may_change_row_count = true;
    int fixed_row_count = 10;                   // 1 ... 30
    bool may_change_upload_no = true;
    int fixed_upload_no = 1;                    // 1 ... 10
    bool may_change_header_flag = true;
    bool fixed_header_flag = true;
    bool may_change_delete_flag = true;
    bool fixed_delete_flag = true;
    bool may_change_jump_flag = true;
    bool fixed_jump_flag = true;
    bool may_change_cc_flag = true;
    bool fixed_cc_flag = true;
    bool may_change_bcc_flag = true;
    bool fixed_bcc_flag = true;
    bool may_change_folding = true;
    bool fixed_folding = true;
    bool may_change_save_text = true;
    bool fixed_save_text = false;
    bool may_change_delete_link = false;
    bool fixed_delete_link = true;
    bool may_change_apop_flag = false;
    bool fixed_apop_flag = false;
    bool may_change_poppassd = false;           // password change through poppassd
    bool fixed_poppassd = false;

    // Runtime only, never stored.
    SharedWord service_active = 0;              // 0 while the remote control suspends the service
    int time_zone_bias = 0;                     // minutes, UTC = local time + bias
};

// The bytes the eight header texts take together.
std::size_t settings_text_total(const ServerSettings& settings);
// True when they fit the room (kSettingsTextRoom).
bool settings_texts_fit(const ServerSettings& settings);

// The platform's standard time-zone offset in minutes, UTC = local + bias
// (Japan: -540).
int local_time_zone_bias();

}  // namespace qavo

/*
 * Adds up the header texts for the shared-room check, gives each protection mode its usual port,
 * and turns the C library's time zone into a bias in minutes.
 */
#include "config/server_settings.h"

#include <ctime>

namespace qavo {

std::size_t settings_text_total(const ServerSettings& s) {
    return s.smtp_server.size() + s.pop3_server.size() + s.top_page.size() + s.admin_password.size() +
           s.background_image.size() + s.fixed_quotation.size() + s.log_folder.size() + s.tls_ca_file.size();
}

bool settings_texts_fit(const ServerSettings& settings) {
    return settings_text_total(settings) <= kSettingsTextRoom;
}

std::uint16_t default_pop3_port(Pop3Security security) { return security == Pop3Security::tls ? 995 : 110; }

std::uint16_t default_smtp_port(SmtpSecurity security) {
    switch (security) {
    case SmtpSecurity::starttls:
        return 587;  // submission
    case SmtpSecurity::tls:
        return 465;
    case SmtpSecurity::none:
        // Leaves the switch for the return below, so a value outside the enum also gets port 25.
        break;
    }
    return 25;
}

int local_time_zone_bias() {
    ::tzset();
    // timezone: seconds west of UTC for standard time (Japan: -32400).
    return static_cast<int>(::timezone / 60);
}

}  // namespace qavo

// The eight texts of the settings header share one room (597 bytes), and
// each has its own limit. A page that changes some of them checks the new
// values together with the current values of the others before it stores.
#pragma once

#include <string_view>

#include "config/server_settings.h"

namespace qavo {

struct HeaderTexts {
    std::string_view smtp_server;
    std::string_view pop3_server;
    std::string_view top_page;
    std::string_view admin_password;
    std::string_view background_image;
    std::string_view fixed_quotation;
    std::string_view log_folder;
    std::string_view tls_ca_file;
};

HeaderTexts header_texts_of(const ServerSettings& settings);
// Each text within its own limit and all of them within the room.
bool header_texts_fit(const HeaderTexts& texts);

// The message of the server and colour pages for texts over the room.
extern const char* const kPathTooLongMessage;

}  // namespace qavo

/*
 * Checks whether a set of header texts can be stored together. A page takes the current texts with
 * header_texts_of(), replaces the ones it edits, and asks header_texts_fit() before it stores
 * anything.
 */
#include "admin/settings_header_texts.h"

namespace qavo {

const char* const kPathTooLongMessage = "パスの指定が長すぎます。";

namespace {
// The limit of a text field: its capacity less the NUL.
template <typename Text>
constexpr std::size_t kLimit = Text::capacity - 1;
}  // namespace

// The views point into settings and copy nothing, so they hold only while it lives unchanged. The
// initialisers go by position and must follow the member order of HeaderTexts.
HeaderTexts header_texts_of(const ServerSettings& settings) {
    return {settings.smtp_server.view(),      settings.pop3_server.view(),
            settings.top_page.view(),         settings.admin_password.view(),
            settings.background_image.view(), settings.fixed_quotation.view(),
            settings.log_folder.view(),       settings.tls_ca_file.view()};
}

bool header_texts_fit(const HeaderTexts& texts) {
    // Each limit comes from the field's own type, so resizing a field moves its limit too.
    const struct {
        std::string_view text;
        std::size_t limit;
    } items[] = {
        {texts.smtp_server, kLimit<decltype(ServerSettings::smtp_server)>},
        {texts.pop3_server, kLimit<decltype(ServerSettings::pop3_server)>},
        {texts.top_page, kLimit<decltype(ServerSettings::top_page)>},
        {texts.admin_password, kLimit<decltype(ServerSettings::admin_password)>},
        {texts.background_image, kLimit<decltype(ServerSettings::background_image)>},
        {texts.fixed_quotation, kLimit<decltype(ServerSettings::fixed_quotation)>},
        {texts.log_folder, kLimit<decltype(ServerSettings::log_folder)>},
        {texts.tls_ca_file, kLimit<decltype(ServerSettings::tls_ca_file)>},
    };
    std::size_t total = 0;
    for (const auto& item : items) {
        if (item.text.size() > item.limit) {
            return false;
        }
        total += item.text.size();
    }
    // Texts that each pass their own limit can still be too long together; a sum exactly equal to
    // the room fits.
    return total <= kSettingsTextRoom;
}

}  // namespace qavo

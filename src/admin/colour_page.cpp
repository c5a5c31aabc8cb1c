/*
 * Moves the colour settings between the configuration and a plain set of fields that the page
 * edits. open() fills the fields, the two pick functions change them without touching the
 * configuration, and confirm() checks the picture path, then stores and saves under the global
 * lock.
 */
#include "admin/colour_page.h"

#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "admin/settings_header_texts.h"

namespace qavo {

namespace {
constexpr int kStandardBackground = 0;
constexpr int kColourBackground = 1;
constexpr int kImageBackground = 2;
}  // namespace

ColourPageFields ColourPage::open() const {
    const ServerSettings& s = config_.settings;
    ColourPageFields f;
    f.user_defined = {s.link_color_set, s.visited_color_set, s.text_color_set};
    // A stored mode other than 1 or 2, such as 7, opens as 0, so one radio button always matches.
    f.background_mode =
        s.background_mode == kColourBackground || s.background_mode == kImageBackground
            ? s.background_mode
            : kStandardBackground;
    f.background_image = s.background_image.view();
    f.colors = {s.link_color, s.visited_color, s.text_color, s.background_color};
    f.custom_colors = s.custom_colors;
    return f;
}

void ColourPage::pick_colour(ColourPageFields& f, ColourRow row, std::uint32_t rgb) {
    f.colors[static_cast<int>(row)] = rgb & 0xFFFFFF;
    // user_defined has three entries and the background is row 3, so it must not be used as an
    // index there; the mode takes its place.
    if (row == ColourRow::background) {
        f.background_mode = kColourBackground;
    } else {
        f.user_defined[static_cast<int>(row)] = true;
    }
}

void ColourPage::pick_image(ColourPageFields& f, std::string path) {
    f.background_image = std::move(path);
    f.background_mode = kImageBackground;
}

ConfirmResult ColourPage::confirm(const ColourPageFields& f) {
    ConfirmResult result;
    HeaderTexts texts = header_texts_of(config_.settings);
    texts.background_image = f.background_image;
    // The new path is checked together with the other header texts before anything is stored, so a
    // refusal leaves the settings as they were.
    if (!header_texts_fit(texts)) {
        result.message = DialogMessage::failure(kPathTooLongMessage);
        return result;
    }
    GlobalLockGuard lock(global_lock());
    ServerSettings& s = config_.settings;
    s.link_color_set = f.user_defined[0];
    s.visited_color_set = f.user_defined[1];
    s.text_color_set = f.user_defined[2];
    s.background_mode = f.background_mode >= kStandardBackground && f.background_mode <= kImageBackground
                            ? f.background_mode
                            : kStandardBackground;
    s.background_image = f.background_image;
    s.link_color = f.colors[0] & 0xFFFFFF;
    s.visited_color = f.colors[1] & 0xFFFFFF;
    s.text_color = f.colors[2] & 0xFFFFFF;
    s.background_color = f.colors[3] & 0xFFFFFF;
    s.custom_colors = f.custom_colors;
    // Set apart from saved: if the write fails, the new values still hold in memory.
    result.stored = true;
    result.saved = save_settings(config_);
    return result;
}

}  // namespace qavo

// The colour page of the settings sheet: link, visited-link and text
// colours with their user-defined boxes, the background (browser standard,
// a colour, or a picture file) and the colour chooser's custom colours. The
// page works on a copy; confirming stores and saves it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "admin/dialog_message.h"

namespace qavo {

enum class ColourRow { link, visited, text, background };
inline constexpr int kColourRows = 4;

struct ColourPageFields {
    // The user-defined boxes of the link, visited and text rows.
    std::array<bool, 3> user_defined{};
    int background_mode = 0;                   // radio: 0 standard, 1 colour, 2 picture
    std::string background_image;              // Shift_JIS path
    std::array<std::uint32_t, kColourRows> colors{};  // working colours, 0xRRGGBB, by ColourRow
    std::array<std::uint32_t, 16> custom_colors{};   // 0xBBGGRR
};

class ColourPage {
public:
    explicit ColourPage(Configuration& config) : config_(config) {}

    ColourPageFields open() const;
    ConfirmResult confirm(const ColourPageFields& fields);

    // What the chooser buttons do with a picked colour or file: the row's
    // user-defined box is checked (the background switches to its colour),
    // or the background switches to the picture.
    static void pick_colour(ColourPageFields& fields, ColourRow row, std::uint32_t rgb);
    static void pick_image(ColourPageFields& fields, std::string path);

private:
    Configuration& config_;
};

}  // namespace qavo

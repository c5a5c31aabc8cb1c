/*
 * Drives the admin page that edits the link, visited, text and background colours. The static pick
 * functions change a plain struct of fields, which open() fills from config_.settings and
 * confirm() writes back and saves. Until confirm() runs, the settings keep their old values. The
 * tests look at config_ for what was stored in memory and at reload() for what reached the file.
 */
#include <gtest/gtest.h>

#include <string>

#include "admin/colour_page.h"
#include "unit/support/admin_fixture.h"

namespace qavo {
namespace {

using admin_testing::AdminHome;

TEST(ColourPick, ChecksTheRowsBoxOrSelectsTheBackground) {
    ColourPageFields f;
    ColourPage::pick_colour(f, ColourRow::visited, 0x112233);
    EXPECT_EQ(f.colors[1], 0x112233u);
    EXPECT_FALSE(f.user_defined[0]);
    EXPECT_TRUE(f.user_defined[1]);
    EXPECT_EQ(f.background_mode, 0);

    // The background row has no user_defined box. Picking its colour moves background_mode from 0
    // to 1 instead, and picking a picture moves it to 2.
    ColourPage::pick_colour(f, ColourRow::background, 0xABCDEF);
    EXPECT_EQ(f.colors[3], 0xABCDEFu);
    EXPECT_EQ(f.background_mode, 1);

    ColourPage::pick_image(f, "C:\\pictures\\back.gif");
    EXPECT_EQ(f.background_image, "C:\\pictures\\back.gif");
    EXPECT_EQ(f.background_mode, 2);
}

class ColourPageTest : public AdminHome {};

TEST_F(ColourPageTest, OpensWithTheWorkingCopyOfTheSettings) {
    config_.settings.text_color_set = true;
    config_.settings.background_mode = 2;
    config_.settings.background_image = "back.jpg";
    config_.settings.custom_colors[3] = 0x0000FF;
    ColourPage page(config_);
    ColourPageFields f = page.open();
    EXPECT_EQ(f.user_defined, (std::array<bool, 3>{false, false, true}));
    EXPECT_EQ(f.background_mode, 2);
    EXPECT_EQ(f.background_image, "back.jpg");
    // The order is link, visited, text, background. The array holds colours whether or not their
    // box is checked: only text has its flag set here.
    EXPECT_EQ(f.colors, (std::array<std::uint32_t, 4>{0x0000FF, 0x400080, 0x000000, 0xFFFFFF}));
    EXPECT_EQ(f.custom_colors[3], 0x0000FFu);
}

TEST_F(ColourPageTest, ConfirmStoresAllColoursAndSavesThem) {
    ColourPage page(config_);
    ColourPageFields f = page.open();
    ColourPage::pick_colour(f, ColourRow::link, 0x00FF00);
    ColourPage::pick_colour(f, ColourRow::text, 0x333333);
    ColourPage::pick_colour(f, ColourRow::background, 0xEEEEEE);
    f.custom_colors[15] = 0x010203;
    ConfirmResult result = page.confirm(f);
    EXPECT_FALSE(result.message);
    EXPECT_TRUE(result.saved);
    auto loaded = reload();
    const ServerSettings& s = loaded->settings;
    EXPECT_TRUE(s.link_color_set);
    // The visited row was never picked, so its flag must stay off while its neighbours on both
    // sides go on.
    EXPECT_FALSE(s.visited_color_set);
    EXPECT_TRUE(s.text_color_set);
    EXPECT_EQ(s.link_color, 0x00FF00u);
    EXPECT_EQ(s.text_color, 0x333333u);
    EXPECT_EQ(s.background_color, 0xEEEEEEu);
    EXPECT_EQ(s.background_mode, 1);
    EXPECT_EQ(s.custom_colors[15], 0x010203u);
}

TEST_F(ColourPageTest, AnOverlongPictureStoresNothingOfThePage) {
    config_.settings.smtp_server = std::string(79, 's');
    config_.settings.pop3_server = std::string(79, 'p');
    config_.settings.top_page = std::string(79, 't');
    config_.settings.log_folder = std::string(255, 'l');
    config_.settings.fixed_quotation = ">";
    ColourPage page(config_);
    ColourPageFields f = page.open();
    ColourPage::pick_colour(f, ColourRow::link, 0x00FF00);
    // 79 * 3 + 255 + 1 leaves 104 bytes for the picture.
    ColourPage::pick_image(f, std::string(105, 'i'));
    // The green link picked above is valid by itself, yet it must not be stored either: the length
    // check comes before the first field is written.
    ConfirmResult refused = page.confirm(f);
    ASSERT_TRUE(refused.message);
    EXPECT_STREQ(refused.message.text, "パスの指定が長すぎます。");
    EXPECT_FALSE(refused.stored);
    EXPECT_FALSE(config_.settings.link_color_set);
    EXPECT_EQ(config_.settings.background_mode, 0);

    // One byte less gives exactly 104, which fills the room of 597 bytes (237 + 255 + 1 + 104) and
    // is accepted.
    f.background_image.pop_back();
    EXPECT_FALSE(page.confirm(f).message);
    EXPECT_EQ(config_.settings.background_image.size(), 104u);

    config_.settings.smtp_server.clear();
    f.background_image = std::string(256, 'i');  // over its own limit, whatever the room
    ASSERT_TRUE(page.confirm(f).message);
}

}  // namespace
}  // namespace qavo

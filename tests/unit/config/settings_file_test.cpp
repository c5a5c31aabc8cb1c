/*
 * Checks the 800-byte header of the settings file, and how the file is loaded and saved with the
 * user blocks behind it. Headers come from write_settings_header, for layout and round trips, or
 * from RawHeader, which lays down bytes by hand for old versions and broken input; both kinds go
 * through read_settings_header. The items run downward from index 799 minus the key length, and
 * each begins where the one before ends, so a wrong length shifts all that follow. Settings are
 * compared as the text that describe() makes of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/scrambler.h"
#include "config/server_settings.h"
#include "config/settings_file.h"
#include "unit/support/config_fixture.h"

namespace qavo {
namespace {

using testing::ConfigFolder;
using testing::RecordingHooks;

// Every stored field, one per line, so a difference shows by name.
std::string describe(const ServerSettings& s) {
    // After the first field each one stands between two line ends, so a test can search for the
    // whole line "fixed_row_count 10" without matching 100. The round-trip tests notice the loss
    // of a field only if it has a line here.
    std::ostringstream o;
    o << "http_port " << s.http_port << "\nsmtp_server " << s.smtp_server.view() << "\nsmtp_port " << s.smtp_port
      << "\npop3_server " << s.pop3_server.view() << "\npop3_port " << s.pop3_port << "\ntop_page "
      << s.top_page.view() << "\ntop_page_language " << s.top_page_language << "\nadmin_password "
      << s.admin_password.view() << "\nbrowser_registration " << s.browser_registration << "\nbrowser_auth "
      << s.browser_auth << "\nclose_browser " << s.close_browser << "\nremote_control " << s.remote_control
      << "\nlogin_by_name " << s.login_by_name << "\nadd_date_field " << s.add_date_field
      << "\nadd_message_id_field " << s.add_message_id_field << "\nsent_log_kbytes " << s.sent_log_kbytes
      << "\nlog_folder " << s.log_folder.view() << "\nlink_color " << s.link_color << "\nvisited_color "
      << s.visited_color << "\ntext_color " << s.text_color << "\nbackground_color " << s.background_color
      << "\nlink_color_set " << s.link_color_set << "\nvisited_color_set " << s.visited_color_set
      << "\ntext_color_set " << s.text_color_set << "\nbackground_mode " << s.background_mode
      << "\nbackground_image " << s.background_image.view();
    for (std::uint32_t c : s.custom_colors) o << "\ncustom " << c;
    o << "\nmay_change_name " << s.may_change_name << "\nmay_change_mail_address " << s.may_change_mail_address
      << "\nmay_change_pop3_user " << s.may_change_pop3_user << "\nmay_change_password " << s.may_change_password
      << "\nmay_change_signature " << s.may_change_signature << "\nmay_change_quotation "
      << s.may_change_quotation << "\nfixed_quotation " << s.fixed_quotation.view()
      << "\nmay_change_column_count " << s.may_change_column_count << "\nfixed_column_count "
      << s.fixed_column_count << "\nmay_change_row_count " << s.may_change_row_count << "\nfixed_row_count "
      << s.fixed_row_count << "\nmay_change_upload_no " << s.may_change_upload_no << "\nfixed_upload_no "
      << s.fixed_upload_no << "\nmay_change_header_flag " << s.may_change_header_flag << "\nfixed_header_flag "
      << s.fixed_header_flag << "\nmay_change_delete_flag " << s.may_change_delete_flag
      << "\nfixed_delete_flag " << s.fixed_delete_flag << "\nmay_change_jump_flag " << s.may_change_jump_flag
      << "\nfixed_jump_flag " << s.fixed_jump_flag << "\nmay_change_cc_flag " << s.may_change_cc_flag
      << "\nfixed_cc_flag " << s.fixed_cc_flag << "\nmay_change_bcc_flag " << s.may_change_bcc_flag
      << "\nfixed_bcc_flag " << s.fixed_bcc_flag << "\nmay_change_folding " << s.may_change_folding
      << "\nfixed_folding " << s.fixed_folding << "\nmay_change_save_text " << s.may_change_save_text
      << "\nfixed_save_text " << s.fixed_save_text << "\nmay_change_delete_link " << s.may_change_delete_link
      << "\nfixed_delete_link " << s.fixed_delete_link << "\nmay_change_apop_flag " << s.may_change_apop_flag
      << "\nfixed_apop_flag " << s.fixed_apop_flag << "\nmay_change_poppassd " << s.may_change_poppassd
      << "\nfixed_poppassd " << s.fixed_poppassd << "\n";
    return o.str();
}

// Every stored field away from its default.
void set_unusual_settings(ServerSettings& s) {
    // A value equal to its default would hide a field that is lost between writing and reading.
    // The Japanese texts put multi-byte characters through the header as well.
    s.http_port = 8080;
    s.smtp_server = "smtp.example.jp";
    s.smtp_port = 587;
    s.pop3_server = "192.168.10.2";
    s.pop3_port = 1110;
    s.top_page = "メール.html";
    s.top_page_language = 3;
    s.admin_password = "管理者pw";
    s.browser_registration = false;
    s.browser_auth = true;
    s.close_browser = true;
    s.remote_control = true;
    s.login_by_name = true;
    s.add_date_field = true;
    s.add_message_id_field = true;
    s.sent_log_kbytes = 30000;
    s.log_folder = "/var/lib/qavo/ログ";
    s.link_color = 0x123456;
    s.visited_color = 0xABCDEF;
    s.text_color = 0x010203;
    s.background_color = 0xFEDCBA;
    s.link_color_set = s.visited_color_set = s.text_color_set = true;
    s.background_mode = 2;
    s.background_image = "html\\back.gif";
    // Each entry gets a value of its own, 7, 0x10108 and so on, so entries that change places show
    // up.
    for (std::size_t i = 0; i < s.custom_colors.size(); ++i) s.custom_colors[i] = 0x10101u * i + 7;
    s.may_change_name = s.may_change_mail_address = s.may_change_password = s.may_change_signature = false;
    s.may_change_pop3_user = true;
    s.may_change_quotation = false;
    s.fixed_quotation = "> ";
    s.may_change_column_count = false;
    s.fixed_column_count = 200;
    s.may_change_row_count = false;
    s.fixed_row_count = 30;
    s.may_change_upload_no = false;
    s.fixed_upload_no = 10;
    s.may_change_header_flag = s.may_change_delete_flag = s.may_change_jump_flag = false;
    s.may_change_cc_flag = s.may_change_bcc_flag = s.may_change_folding = s.may_change_save_text = false;
    s.fixed_header_flag = s.fixed_delete_flag = s.fixed_jump_flag = s.fixed_cc_flag = false;
    s.fixed_bcc_flag = s.fixed_folding = false;
    s.fixed_save_text = true;
    s.may_change_delete_link = true;
    s.fixed_delete_link = false;
    s.may_change_apop_flag = true;
    s.fixed_apop_flag = true;
    s.may_change_poppassd = true;
    s.fixed_poppassd = true;
}

// Builds a header by hand, item by item, from the top index downward, so
// that headers of other versions and broken ones can be made.
class RawHeader {
public:
    // The block starts as a changing pattern and not as zeros, so that bytes no call has set do
    // not look like empty items. The key goes to the bottom and its length to index 794. The first
    // item stands at 799 minus the length, which is 787 for a 12-byte key.
    explicit RawHeader(std::size_t key_length = 12) : length_(key_length) {
        for (std::size_t i = 0; i < kHeaderSize; ++i) block_[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::uint8_t x = 0;
        for (std::size_t i = 0; i < key_length; ++i) {
            block_[i] = static_cast<std::uint8_t>(0x21 + 7 * i);
            x ^= block_[i];
        }
        // Texts are scrambled with the XOR of all key bytes. If these cancel out to 0, 0x5A is
        // used instead, since XOR with 0 would leave the text readable.
        key_byte_ = x == 0 ? 0x5A : x;
        block_[794] = static_cast<std::uint8_t>(key_length);
        next_ = 799 - key_length;
    }
    // All items are laid down through this call. next_ moves down after each byte and is not
    // stopped at 0, so the items of a test have to fit into the block.
    RawHeader& byte(std::uint8_t v) {
        block_[next_--] = v;
        return *this;
    }
    // The low byte comes first and so has the higher index: 2525 is 0x09DD and gives DD, then 09
    // one index below.
    RawHeader& pair(std::uint16_t v) { return byte(v & 0xFF).byte(v >> 8); }
    RawHeader& xored(std::string_view s) {
        for (char c : s) byte(static_cast<std::uint8_t>(c) ^ key_byte_);
        return *this;
    }
    // The length byte stays plain and only the text is scrambled. One byte holds the length, so a
    // text may have at most 255 bytes.
    RawHeader& counted(std::string_view s) { return byte(static_cast<std::uint8_t>(s.size())).xored(s); }
    RawHeader& scrambled_pair(std::uint16_t v) {
        return byte((v & 0xFF) ^ key_byte_).byte((v >> 8) ^ key_byte_);
    }
    // Port, the two flags, the 18 option bytes and the two filler bytes.
    RawHeader& fixed_part(const std::vector<std::uint8_t>& options, std::uint16_t http_port = 8000) {
        pair(http_port).byte(1).byte(0);
        for (std::uint8_t o : options) byte(o);
        return byte(0x90).byte(0xA0);
    }
    // The ports 2525 and 1100 differ from the defaults 25 and 110, so a test can tell that they
    // were read.
    RawHeader& servers(std::string_view smtp = "smtp.example.jp", std::string_view pop3 = "pop.example.jp") {
        return counted(smtp).pair(2525).counted(pop3).pair(1100);
    }
    // The digits are stored as numbers, not as characters: 152 becomes 'V', 1, 5, 2.
    RawHeader& version(int v) { return byte('V').byte(v / 100).byte(v / 10 % 10).byte(v % 10); }
    // The link colour takes the first four of the 120 bytes, lowest byte first: 0x112233 gives 33
    // 22 11 00. The other 116 bytes are 0 before scrambling.
    RawHeader& colour_block(std::uint32_t link) {
        byte(120);
        std::string bytes(120, '\0');
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>(link >> (8 * b));
        return xored(bytes);
    }
    const HeaderBlock& block() const { return block_; }
    // The index the next byte would take. A test can copy block() and put a length there whose
    // text is never supplied.
    std::size_t next() const { return next_; }

private:
    HeaderBlock block_{};
    std::size_t length_;
    std::uint8_t key_byte_ = 0;
    std::size_t next_ = 0;
};

// The option bytes of the default settings, as the table of the format
// gives them (byte 1 first).
const std::vector<std::uint8_t> kDefaultOptions = {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 10, 80, 1, 0, 0, 0};

struct HeaderRead {
    HeaderReadResult result;
    ServerSettings settings;
    SettingsKey key;
    RecordingHooks hooks;
};

// "user-dir" is set as the log folder beforehand and also passed to the reader, so a header
// without log items has to end with that folder. The key and the hooks are kept with the result
// for the checks that follow.
std::unique_ptr<HeaderRead> read_header(const HeaderBlock& block) {
    auto read = std::make_unique<HeaderRead>();
    read->settings.log_folder = "user-dir";
    read->result = read_settings_header(block, read->settings, read->key, "user-dir", read->hooks);
    return read;
}

// The key bytes are the same in every call and only their number varies, while the seed affects
// the filler alone. Two headers of the same settings and key length thus differ by seed only.
HeaderBlock written_header(const ServerSettings& settings, std::size_t key_length = 12, std::uint32_t seed = 3) {
    SettingsKey key;
    std::uint8_t bytes[15];
    for (std::size_t i = 0; i < 15; ++i) bytes[i] = static_cast<std::uint8_t>(0x31 + 11 * i);
    set_key(key, bytes, key_length);
    FillerGenerator filler(seed);
    HeaderBlock block;
    EXPECT_TRUE(write_settings_header(settings, key, filler, block));
    return block;
}

// --- first run ----------------------------------------------------------------

TEST_F(ConfigFolder, FirstRunSavesOnlyTheHeaderAndASecondStartReadsItBack) {
    RecordingHooks hooks;
    // The hook changes the configuration during the first run, so the values in the file must be
    // those after the edit and not the defaults.
    hooks.edit = [](Configuration& config) { set_unusual_settings(config.settings); };
    auto first = load(hooks);
    EXPECT_EQ(hooks.edits, 1);
    EXPECT_TRUE(hooks.messages.empty());
    // describe() does not print these two, so they need checks of their own.
    EXPECT_EQ(first->settings.service_active, 1);
    EXPECT_EQ(first->settings.time_zone_bias, -540);
    EXPECT_EQ(file_bytes().size(), 800u);
    EXPECT_EQ(mode_of(location_.settings_file), 0600u);

    RecordingHooks again;
    auto second = load(again);
    // The existing file must keep the second start from being treated as a first run.
    EXPECT_EQ(again.edits, 0);
    EXPECT_TRUE(again.messages.empty());
    EXPECT_EQ(describe(second->settings), describe(first->settings));
    EXPECT_EQ(second->key.length, first->key.length);
    EXPECT_EQ(std::memcmp(second->key.bytes, first->key.bytes, first->key.length), 0);
}

// Of the printed settings only the log folder depends on the place: it becomes the user directory.
// The key has no expected value, so only its length is checked, which must be from 8 to 15.
TEST_F(ConfigFolder, FirstRunDefaultsAreThoseOfTheTables) {
    RecordingHooks hooks;
    auto config = load(hooks);
    ServerSettings expected;
    expected.log_folder = location_.user_directory;
    EXPECT_EQ(describe(config->settings), describe(expected));
    EXPECT_EQ(config->settings.top_page, "index.html");
    EXPECT_EQ(config->settings.http_port, 80);
    EXPECT_EQ(config->settings.fixed_column_count, 80);
    EXPECT_GE(config->key.length, 8u);
    EXPECT_LE(config->key.length, 15u);
}

// No file may remain after cancelling: the next start would take an existing file for a settings
// file and not begin a first run.
TEST_F(ConfigFolder, CancelledFirstRunStopsAndWritesNothing) {
    RecordingHooks hooks;
    hooks.confirm = false;
    load(hooks, -1);
    ASSERT_EQ(hooks.messages.size(), 1u);
    EXPECT_EQ(hooks.messages[0].first, MessageCaption::error);
    EXPECT_EQ(hooks.messages[0].second, "設定ができません。終了します。");
    EXPECT_FALSE(file_exists(location_.settings_file));
}

// --- files that are no settings file ------------------------------------------

TEST_F(ConfigFolder, ShortFileIsReportedAndLeftAlone) {
    // All three sizes are below the 800 bytes of a header. Size 0 is the special one: an empty
    // file is damaged, not missing, and only a missing file starts a first run.
    for (std::size_t size : {0u, 1u, 799u}) {
        std::string bytes(size, '\x42');
        write_file(bytes);
        RecordingHooks hooks;
        load(hooks, -1);
        EXPECT_EQ(hooks.edits, 0) << size;  // never taken for a first run
        ASSERT_EQ(hooks.messages.size(), 1u) << size;
        EXPECT_EQ(hooks.messages[0].second, "基本設定データが壊れています。再度設定してください。");
        EXPECT_EQ(file_bytes(), bytes);
    }
}

TEST_F(ConfigFolder, KeyLengthOutOfRangeStopsWithoutTouchingTheFile) {
    auto config = fresh();
    add_user(*config, "taro");
    // 7 and 16 are the nearest values outside 8 to 15. The place of every item is derived from
    // this length, so the load gives up here, whereas a bad item further on still lets the users
    // be read.
    for (std::uint8_t length : {0, 7, 16, 200}) {
        std::string bytes = file_bytes();
        bytes[794] = static_cast<char>(length);
        write_file(bytes);
        RecordingHooks hooks;
        load(hooks, -1);
        EXPECT_TRUE(hooks.told(kBrokenHeaderMessage)) << int(length);
        EXPECT_EQ(file_bytes(), bytes);
    }
}

// --- the header's layout ------------------------------------------------------

TEST(SettingsHeader, ItemsStandWhereTheLayoutPutsThem) {
    ServerSettings s;
    s.http_port = 0x1F90;
    s.smtp_server = "mx";
    s.smtp_port = 0x0219;
    s.pop3_server = "pop";
    for (std::size_t L : {8u, 12u, 15u}) {
        HeaderBlock b = written_header(s, L);
        // The XOR of the key bytes, taken from the header itself, undoes the scrambling of the
        // texts below.
        std::uint8_t kb = 0;
        for (std::size_t i = 0; i < L; ++i) kb ^= b[i];
        EXPECT_EQ(b[794], L);
        // The four bytes directly after the key and those at 795 to 798 are reserved and written
        // as 0.
        for (std::size_t i = L; i < L + 4; ++i) EXPECT_EQ(b[i], 0) << i;
        for (std::size_t i = 795; i < 799; ++i) EXPECT_EQ(b[i], 0) << i;
        EXPECT_EQ(b[799 - L], 0x90);  // port, low byte first
        EXPECT_EQ(b[798 - L], 0x1F);
        EXPECT_EQ(b[797 - L], 1);     // browser_registration
        EXPECT_EQ(b[796 - L], 0);     // browser_auth
        for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(b[795 - L - i], kDefaultOptions[i]) << "option " << i + 1;
        // The two filler bytes after the options vary but have the top bit set, so only their
        // range can be checked.
        EXPECT_GE(b[777 - L], 0x80);
        EXPECT_GE(b[776 - L], 0x80);
        // With L = 8 this is index 767: the length 2, then "mx" at 766 and 765, the port 0x0219 at
        // 764 and 763, and the length of "pop" at 762. From here on a position depends on the
        // lengths of the texts before it.
        std::size_t i = 775 - L;
        EXPECT_EQ(b[i], 2);
        EXPECT_EQ(b[i - 1] ^ kb, 'm');
        EXPECT_EQ(b[i - 2] ^ kb, 'x');
        EXPECT_EQ(b[i - 3], 0x19);
        EXPECT_EQ(b[i - 4], 0x02);
        EXPECT_EQ(b[i - 5], 3);
        i -= 9;  // past "pop"
        EXPECT_EQ(b[i], 110);
        EXPECT_EQ(b[i - 1], 0);
        EXPECT_EQ(b[i - 2], 'V');
        EXPECT_EQ(b[i - 3], 1);
        EXPECT_EQ(b[i - 4], 5);
        EXPECT_EQ(b[i - 5], 2);
        EXPECT_EQ(b[i - 6], 0);  // the reserved counted text is empty
        EXPECT_EQ(b[i - 7], 10);  // "index.html"
    }
}

// In bytes 3 and 4 the lowest bit grants when set, while the bits 0x04 to 0x40 refuse when set.
// Byte 3 is therefore 1 when everything in it is allowed, as in the defaults, and 0x7C when
// everything is refused, as here.
TEST(SettingsHeader, OptionBytesFollowTheTableWithInvertedPermissions) {
    ServerSettings s;
    set_unusual_settings(s);
    HeaderBlock b = written_header(s, 9);
    // Byte by byte from the table, for the unusual settings above.
    const std::uint8_t expected[18] = {
        1,                           // fixed_poppassd
        1,                           // close_browser
        0x04 | 0x08 | 0x10 | 0x20 | 0x40,  // name no; upload, signature, password, folding, save_text no
        0x04 | 0x08 | 0x10 | 0x20 | 0x40,  // mail no; jump, header, delete, cc, bcc no
        0x01 | 0x20 | 0x40,          // pop3_user yes; folding OFF; save_text ON
        0x04 | 0x10 | 0x20 | 0x40,   // jump, delete, cc, bcc OFF
        1, 1, 0,                     // poppassd yes, apop yes, reserved
        3 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40,  // language 3, apop ON, header OFF, quotation/row/column no
        0x07,                        // the three colours set
        2, 30, 200, 10,              // background mode, row, column, upload
        0x03, 0,                     // remote control, login by name; reserved
        0x01 | 0x02 | 0x04 | 0x08,   // date, message id, delete link OFF, delete link may change
    };
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(b[795 - 9 - i], expected[i]) << "option " << i + 1;
}

TEST(SettingsHeader, EveryFieldSurvivesAWriteAndARead) {
    ServerSettings s;
    set_unusual_settings(s);
    // One more key byte moves the items down by one index and changes the byte the texts are
    // scrambled with, so all eight valid lengths are tried.
    for (std::size_t L = 8; L <= 15; ++L) {
        auto read = read_header(written_header(s, L));
        EXPECT_EQ(read->result, HeaderReadResult::ok);
        EXPECT_EQ(describe(read->settings), describe(s)) << "L = " << L;
        EXPECT_TRUE(read->hooks.messages.empty());
    }
}

// The range of the items ends 145 bytes plus the seven texts below the SMTP length at 775 - L. The
// 145 cover the length bytes, both ports, the version mark, the 120 colour bytes, the reserved
// items and the log marker and size. A new item in the header changes this number.
TEST(SettingsHeader, TwoSavesDifferOnlyInFiller) {
    ServerSettings s;
    set_unusual_settings(s);
    const std::size_t L = 13;
    HeaderBlock a = written_header(s, L, 1);
    HeaderBlock b = written_header(s, L, 2);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), L + 4), 0);
    EXPECT_EQ(a[794], b[794]);
    // The items: from the port down to the end of the log folder, except the
    // two marked filler bytes.
    std::size_t lowest = 775 - L - (145 + settings_text_total(s)) + 1;
    int filler_differences = 0;
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        // Bytes that are neither items nor reserved may differ: the gap between the reserved bytes
        // after the key and the last item, the room from 800 - L to 793, index 799 and the two
        // marked filler bytes.
        bool item = i >= lowest && i <= 799 - L && i != 777 - L && i != 776 - L;
        bool reserved = i < L + 4 || (i >= 794 && i < 799);
        if (item || reserved) {
            EXPECT_EQ(a[i], b[i]) << i;
        } else if (a[i] != b[i]) {
            ++filler_differences;
        }
    }
    // Without this check a writer that always left the same bytes in the unused room would pass
    // too.
    EXPECT_GT(filler_differences, 100);
    EXPECT_EQ(describe(read_header(a)->settings), describe(read_header(b)->settings));
}

// With a 15-byte key the SMTP length stands at 760. The 145 fixed bytes and 597 text bytes make
// 742, so the last one lands on 760 - 742 + 1 = 19, directly above the four zero bytes at 15 to
// 18. A shorter key only leaves more room.
TEST(SettingsHeader, SevenTextsOf597BytesReachExactlyIndex19AtTheLongestKey) {
    ServerSettings s;
    s.smtp_server = std::string(79, 's');
    s.pop3_server = std::string(79, 'p');
    s.top_page = std::string(79, 't');
    s.admin_password = std::string(39, 'a');
    s.background_image = std::string(255, 'b');
    s.fixed_quotation = std::string(7, 'q');
    s.log_folder = std::string(59, 'l');
    ASSERT_EQ(settings_text_total(s), 597u);
    EXPECT_TRUE(settings_texts_fit(s));

    HeaderBlock a = written_header(s, 15, 1);
    HeaderBlock b = written_header(s, 15, 2);
    std::uint8_t kb = 0;
    for (std::size_t i = 0; i < 15; ++i) kb ^= a[i];
    EXPECT_EQ(a[19] ^ kb, 'l');  // the last byte of the log folder
    EXPECT_EQ(a[19], b[19]);
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(a[i], static_cast<std::uint8_t>(0x31 + 11 * i));
    for (std::size_t i = 15; i < 19; ++i) EXPECT_EQ(a[i], 0);
    auto read = read_header(a);
    EXPECT_EQ(describe(read->settings), describe(s));

    // One byte more does not fit: nothing may be written over the reserved bytes.
    s.log_folder = std::string(60, 'l');
    EXPECT_FALSE(settings_texts_fit(s));
    SettingsKey key;
    set_key(key, a.data(), 15);
    FillerGenerator filler;
    HeaderBlock c;
    EXPECT_FALSE(write_settings_header(s, key, filler, c));
}

// A password of 40 bytes is dropped and the header still counts as ok, unlike a server name that
// is too long, which breaks it.
TEST(SettingsHeader, AdministratorPasswordOf39BytesIsKeptAndALengthOf40IsNot) {
    ServerSettings s;
    s.admin_password = std::string(39, 'x');
    EXPECT_EQ(read_header(written_header(s))->settings.admin_password, std::string(39, 'x'));

    RawHeader raw;
    raw.fixed_part(kDefaultOptions).servers().version(152).counted("").counted("top.html");
    raw.counted(std::string(40, 'y')).colour_block(0x112233).counted("bg.gif").counted(">");
    // Four reserved bytes come first, then the marker 0 that makes the log items count, then the
    // size and the folder.
    raw.byte(0).byte(0).byte(0).byte(0).scrambled_pair(0).scrambled_pair(64).counted("/logs");
    auto read = read_header(raw.block());
    EXPECT_EQ(read->result, HeaderReadResult::ok);
    EXPECT_EQ(read->settings.admin_password, "");
    // The reader went on past the 40 bytes.
    EXPECT_EQ(read->settings.top_page, "top.html");
    EXPECT_EQ(read->settings.link_color, 0x112233u);
    EXPECT_EQ(read->settings.background_image, "bg.gif");
    EXPECT_EQ(read->settings.fixed_quotation, ">");
    EXPECT_EQ(read->settings.sent_log_kbytes, 64);
    EXPECT_EQ(read->settings.log_folder, "/logs");
}

// The top page holds 79 bytes and the quotation 7, so both texts are one byte too long. Each is
// dropped whole and not cut, leaving "index.html" and the empty text, and the items after it are
// still found.
TEST(SettingsHeader, TooLongTopPageAndQuotationAreSkippedNotTaken) {
    RawHeader raw;
    raw.fixed_part(kDefaultOptions).servers().version(152).counted("").counted(std::string(80, 't'));
    raw.counted("pw").colour_block(0).counted("").counted(std::string(8, 'q'));
    raw.byte(0).byte(0).byte(0).byte(0).scrambled_pair(0).scrambled_pair(5).counted("/l");
    auto read = read_header(raw.block());
    EXPECT_EQ(read->settings.top_page, "index.html");
    EXPECT_EQ(read->settings.admin_password, "pw");
    EXPECT_EQ(read->settings.fixed_quotation, "");
    EXPECT_EQ(read->settings.sent_log_kbytes, 5);
    EXPECT_EQ(read->settings.log_folder, "/l");
}

// --- the option bytes when read --------------------------------------------------

struct OptionCase {
    int number;          // 1 ... 18
    std::uint8_t value;
    const char* field;   // a line of describe()
};

// A value of 0x80 or more is replaced as a whole before its bits are looked at. In byte 3, 0xC5
// contains 0x04 and 0x40, which would refuse upload_no and save_text, yet it counts as 1 and
// grants everything. Counts outside their range take the default: rows go from 1 to 30, columns to
// 200 and uploads to 10.
TEST(SettingsHeader, OptionBytesOf0x80AndMoreAndOutOfRangeCounts) {
    const OptionCase cases[] = {
        // Bytes 3, 4 and 10 take 1 (every permission of the byte granted).
        {3, 0xC5, "may_change_name 1"},
        {3, 0xC5, "may_change_upload_no 1"},
        {3, 0xC5, "may_change_signature 1"},
        {3, 0xC5, "may_change_password 1"},
        {3, 0xC5, "may_change_folding 1"},
        {3, 0xC5, "may_change_save_text 1"},
        {4, 0xFF, "may_change_mail_address 1"},
        {4, 0xFF, "may_change_bcc_flag 1"},
        {10, 0x80, "top_page_language 1"},
        {10, 0x80, "fixed_header_flag 1"},
        {10, 0x80, "may_change_column_count 1"},
        {10, 0, "top_page_language 1"},
        // The others take 0.
        {1, 0xC5, "fixed_poppassd 0"},
        {5, 0xE1, "may_change_pop3_user 0"},
        {5, 0xE1, "fixed_folding 1"},
        {6, 0xFF, "fixed_jump_flag 1"},
        {16, 0x83, "remote_control 0"},
        {18, 0x84, "fixed_delete_link 1"},
        {13, 0xC5, "fixed_row_count 10"},
        {15, 0xC5, "fixed_upload_no 1"},
        // The column count is an unsigned byte of its own: 197 is in range.
        {14, 0xC5, "fixed_column_count 197"},
        {14, 200, "fixed_column_count 200"},
        {14, 201, "fixed_column_count 80"},
        {14, 0, "fixed_column_count 80"},
        {13, 30, "fixed_row_count 30"},
        {13, 31, "fixed_row_count 10"},
        {13, 0, "fixed_row_count 10"},
        {15, 10, "fixed_upload_no 10"},
        {15, 11, "fixed_upload_no 1"},
        {15, 0, "fixed_upload_no 1"},
    };
    ServerSettings s;
    set_unusual_settings(s);  // every permission refused, so a granted one shows
    const std::size_t L = 11;
    for (const OptionCase& c : cases) {
        HeaderBlock b = written_header(s, L);
        // Byte n stands at 795 - L - (n - 1), so with L = 11 byte 3 is index 782. Patching the
        // finished header leaves all other items as written.
        b[795 - L - (c.number - 1)] = c.value;
        auto read = read_header(b);
        std::string expected = std::string("\n") + c.field + "\n";
        EXPECT_NE(describe(read->settings).find(expected), std::string::npos)
            << "byte " << c.number << " = " << int(c.value) << ": " << c.field;
    }
}

// --- headers of other versions and broken ones -------------------------------

struct VersionCase {
    int version;
    bool top_page, admin_password, colours, reserved_four, log;
};

// The version pairs 111/112, 115/116, 134/135, 141/142 and 149/150 stand on both sides of the
// versions that add an item: the top page, the admin password, the colour block with its two
// texts, the four reserved bytes and the log items.
TEST(SettingsHeader, ItemsAreReadOnlyFromTheVersionThatHasThem) {
    const VersionCase cases[] = {
        {111, false, false, false, false, false}, {112, true, false, false, false, false},
        {115, true, false, false, false, false},  {116, true, true, false, false, false},
        {134, true, true, false, false, false},   {135, true, true, true, false, false},
        {141, true, true, true, false, false},    {142, true, true, true, true, false},
        {149, true, true, true, true, false},     {150, true, true, true, true, true},
        {152, true, true, true, true, true},
    };
    // Fixed values that only headers with the colour block keep.
    std::vector<std::uint8_t> options = kDefaultOptions;
    // Row, column and upload counts belong to the fixed part, which each of these headers has.
    // Even so, before version 135 the values 20, 100 and 5 are not kept and the defaults 10, 80
    // and 1 apply.
    options[12] = 20;
    options[13] = 100;
    options[14] = 5;
    for (const VersionCase& c : cases) {
        RawHeader raw;
        raw.fixed_part(options).servers().version(c.version).counted("old");
        // An item the version lacks is left out entirely, not written as an empty text. Its length
        // byte would otherwise be taken for the start of the next item.
        if (c.top_page) raw.counted("top.html");
        if (c.admin_password) raw.counted("admin");
        if (c.colours) raw.colour_block(0x00FF00).counted("bg.jpg").counted("|");
        if (c.reserved_four) raw.byte(9).byte(9).byte(9).byte(9);
        if (c.log) raw.scrambled_pair(0).scrambled_pair(77).counted("/srv/logs");
        auto read = read_header(raw.block());
        const ServerSettings& s = read->settings;
        SCOPED_TRACE(c.version);
        EXPECT_EQ(read->result, HeaderReadResult::ok);
        EXPECT_TRUE(read->hooks.messages.empty());
        EXPECT_EQ(s.smtp_server, "smtp.example.jp");
        EXPECT_EQ(s.pop3_port, 1100);
        EXPECT_EQ(s.top_page, c.top_page ? "top.html" : "index.html");
        EXPECT_EQ(s.admin_password, c.admin_password ? "admin" : "");
        EXPECT_EQ(s.link_color, c.colours ? 0x00FF00u : 0x0000FFu);
        EXPECT_EQ(s.background_image, c.colours ? "bg.jpg" : "");
        EXPECT_EQ(s.fixed_quotation, c.colours ? "|" : "");
        EXPECT_EQ(s.fixed_row_count, c.colours ? 20 : 10);
        EXPECT_EQ(s.fixed_column_count, c.colours ? 100 : 80);
        EXPECT_EQ(s.fixed_upload_no, c.colours ? 5 : 1);
        EXPECT_EQ(s.fixed_cc_flag, c.colours);  // ON in the option bytes, OFF before the colour block
        EXPECT_EQ(s.fixed_jump_flag, c.colours);
        EXPECT_EQ(s.sent_log_kbytes, c.log ? 77 : 128);
        EXPECT_EQ(s.log_folder, c.log ? "/srv/logs" : "user-dir");
    }
}

// The marker is the scrambled pair in front of the log size. With 1 in place of 0 the size 77 and
// the folder are there but are not taken.
TEST(SettingsHeader, LogMarkerOtherThanZeroKeepsTheLogDefaults) {
    RawHeader raw;
    raw.fixed_part(kDefaultOptions).servers().version(152).counted("").counted("t").counted("");
    raw.colour_block(0).counted("").counted("").byte(0).byte(0).byte(0).byte(0);
    raw.scrambled_pair(1).scrambled_pair(77).counted("/srv/logs");
    auto read = read_header(raw.block());
    EXPECT_EQ(read->settings.sent_log_kbytes, 128);
    EXPECT_EQ(read->settings.log_folder, "user-dir");
}

// A lowercase 'v' is no version mark. The items up to the POP3 port stand before it and are taken;
// what would follow keeps its defaults, and no error is reported.
TEST(SettingsHeader, HeaderWithoutVersionMarkKeepsWhatItLacks) {
    RawHeader raw;
    raw.fixed_part(kDefaultOptions, 8888).servers().byte('v').byte(1).byte(5).byte(2).counted("x");
    auto read = read_header(raw.block());
    EXPECT_EQ(read->result, HeaderReadResult::ok);
    EXPECT_TRUE(read->hooks.messages.empty());
    EXPECT_EQ(read->settings.http_port, 8888);
    EXPECT_EQ(read->settings.pop3_server, "pop.example.jp");
    EXPECT_EQ(read->settings.top_page, "index.html");
    EXPECT_EQ(read->settings.log_folder, "user-dir");
}

// A server name may have 79 bytes. Reading ends at the bad length, so what was read before it
// stays: with a bad SMTP name its port is still 25, while with a bad POP3 name "smtp" and 2525 are
// already in place and only the POP3 port keeps its default.
TEST(SettingsHeader, ServerNameOf80BytesIsABrokenHeader) {
    for (bool smtp : {true, false}) {
        RawHeader raw;
        raw.fixed_part(kDefaultOptions);
        if (smtp) {
            raw.counted(std::string(80, 's')).pair(2525).counted("pop").pair(1100);
        } else {
            raw.counted("smtp").pair(2525).counted(std::string(80, 'p')).pair(1100);
        }
        raw.version(152).counted("").counted("top.html");
        auto read = read_header(raw.block());
        EXPECT_EQ(read->result, HeaderReadResult::broken);
        ASSERT_EQ(read->hooks.messages.size(), 1u);
        EXPECT_EQ(read->hooks.messages[0].second, "基本設定データが壊れています。再度設定してください。");
        EXPECT_EQ(read->settings.smtp_server, smtp ? "" : "smtp");
        EXPECT_EQ(read->settings.pop3_server, "");
        EXPECT_EQ(read->settings.smtp_port, smtp ? 25 : 2525);
        EXPECT_EQ(read->settings.pop3_port, 110);
        EXPECT_EQ(read->settings.top_page, "index.html");  // the rest was skipped
    }
}

// The colour block has a fixed length of 120. Another length is not stepped over like that of a
// password that is too long, but breaks the header.
TEST(SettingsHeader, ColourBlockOfAnotherLengthIsABrokenHeader) {
    RawHeader raw;
    raw.fixed_part(kDefaultOptions).servers().version(152).counted("").counted("t").counted("");
    raw.byte(119).xored(std::string(119, '\0'));
    auto read = read_header(raw.block());
    EXPECT_EQ(read->result, HeaderReadResult::broken);
    EXPECT_TRUE(read->hooks.told(kBrokenHeaderMessage));
}

TEST(SettingsHeader, ItemsRunningPastTheBlockAreABrokenHeaderNotARead) {
    // The longest key and every length byte at its most: the items would
    // end below index 0. The reader must stop at the block's edge.
    RawHeader raw(15);
    // The fixed part ends at index 761 and the next free index after the version mark is 592. The
    // reserved text takes 256 bytes from there, the top page 80, the password 40 and the colour
    // block 121, which leaves 95 as the next index.
    raw.fixed_part(kDefaultOptions).servers(std::string(79, 's'), std::string(79, 'p')).version(152);
    raw.counted(std::string(255, 'r')).counted(std::string(79, 't')).counted(std::string(39, 'a'));
    raw.colour_block(0);
    HeaderBlock block = raw.block();
    // The length stands at index 95, so even with the key bytes counted in, only 95 bytes lie
    // below it for a text of 255. It is set in a copy because the builder itself would run out of
    // the block.
    block[raw.next()] = 255;  // background_image length, with less than 255 bytes left below
    auto read = read_header(block);
    EXPECT_EQ(read->result, HeaderReadResult::broken);
    EXPECT_TRUE(read->hooks.told(kBrokenHeaderMessage));
}

// --- saving with users --------------------------------------------------------------

TEST_F(ConfigFolder, SavingTheSettingsLeavesEveryUserBlockUnchanged) {
    // The first two users are saved with a signature and a long address book, so their blocks hold
    // data that a careless save of the settings could damage. Each user adds 1600 bytes behind the
    // 800 of the header.
    auto config = fresh();
    add_user(*config, "taro").signature = "--\r\nTaro";
    add_user(*config, "hanako").address_book = std::string(1200, 'a');
    add_user(*config, "jiro");
    ASSERT_TRUE(save_user(*config, *config->users.records[0]));
    ASSERT_TRUE(save_user(*config, *config->users.records[1]));
    std::string before = file_bytes();
    ASSERT_EQ(before.size(), 800u + 3 * 1600u);

    set_unusual_settings(config->settings);
    ASSERT_TRUE(save_settings(*config));
    std::string after = file_bytes();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(800), before.substr(800));
    EXPECT_NE(after.substr(0, 800), before.substr(0, 800));
    // The new header must keep the key of the old one; the rest of the header changes with the
    // settings.
    EXPECT_EQ(after.substr(0, config->key.length), before.substr(0, config->key.length));

    RecordingHooks hooks;
    auto again = load(hooks);
    EXPECT_TRUE(hooks.messages.empty());
    EXPECT_EQ(describe(again->settings), describe(config->settings));
    ASSERT_EQ(user_count(again->users), 3u);
    EXPECT_EQ(again->users.records[1]->address_book, std::string(1200, 'a'));
}

// The key and its length stay valid here and only an item is bad, so the load reports the header,
// goes on to the users and does not write the file again. Setting the length byte to 80 makes the
// SMTP name one byte longer than allowed.
TEST_F(ConfigFolder, BrokenHeaderStillReadsTheUsersAndKeepsTheFile) {
    auto config = fresh();
    config->settings.smtp_server = "smtp";
    ASSERT_TRUE(save_settings(*config));
    add_user(*config, "taro");
    std::string bytes = file_bytes();
    bytes[775 - config->key.length] = 80;  // smtp_server's length byte
    write_file(bytes);

    RecordingHooks hooks;
    auto again = load(hooks);
    EXPECT_TRUE(hooks.told(kBrokenHeaderMessage));
    ASSERT_EQ(user_count(again->users), 1u);
    EXPECT_EQ(again->users.records[0]->pop3_user, "taro");
    EXPECT_EQ(file_bytes(), bytes);
}

TEST_F(ConfigFolder, SaveCreatesTheFileWithMode0600AndFailsWhenItCannot) {
    // begin_first_run only prepares the configuration in memory; the file appears with the first
    // save.
    auto config = std::make_unique<Configuration>();
    begin_first_run(*config, location_, environment());
    EXPECT_FALSE(file_exists(location_.settings_file));
    ASSERT_TRUE(save_settings(*config));
    EXPECT_EQ(file_bytes().size(), 800u);
    EXPECT_EQ(mode_of(location_.settings_file), 0600u);

    // A save does not create a missing folder, so this path makes it fail, and the failure has to
    // reach the caller.
    config->location.settings_file = dir_ + "/missing-folder/qavo.dat";
    EXPECT_FALSE(save_settings(*config));
}

TEST(TimeZoneBias, ComesFromTheZoneInMinutesWestOfUtc) {
    const char* saved = std::getenv("TZ");
    // The value is copied before the loop because setenv may replace the string that getenv
    // pointed to. Afterwards saved only tells a TZ that was set from one that was not.
    std::string old = saved ? saved : "";
    struct Case {
        const char* zone;
        int bias;
    } cases[] = {{"JST-9", -540}, {"UTC0", 0}, {"EST5EDT", 300}, {"IST-5:30", -330}};
    // The sign follows the TZ strings, positive to the west: EST5EDT gives 5 * 60 = 300 and
    // IST-5:30 gives -330. Daylight saving is not counted, so 300 holds on any day of the year.
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        EXPECT_EQ(local_time_zone_bias(), c.bias) << c.zone;
    }
    if (saved) {
        setenv("TZ", old.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // The C library keeps its own state of the zone. Without this call later tests in the same
    // process could still run with the last zone of the loop.
    tzset();
}

}  // namespace
}  // namespace qavo

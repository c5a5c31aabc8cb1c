/*
 * Loads and stores the settings file, a fixed-size header followed by the user blocks. A load
 * resets the Configuration, then reads the existing file or, when there is none, draws a key and
 * lets the host edit the settings. Reading takes the key from the header first, because the masked
 * items and the user blocks depend on it, and then walks the items downward in the order the
 * writer placed them. A save builds a new header and carries over the bytes behind it. The key and
 * the filler generator live in the Configuration, and a key must exist before a save can succeed.
 */
#include "config/settings_file.h"

#include <time.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "config/https_settings_file.h"
#include "config/shared_address_book.h"
#include "config/user_accounts.h"

namespace qavo {

// Reported both when the load stops and when it goes on with a damaged header.
const char* const kBrokenHeaderMessage = "基本設定データが壊れています。再度設定してください。";
const char* const kCannotConfigureMessage = "設定ができません。終了します。";
const char* const kNoMemoryMessage = "メモリの確保ができません。終了します。";

namespace {

// Header layout: L (the key length) at 794; the items start at 799 - L and
// run downward; the variable items may reach down to L + 4.
constexpr std::size_t kKeyLengthIndex = 794;
// The option bytes stand in front of all the texts and carry no count of their own, so another
// number here would move every later item.
constexpr std::size_t kOptionCount = 18;
constexpr std::uint8_t kVersionMark = 0x56;  // "V"
// Also written as the length byte of the block, and the reader refuses any other value.
constexpr std::uint8_t kColourBlockLength = 120;
constexpr std::size_t kColourWords = 30;
// Words 0 to 3 hold the four page colours and words 14 to 29 the 16 custom ones. Words 4 to 13 are
// written as 0 and ignored when read.
constexpr std::size_t kFirstCustomColourWord = 14;

std::uint8_t bit(bool value, int position) { return static_cast<std::uint8_t>(value ? 1u << position : 0u); }
bool has_bit(std::uint8_t byte, int position) { return (byte >> position) & 1u; }

// The 18 option bytes, index 0 holding option byte 1. Permissions marked
// "inverted" are stored as a set bit meaning "users may not change it".
// Option byte 9: the protection of the mail-server conversations. A file
// written with all of it off holds 0 there, as every file before it did.
constexpr int kSmtpSecurityShift = 2;
constexpr int kSmtpAuthBit = 4;
constexpr int kSmtpAuthPlaintextBit = 5;

// Bits 0 and 1 hold the POP3 mode, bits 2 and 3 the SMTP mode. POP3 over TLS, SMTP with STARTTLS
// and AUTH on give 2 + 4 + 16 = 0x16. The largest value, 0x3A, stays below the 0x80 from which
// decode_options takes a byte as damaged.
std::uint8_t encode_mail_security(const ServerSettings& s) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(s.pop3_security) |
                                     (static_cast<unsigned>(s.smtp_security) << kSmtpSecurityShift)) |
           bit(s.smtp_auth, kSmtpAuthBit) | bit(s.smtp_auth_plaintext, kSmtpAuthPlaintextBit);
}

// Two bits of a mode; the value 3, which no file holds, is taken as the
// strictest mode, so a damaged byte never turns protection off.
template <typename Mode>
Mode decode_mode(std::uint8_t byte, int shift) {
    unsigned value = (byte >> shift) & 3u;
    // The 2 is right for both enums only while each of them numbers `tls` as 2.
    return static_cast<Mode>(value == 3 ? 2 : value);
}

void decode_mail_security(std::uint8_t byte, ServerSettings& s) {
    s.pop3_security = decode_mode<Pop3Security>(byte, 0);
    s.smtp_security = decode_mode<SmtpSecurity>(byte, kSmtpSecurityShift);
    s.smtp_auth = has_bit(byte, kSmtpAuthBit);
    s.smtp_auth_plaintext = has_bit(byte, kSmtpAuthPlaintextBit);
}

// Packs the options so that decode_options can undo it bit by bit; a change to one needs the same
// change in the other. Bit 6 is the highest flag used, because a byte of 0x80 or more, other than
// the column count, is replaced when it is read.
void encode_options(const ServerSettings& s, std::uint8_t (&o)[kOptionCount]) {
    o[0] = s.fixed_poppassd ? 1 : 0;
    o[1] = s.close_browser ? 1 : 0;
    // The name permission is stored straight and the others inverted. If users may change
    // everything but the password, the byte is 1 + 16 = 0x11.
    o[2] = bit(s.may_change_name, 0) | bit(!s.may_change_upload_no, 2) | bit(!s.may_change_signature, 3) |
           bit(!s.may_change_password, 4) | bit(!s.may_change_folding, 5) | bit(!s.may_change_save_text, 6);
    o[3] = bit(s.may_change_mail_address, 0) | bit(!s.may_change_jump_flag, 2) |
           bit(!s.may_change_header_flag, 3) | bit(!s.may_change_delete_flag, 4) |
           bit(!s.may_change_cc_flag, 5) | bit(!s.may_change_bcc_flag, 6);
    // fixed_folding is stored inverted and fixed_save_text straight, so a zero byte means folding
    // on and saving off, as in a default record.
    o[4] = bit(s.may_change_pop3_user, 0) | bit(!s.fixed_folding, 5) | bit(s.fixed_save_text, 6);
    o[5] = bit(!s.fixed_jump_flag, 2) | bit(!s.fixed_delete_flag, 4) | bit(!s.fixed_cc_flag, 5) |
           bit(!s.fixed_bcc_flag, 6);
    o[6] = s.may_change_poppassd ? 1 : 0;
    o[7] = s.may_change_apop_flag ? 1 : 0;
    o[8] = encode_mail_security(s);
    o[9] = static_cast<std::uint8_t>(s.top_page_language & 3) | bit(s.fixed_apop_flag, 2) |
           bit(!s.fixed_header_flag, 3) | bit(!s.may_change_quotation, 4) | bit(!s.may_change_row_count, 5) |
           bit(!s.may_change_column_count, 6);
    o[10] = bit(s.link_color_set, 0) | bit(s.visited_color_set, 1) | bit(s.text_color_set, 2);
    o[11] = static_cast<std::uint8_t>(s.background_mode);
    o[12] = static_cast<std::uint8_t>(s.fixed_row_count);
    o[13] = static_cast<std::uint8_t>(s.fixed_column_count);
    o[14] = static_cast<std::uint8_t>(s.fixed_upload_no);
    o[15] = bit(s.remote_control, 0) | bit(s.login_by_name, 1);
    o[16] = bit(s.http_redirect, 0) | bit(s.http_off, 1);
    o[17] = bit(s.add_date_field, 0) | bit(s.add_message_id_field, 1) | bit(!s.fixed_delete_link, 2) |
            bit(s.may_change_delete_link, 3);
}

void decode_options(std::uint8_t (&o)[kOptionCount], ServerSettings& s) {
    // A byte of 0x80 or more is no value this program writes: it counts as 1
    // for the bytes whose value 1 means "everything allowed" (3, 4 and 10)
    // and as 0 elsewhere. The column count (byte 14) may legitimately be up
    // to 200 and is exempt.
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        std::size_t number = i + 1;
        if (number != 14 && o[i] >= 0x80) {
            o[i] = (number == 3 || number == 4 || number == 10) ? 1 : 0;
        }
    }
    // Language 0 is none of the known ones, so it becomes 1, Japanese. The flags in the other bits
    // keep the meaning of their zero bits.
    if (o[9] == 0) {
        o[9] = 1;
    }
    s.fixed_poppassd = o[0] != 0;
    s.close_browser = o[1] != 0;
    s.may_change_name = has_bit(o[2], 0);
    s.may_change_upload_no = !has_bit(o[2], 2);
    s.may_change_signature = !has_bit(o[2], 3);
    s.may_change_password = !has_bit(o[2], 4);
    s.may_change_folding = !has_bit(o[2], 5);
    s.may_change_save_text = !has_bit(o[2], 6);
    s.may_change_mail_address = has_bit(o[3], 0);
    s.may_change_jump_flag = !has_bit(o[3], 2);
    s.may_change_header_flag = !has_bit(o[3], 3);
    s.may_change_delete_flag = !has_bit(o[3], 4);
    s.may_change_cc_flag = !has_bit(o[3], 5);
    s.may_change_bcc_flag = !has_bit(o[3], 6);
    s.may_change_pop3_user = has_bit(o[4], 0);
    s.fixed_folding = !has_bit(o[4], 5);
    s.fixed_save_text = has_bit(o[4], 6);
    s.fixed_jump_flag = !has_bit(o[5], 2);
    s.fixed_delete_flag = !has_bit(o[5], 4);
    s.fixed_cc_flag = !has_bit(o[5], 5);
    s.fixed_bcc_flag = !has_bit(o[5], 6);
    s.may_change_poppassd = o[6] != 0;
    s.may_change_apop_flag = o[7] != 0;
    decode_mail_security(o[8], s);
    s.top_page_language = o[9] & 3;
    s.fixed_apop_flag = has_bit(o[9], 2);
    s.fixed_header_flag = !has_bit(o[9], 3);
    s.may_change_quotation = !has_bit(o[9], 4);
    s.may_change_row_count = !has_bit(o[9], 5);
    s.may_change_column_count = !has_bit(o[9], 6);
    s.link_color_set = has_bit(o[10], 0);
    s.visited_color_set = has_bit(o[10], 1);
    s.text_color_set = has_bit(o[10], 2);
    s.background_mode = o[11];
    // Numbers out of range fall back to the first-start values: 31 rows become 10, and 201 columns
    // become 80. A row count or upload number of 0x80 or more was set to 0 above and so ends at
    // its default too.
    s.fixed_row_count = (o[12] >= 1 && o[12] <= 30) ? o[12] : 10;
    s.fixed_column_count = (o[13] >= 1 && o[13] <= 200) ? o[13] : 80;
    s.fixed_upload_no = (o[14] >= 1 && o[14] <= 10) ? o[14] : 1;
    s.remote_control = has_bit(o[15], 0);
    s.login_by_name = has_bit(o[15], 1);
    s.http_redirect = has_bit(o[16], 0);
    s.http_off = has_bit(o[16], 1);
    s.add_date_field = has_bit(o[17], 0);
    s.add_message_id_field = has_bit(o[17], 1);
    s.fixed_delete_link = !has_bit(o[17], 2);
    s.may_change_delete_link = has_bit(o[17], 3);
}

void encode_colours(const ServerSettings& s, std::uint8_t (&bytes)[kColourBlockLength]) {
    // The words not named here start as 0, so the unused ones are written as zeros.
    std::uint32_t words[kColourWords] = {s.link_color, s.visited_color, s.text_color, s.background_color};
    for (std::size_t i = 0; i < s.custom_colors.size(); ++i) {
        words[kFirstCustomColourWord + i] = s.custom_colors[i];
    }
    for (std::size_t w = 0; w < kColourWords; ++w) {
        for (std::size_t b = 0; b < 4; ++b) {
            // The lowest byte goes first whatever the byte order of the machine: 0x400080 becomes
            // 80 00 40 00.
            bytes[4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        }
    }
}

void decode_colours(const char (&bytes)[kColourBlockLength], ServerSettings& s) {
    auto word = [&bytes](std::size_t w) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            // The inner cast matters where char is signed: without it a byte such as 0xFF would be
            // widened with its sign and set all higher bits of the word.
            value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[4 * w + b])) << (8 * b);
        }
        return value;
    };
    s.link_color = word(0);
    s.visited_color = word(1);
    s.text_color = word(2);
    s.background_color = word(3);
    for (std::size_t i = 0; i < s.custom_colors.size(); ++i) {
        s.custom_colors[i] = word(kFirstCustomColourWord + i);
    }
}

// The text of a counted item whose length byte `n` has been read: taken
// into `target` only when `n` is below `limit`; either way the reader moves
// past it. False when the block ends first.
template <std::size_t Capacity>
bool read_text_body(DownwardReader& r, std::uint8_t key_byte, std::size_t n, std::size_t limit,
                    FixedText<Capacity>& target) {
    // The limits count the terminating zero, so a limit of 40 admits 39 bytes. The Capacity test
    // keeps the terminator inside the target.
    if (n < limit && n < Capacity && r.has(n)) {
        r.xored(target.data(), n, key_byte);
        target.data()[n] = '\0';
        target.recount();
    } else {
        r.skip(n);  // fails when the block ends first
    }
    return r.ok();
}

// A text that is too long leaves `target` as it was and still counts as read, so callers put a
// default there first. A top page of 80 bytes, for instance, is passed over and "index.html"
// stays.
template <std::size_t Capacity>
bool read_counted(DownwardReader& r, std::uint8_t key_byte, std::size_t limit, FixedText<Capacity>& target) {
    std::size_t n = r.byte();
    return read_text_body(r, key_byte, n, limit, target);
}

// A server name, whose length byte must be below 80.
bool read_server_name(DownwardReader& r, std::uint8_t key_byte, FixedText<80>& target) {
    std::size_t n = r.byte();
    // Stricter than read_counted: a length of 80 or more makes the whole header broken instead of
    // being skipped.
    return r.ok() && n < 80 && read_text_body(r, key_byte, n, 80, target);
}

std::uint16_t read_scrambled_pair(DownwardReader& r, std::uint8_t key_byte) {
    // Two statements, because the order of two reads within one expression would not be fixed.
    // After a failed read the result is the key byte twice and not 0, so callers have to ask
    // r.ok().
    unsigned low = r.byte() ^ key_byte;
    unsigned high = r.byte() ^ key_byte;
    return static_cast<std::uint16_t>(low | (high << 8));
}

void write_scrambled_pair(DownwardWriter& w, std::uint16_t value, std::uint8_t key_byte) {
    // With key byte 0x5A the value 128 is stored as 0xDA, then 0x5A.
    w.byte(static_cast<std::uint8_t>((value & 0xFF) ^ key_byte));
    w.byte(static_cast<std::uint8_t>((value >> 8) ^ key_byte));
}

// The items behind the version digits, read as far as the header's version
// has them. False when the header turned out broken.
bool read_versioned_items(DownwardReader& r, std::uint8_t kb, int version, ServerSettings& s,
                          std::string_view user_directory) {
    // The counted text that older files leave empty: the CA file.
    s.tls_ca_file.clear();
    // Read for every version: even an empty text takes up its length byte, and leaving that unread
    // would shift all later items by one.
    if (!read_counted(r, kb, 256, s.tls_ca_file)) return false;

    s.top_page = "index.html";
    if (version >= 112 && !read_counted(r, kb, 80, s.top_page)) return false;
    s.admin_password.clear();
    if (version >= 116 && !read_counted(r, kb, 40, s.admin_password)) return false;

    // The defaults go in before the version test, so a header without a colour block, or one that
    // breaks off inside it, still yields usable colours.
    ServerSettings defaults;
    s.link_color = defaults.link_color;
    s.visited_color = defaults.visited_color;
    s.text_color = defaults.text_color;
    s.background_color = defaults.background_color;
    s.custom_colors = defaults.custom_colors;
    s.background_image.clear();
    if (version >= 135) {
        // The has() test must come before the read: a failed xored() leaves `colours` unset, and
        // decode_colours would then use it.
        if (r.byte() != kColourBlockLength || !r.has(kColourBlockLength)) {
            return false;  // this program always writes 120 colour bytes
        }
        char colours[kColourBlockLength];
        r.xored(colours, kColourBlockLength, kb);
        decode_colours(colours, s);
        // A length byte cannot exceed 255, so no text is too long for a limit of 256.
        if (!read_counted(r, kb, 256, s.background_image)) return false;
    } else {
        // Headers before the colour block knew none of these settings.
        s.fixed_row_count = 10;
        // These replace values already taken from the option bytes, which is why decode_options
        // has to run before this function.
        s.fixed_column_count = 80;
        s.fixed_upload_no = 1;
        s.fixed_jump_flag = false;
        s.fixed_delete_flag = false;
        s.fixed_cc_flag = false;
        s.fixed_bcc_flag = false;
    }
    s.fixed_quotation.clear();
    if (version >= 135 && !read_counted(r, kb, 8, s.fixed_quotation)) return false;
    // Passes over the four reserved bytes that write_settings_header puts behind the quotation.
    if (version >= 142) r.skip(4);

    s.sent_log_kbytes = 128;
    s.log_folder = user_directory;
    if (version >= 150) {
        std::uint16_t marker = read_scrambled_pair(r, kb);
        // Any other marker means that no log settings are read. The defaults set above then stay,
        // and the header still counts as good.
        if (r.ok() && marker == 0) {
            // The writer casts through the same 16-bit signed type, so the highest limit, 30000,
            // comes back unchanged.
            s.sent_log_kbytes = static_cast<std::int16_t>(read_scrambled_pair(r, kb));
            if (!read_counted(r, kb, 256, s.log_folder)) return false;
        }
    }
    return r.ok();
}

// Broken, unlike unusable, means that the key could be taken. The fields read before the break
// stay set, and read_existing_file goes on to the user blocks.
HeaderReadResult report_broken(MessageReporter& reporter) {
    reporter.report(MessageCaption::error, kBrokenHeaderMessage);
    return HeaderReadResult::broken;
}

// Puts everything back to the state before a load. The log folder is set after the settings are
// replaced, or it would be lost again. The key length is 0 afterwards, so write_settings_header
// refuses to work until a key has been read or made.
void start_load(Configuration& config, const SettingsLocation& location, const LoadEnvironment& environment) {
    config.location = location;
    config.settings = ServerSettings{};
    config.settings.time_zone_bias = environment.time_zone_bias;
    config.settings.log_folder = location.user_directory;
    config.key = SettingsKey{};
    config.filler.seed(environment.random_seed);
    config.users.records.clear();
    config.shared_book.clear();
}

// Takes one draw for each byte of the array and one more for the length, though set_key copies no
// more than the key needs. The same seed thus gives the same key, and a shorter array would change
// it. A last draw of 41 gives a length of 8 + 41 % 8 = 9.
void make_new_key(Configuration& config) {
    std::uint8_t drawn[kHeaderSize];
    for (auto& b : drawn) {
        b = config.filler.filler_byte();
    }
    set_key(config.key, drawn, config.filler.key_length());
}

int first_run(Configuration& config, HostHooks& hooks) {
    // The key comes before the hook, so the host is handed a configuration that can already be
    // saved.
    make_new_key(config);
    if (!hooks.edit_settings(config)) {
        hooks.report(MessageCaption::error, kCannotConfigureMessage);
        return -1;
    }
    save_settings(config);
    return 1;
}

// Returns 1 to go on and -1 to stop the load. The size test guards the fixed-size copy below.
int read_existing_file(Configuration& config, HostHooks& hooks) {
    std::string file;
    if (!read_whole_file(config.location.settings_file, file) || file.size() < kHeaderSize) {
        // Never taken for a first run: that would overwrite the accounts.
        hooks.report(MessageCaption::error, kBrokenHeaderMessage);
        return -1;
    }
    HeaderBlock header;
    std::memcpy(header.data(), file.data(), kHeaderSize);
    // Only a missing key stops the load here. A broken header has been reported by now, and the
    // user blocks can still be read with the key.
    if (read_settings_header(header, config.settings, config.key, config.location.user_directory, hooks) ==
        HeaderReadResult::unusable) {
        return -1;
    }
    int dropped = read_user_blocks(config, std::string_view(file).substr(kHeaderSize), hooks);
    if (dropped < 0) {
        return -1;
    }
    if (dropped > 0) {
        rewrite_users(config);  // the broken blocks go; every block stands at its user's position
    }
    return 1;
}

}  // namespace

LoadEnvironment LoadEnvironment::from_platform() {
    LoadEnvironment environment;
    environment.time_zone_bias = local_time_zone_bias();
    // The millisecond tick count. (<chrono> cannot be compiled into CP932.)
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns give 12345. The cast keeps the low 32 bits, which is enough for a
    // seed.
    environment.random_seed = static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    return environment;
}

// Builds a complete header in `block`. On false the block may be half written and must not be
// stored.
bool write_settings_header(const ServerSettings& s, const SettingsKey& key, FillerGenerator& filler,
                           HeaderBlock& block) {
    const std::size_t L = key.length;
    if (L < kMinKeyLength || L > kMaxKeyLength) {
        return false;
    }
    // Filler goes in first and the real items over it, so whatever no item covers holds
    // pseudo-random bytes. Done later, it would wipe the items out.
    for (auto& b : block) {
        b = filler.filler_byte();
    }
    for (std::size_t i = 0; i < L; ++i) {
        block[i] = key.bytes[i];
    }
    std::memset(block.data() + L, 0, 4);
    block[kKeyLengthIndex] = static_cast<std::uint8_t>(L);
    std::memset(block.data() + kKeyLengthIndex + 1, 0, 4);

    const std::uint8_t kb = key.key_byte;
    // With the longest key, 15, the items run from index 784 down to 19, which is 766 bytes.
    // Everything but the text bytes takes 169 of them, length bytes included, and the 597 left are
    // kSettingsTextRoom. A new fixed item has to lower that constant.
    DownwardWriter w(block.data(), kHeaderSize - 1 - L, L + 4);
    w.pair(s.http_port);
    w.byte(s.browser_registration ? 1 : 0);
    w.byte(s.browser_auth ? 1 : 0);
    std::uint8_t options[kOptionCount];
    encode_options(s, options);
    for (std::uint8_t o : options) {
        w.byte(o);
    }
    // Two filler bytes of 0x80 or more, which the reader skips without looking at them.
    w.byte(filler.marked_filler_byte());
    w.byte(filler.marked_filler_byte());

    w.counted(s.smtp_server, kb);
    w.pair(s.smtp_port);
    w.counted(s.pop3_server, kb);
    w.pair(s.pop3_port);
    w.byte(kVersionMark);
    // One byte for each digit, as a number and not as a character: a version of 150 would be
    // stored as 1, 5, 0.
    w.byte(static_cast<std::uint8_t>(kSettingsVersion / 100));
    w.byte(static_cast<std::uint8_t>(kSettingsVersion / 10 % 10));
    w.byte(static_cast<std::uint8_t>(kSettingsVersion % 10));
    // From here on the order must match read_versioned_items. The items carry no names, so one
    // that is added or moved on one side only makes the reader misread all that follow.
    w.counted(s.tls_ca_file, kb);
    w.counted(s.top_page, kb);
    w.counted(s.admin_password, kb);
    w.byte(kColourBlockLength);
    std::uint8_t colours[kColourBlockLength];
    encode_colours(s, colours);
    w.xored(std::string_view(reinterpret_cast<const char*>(colours), kColourBlockLength), kb);
    w.counted(s.background_image, kb);
    w.counted(s.fixed_quotation, kb);
    for (int i = 0; i < 4; ++i) {
        w.byte(0);  // reserved
    }
    // The 0 tells the reader that the log limit and the log folder follow.
    write_scrambled_pair(w, 0, kb);  // log marker
    write_scrambled_pair(w, static_cast<std::uint16_t>(static_cast<std::int16_t>(s.sent_log_kbytes)), kb);
    w.counted(s.log_folder, kb);
    // One test is enough for all the writes, because the writer stays failed after the first item
    // that did not fit.
    return w.ok();
}

HeaderReadResult read_settings_header(const HeaderBlock& block, ServerSettings& s, SettingsKey& key,
                                      std::string_view user_directory, MessageReporter& reporter) {
    // The length is stored unmasked at a fixed index because it has to be known first: it gives
    // the size of the key and also the top index of the items, 787 for a length of 12.
    const std::size_t L = block[kKeyLengthIndex];
    if (L < kMinKeyLength || L > kMaxKeyLength) {
        // Without the key neither the header nor a user block can be read.
        reporter.report(MessageCaption::error, kBrokenHeaderMessage);
        return HeaderReadResult::unusable;
    }
    set_key(key, block.data(), L);
    const std::uint8_t kb = key.key_byte;

    DownwardReader r(block.data(), kHeaderSize - 1 - L);
    s.http_port = r.pair();
    s.browser_registration = r.byte() != 0;
    s.browser_auth = r.byte() != 0;
    std::uint8_t options[kOptionCount];
    for (auto& o : options) {
        o = r.byte();
    }
    decode_options(options, s);
    r.skip(2);

    // Set before the reads, so a header that breaks at the first name leaves empty names and the
    // standard ports.
    s.smtp_server.clear();
    s.pop3_server.clear();
    s.smtp_port = 25;
    s.pop3_port = 110;
    if (!read_server_name(r, kb, s.smtp_server)) {
        return report_broken(reporter);
    }
    s.smtp_port = r.pair();
    if (!read_server_name(r, kb, s.pop3_server)) {
        return report_broken(reporter);
    }
    s.pop3_port = r.pair();

    if (r.byte() != kVersionMark) {
        // The fields behind the mark keep what the caller's record held, which after start_load is
        // the first-start values.
        return HeaderReadResult::ok;  // older than any header this program writes
    }
    // Separate statements keep the digits in file order.
    int version = 100 * r.byte();
    version += 10 * r.byte();
    version += r.byte();
    if (!read_versioned_items(r, kb, version, s, user_directory)) {
        return report_broken(reporter);
    }
    return HeaderReadResult::ok;
}

// Leaves the first-start values and a new key, enough for save_settings to work. Unlike
// load_settings it calls no hook, writes no file and leaves service_active at 0.
void begin_first_run(Configuration& config, const SettingsLocation& location, const LoadEnvironment& environment) {
    start_load(config, location, environment);
    make_new_key(config);
}

bool save_settings(Configuration& config) {
    HeaderBlock header;
    if (!write_settings_header(config.settings, config.key, config.filler, header)) {
        return false;
    }
    const std::string& path = config.location.settings_file;
    std::string file;
    // An existing file that cannot be read ends the save, since replacing it would lose the user
    // blocks behind the header.
    if (file_exists(path) && !read_whole_file(path, file)) {
        return false;
    }
    std::string bytes(reinterpret_cast<const char*>(header.data()), kHeaderSize);
    // A file no longer than a header has no user blocks to carry over.
    if (file.size() > kHeaderSize) {
        bytes.append(file, kHeaderSize, std::string::npos);
    }
    // Mode 0600 lets only the owner read and write the file. The HTTPS settings are saved only
    // after the main file was replaced, so false can also mean that the main file is already new.
    return replace_file(path, bytes, 0600) && save_https_settings(config.settings, path);
}

int load_settings(Configuration& config, const SettingsLocation& location, HostHooks& hooks,
                  const LoadEnvironment& environment) {
    start_load(config, location, environment);
    // Existence alone decides: a file that is there but cannot be read leads to an error and not
    // to a first run.
    int result = file_exists(location.settings_file) ? read_existing_file(config, hooks) : first_run(config, hooks);
    if (result < 0) {
        return -1;
    }
    // The header does not hold these settings and start_load has reset them, so they are read
    // separately after either path.
    load_https_settings(config.settings, location.settings_file);
    number_users(config.users);
    // start_load set this to 0, and it becomes 1 only when the settings and users are in place; a
    // failed load leaves it at 0.
    config.settings.service_active = 1;
    load_shared_book(config);
    return 1;
}

}  // namespace qavo

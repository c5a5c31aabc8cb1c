/*
 * Keeps one table of setting keys and uses it both to print the settings and to change them from
 * KEY=VALUE words. For a change, parse_setting_assignments() finds the key, parse_value() checks
 * the text by the key's kind, and apply_setting_assignments() later puts the values into the
 * controls of a SettingsSheet. The stored settings are not written here: that is left to the
 * caller's confirm of the sheet. Showing goes straight from ServerSettings through each key's show
 * function. Assignments point into the table, which is built once and then stays unchanged.
 */
#include "admin/settings_keys.h"

#include <cstdio>
#include <functional>

#include "platform/files.h"
#include "admin/cli_session.h"

namespace qavo {

// Selects the branch of parse_value() and with it the member of SettingValue that is filled:
// number serves both number and choice, the others have their own, and read_only fills none. A
// key's apply must read the member that its kind fills.
enum class SettingValueKind { text, flag, number, colour, colour_list, choice, read_only };

// Colours picked in the first pass, so that explicit boxes and the
// background mode given in the same command win over what a pick implies.
enum class SettingPass { picks, rest };

// One row of the table. min and max count only for the number kind and are inclusive; choices
// counts only for the choice kind. show reads the stored settings, while apply writes to a page's
// controls, so a changed value is not seen by show until the sheet has been confirmed.
struct SettingKey {
    const char* name;
    SettingValueKind kind;
    int min = 0;
    int max = 0;
    SettingPass pass = SettingPass::rest;
    std::function<std::string(const ServerSettings&)> show;
    std::function<void(const SettingValue&, SettingsSheet&)> apply;  // empty: read-only
    std::vector<std::string_view> choices = {};  // a choice's words; the value is the word's index
};

namespace {

std::string on_off(bool flag) { return flag ? "on" : "off"; }

std::string hex_colour(std::uint32_t rgb) {
    // Exactly "#", six digits and the NUL. The mask below keeps the number to six digits, so
    // nothing is cut off.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// The chooser's custom colours are kept as 0xBBGGRR.
std::uint32_t swap_red_blue(std::uint32_t colour) {
    // For 0x112233 the low byte 0x33 moves to the top, 0x22 stays and 0x11 moves to the bottom,
    // giving 0x332211. Swapping twice gives the first value back, so showing and parsing share
    // this function.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The show_ helpers take a pointer to member and return a function that reads that field from
// whatever settings it is given, so the table holds no reference to a particular ServerSettings.
template <std::size_t N>
std::function<std::string(const ServerSettings&)> show_text(FixedText<N> ServerSettings::*field) {
    return [field](const ServerSettings& s) { return to_terminal((s.*field).view()); };
}

// A folder is shown with "/" (the separator the administrator types on this
// system); the settings file keeps the text as it was stored.
template <std::size_t N>
std::function<std::string(const ServerSettings&)> show_path(FixedText<N> ServerSettings::*field) {
    return [field](const ServerSettings& s) { return to_terminal(to_os_path((s.*field).view())); };
}

std::function<std::string(const ServerSettings&)> show_flag(bool ServerSettings::*field) {
    return [field](const ServerSettings& s) { return on_off(s.*field); };
}

template <typename Number>
std::function<std::string(const ServerSettings&)> show_number(Number ServerSettings::*field) {
    return [field](const ServerSettings& s) { return std::to_string(s.*field); };
}

std::function<std::string(const ServerSettings&)> show_colour(std::uint32_t ServerSettings::*field) {
    return [field](const ServerSettings& s) { return hex_colour(s.*field); };
}

// --- the server page ---------------------------------------------------------

template <std::size_t N>
SettingKey server_text(const char* name, FixedText<N> ServerSettings::*field,
                       std::string ServerPageFields::*control) {
    // The lambda keeps only the pointer to the control; the page is fetched from the sheet when
    // the value is applied, so a page is asked for only if one of its keys is given.
    return {name, SettingValueKind::text, 0, 0, SettingPass::rest, show_text(field),
            [control](const SettingValue& v, SettingsSheet& sheet) { sheet.show_server().*control = v.text; }};
}

template <std::size_t N>
SettingKey server_path(const char* name, FixedText<N> ServerSettings::*field,
                       std::string ServerPageFields::*control) {
    // Only the showing differs from server_text(): a typed path goes into the control unchanged.
    SettingKey key = server_text(name, field, control);
    key.show = show_path(field);
    return key;
}

// A numeric field whose control is a text box, so its kind is text. parse_value() checks neither
// digits nor range for it: the typed text goes to the page as it is.
template <typename Number>
SettingKey server_number_text(const char* name, Number ServerSettings::*field,
                              std::string ServerPageFields::*control) {
    return {name, SettingValueKind::text, 0, 0, SettingPass::rest, show_number(field),
            [control](const SettingValue& v, SettingsSheet& sheet) { sheet.show_server().*control = v.text; }};
}

SettingKey server_flag(const char* name, bool ServerSettings::*field, bool ServerPageFields::*control) {
    return {name, SettingValueKind::flag, 0, 0, SettingPass::rest, show_flag(field),
            [control](const SettingValue& v, SettingsSheet& sheet) { sheet.show_server().*control = v.flag; }};
}

// A word's position is its value, both as the stored mode and as the page's item: "stls" is 1 and
// "tls" is 2. Reordering or inserting words would change what stored settings mean.
const std::vector<std::string_view> kPop3SecurityWords = {"none", "stls", "tls"};
const std::vector<std::string_view> kSmtpSecurityWords = {"none", "starttls", "tls"};

// A mode shown and set by its word; the server page holds it as an item.
template <typename Mode>
SettingKey server_choice(const char* name, Mode ServerSettings::*field, int ServerPageFields::*control,
                         const std::vector<std::string_view>& words) {
    // The show lambda holds words by reference, so the list must live as long as the table; the
    // two lists above are at namespace scope. The field's value must be a valid index into it. The
    // last initialiser copies the list for parse_value().
    return {name, SettingValueKind::choice, 0, 0, SettingPass::rest,
            [field, &words](const ServerSettings& s) { return std::string(words[static_cast<std::size_t>(s.*field)]); },
            [control](const SettingValue& v, SettingsSheet& sheet) { sheet.show_server().*control = v.number; },
            words};
}

// --- the colour page ---------------------------------------------------------

SettingKey colour_pick(const char* name, std::uint32_t ServerSettings::*field, ColourRow row) {
    // Goes through the page's own pick_colour() instead of setting the colour directly, since a
    // pick also affects other controls. That is why it belongs to the first pass.
    return {name, SettingValueKind::colour, 0, 0, SettingPass::picks, show_colour(field),
            [row](const SettingValue& v, SettingsSheet& sheet) {
                ColourPage::pick_colour(sheet.show_colour(), row, v.colour);
            }};
}

// box is the index into user_defined and must match the row of the colour: 0 link, 1 visited, 2
// text. The background has no box key; background_mode covers it.
SettingKey colour_box(const char* name, bool ServerSettings::*field, int box) {
    return {name, SettingValueKind::flag, 0, 0, SettingPass::rest, show_flag(field),
            [box](const SettingValue& v, SettingsSheet& sheet) { sheet.show_colour().user_defined[box] = v.flag; }};
}

// --- the permissions page ----------------------------------------------------

SettingKey may_change(const char* name, Permission permission) {
    // The enumerator's value is the index into the page's array, and the same Permission selects
    // the stored field through may_change_field(), so control and field stay in step.
    auto index = static_cast<std::size_t>(permission);
    return {name, SettingValueKind::flag, 0, 0, SettingPass::rest, show_flag(may_change_field(permission)),
            [index](const SettingValue& v, SettingsSheet& sheet) {
                sheet.show_permissions().may_change[index] = v.flag;
            }};
}

// The counterpart of may_change(): the same index, but into fixed_on, the value that applies to
// the flag itself.
SettingKey fixed_flag(const char* name, Permission permission) {
    auto index = static_cast<std::size_t>(permission);
    return {name, SettingValueKind::flag, 0, 0, SettingPass::rest, show_flag(fixed_flag_field(permission)),
            [index](const SettingValue& v, SettingsSheet& sheet) {
                sheet.show_permissions().fixed_on[index] = v.flag;
            }};
}

// show is passed in because the stored fields differ in type: the quotation is a text, the column
// and row counts are numbers, yet all three are edited as text.
SettingKey permissions_text(const char* name, std::function<std::string(const ServerSettings&)> show,
                            std::string PermissionsPageFields::*control) {
    return {name, SettingValueKind::text, 0, 0, SettingPass::rest, std::move(show),
            [control](const SettingValue& v, SettingsSheet& sheet) {
                sheet.show_permissions().*control = v.text;
            }};
}

SettingKey read_only(const char* name, std::function<std::string(const ServerSettings&)> show) {
    // apply is left empty, and calling an empty std::function throws. parse_value() refuses this
    // kind, so such a key never gets into an assignment.
    return {name, SettingValueKind::read_only, 0, 0, SettingPass::rest, std::move(show), {}};
}

std::vector<SettingKey> make_keys() {
    using S = ServerSettings;
    using F = ServerPageFields;
    using P = Permission;
    // The order here is the order of the printed lines. Two keys count from 1 while their controls
    // count from 0, hence the v.number - 1: top_page_language=3 selects item 2, and
    // fixed_upload_no=10 selects item 9. admin_password shows only whether one is set, never its
    // text.
    std::vector<SettingKey> keys = {
        server_number_text("http_port", &S::http_port, &F::http_port),
        server_text("smtp_server", &S::smtp_server, &F::smtp_server),
        server_number_text("smtp_port", &S::smtp_port, &F::smtp_port),
        server_text("pop3_server", &S::pop3_server, &F::pop3_server),
        server_number_text("pop3_port", &S::pop3_port, &F::pop3_port),
        server_text("top_page", &S::top_page, &F::top_page),
        {"top_page_language", SettingValueKind::number, 1, 3, SettingPass::rest, show_number(&S::top_page_language),
         [](const SettingValue& v, SettingsSheet& sheet) { sheet.show_server().language_item = v.number - 1; }},
        read_only("admin_password",
                  [](const S& s) { return std::string(s.admin_password.empty() ? "(none)" : "(set)"); }),
        server_flag("browser_registration", &S::browser_registration, &F::browser_registration),
        server_flag("browser_auth", &S::browser_auth, &F::browser_auth),
        server_flag("close_browser", &S::close_browser, &F::close_browser),
        server_flag("remote_control", &S::remote_control, &F::remote_control),
        server_flag("login_by_name", &S::login_by_name, &F::login_by_name),
        server_flag("add_date_field", &S::add_date_field, &F::add_date_field),
        server_flag("add_message_id_field", &S::add_message_id_field, &F::add_message_id_field),
        server_number_text("sent_log_kbytes", &S::sent_log_kbytes, &F::sent_log_kbytes),
        server_path("log_folder", &S::log_folder, &F::log_folder),
        server_choice("pop3_security", &S::pop3_security, &F::pop3_security_item, kPop3SecurityWords),
        server_choice("smtp_security", &S::smtp_security, &F::smtp_security_item, kSmtpSecurityWords),
        server_flag("smtp_auth", &S::smtp_auth, &F::smtp_auth),
        server_flag("smtp_auth_plaintext", &S::smtp_auth_plaintext, &F::smtp_auth_plaintext),
        server_text("tls_ca_file", &S::tls_ca_file, &F::tls_ca_file),
        server_number_text("https_port", &S::https_port, &F::https_port),
        server_text("https_certificate", &S::https_certificate, &F::https_certificate),
        server_text("https_key", &S::https_key, &F::https_key),
        server_flag("http_redirect", &S::http_redirect, &F::http_redirect),
        server_flag("http_off", &S::http_off, &F::http_off),
        colour_pick("link_color", &S::link_color, ColourRow::link),
        colour_pick("visited_color", &S::visited_color, ColourRow::visited),
        colour_pick("text_color", &S::text_color, ColourRow::text),
        colour_pick("background_color", &S::background_color, ColourRow::background),
        colour_box("link_color_set", &S::link_color_set, 0),
        colour_box("visited_color_set", &S::visited_color_set, 1),
        colour_box("text_color_set", &S::text_color_set, 2),
        {"background_mode", SettingValueKind::number, 0, 2, SettingPass::rest, show_number(&S::background_mode),
         [](const SettingValue& v, SettingsSheet& sheet) { sheet.show_colour().background_mode = v.number; }},
        {"background_image", SettingValueKind::text, 0, 0, SettingPass::picks, show_text(&S::background_image),
         [](const SettingValue& v, SettingsSheet& sheet) { ColourPage::pick_image(sheet.show_colour(), v.text); }},
        {"custom_colors", SettingValueKind::colour_list, 0, 0, SettingPass::rest,
         [](const S& s) {
             // Builds the same comma-separated form that parse_value() accepts, so a shown list
             // can be given back to settings set. Each colour is swapped to #RRGGBB order first.
             std::string text;
             for (std::uint32_t colour : s.custom_colors) {
                 if (!text.empty()) text += ',';
                 text += hex_colour(swap_red_blue(colour));
             }
             return text;
         },
         [](const SettingValue& v, SettingsSheet& sheet) { sheet.show_colour().custom_colors = v.colours; }},
        may_change("may_change_name", P::name),
        may_change("may_change_mail_address", P::mail_address),
        may_change("may_change_pop3_user", P::pop3_user),
        may_change("may_change_password", P::password),
        may_change("may_change_signature", P::signature),
        may_change("may_change_quotation", P::quotation),
        permissions_text("fixed_quotation", show_text(&S::fixed_quotation), &PermissionsPageFields::quotation),
        may_change("may_change_column_count", P::column_count),
        permissions_text("fixed_column_count", show_number(&S::fixed_column_count),
                         &PermissionsPageFields::column_count),
        may_change("may_change_row_count", P::row_count),
        permissions_text("fixed_row_count", show_number(&S::fixed_row_count), &PermissionsPageFields::row_count),
        may_change("may_change_upload_no", P::upload_no),
        {"fixed_upload_no", SettingValueKind::number, 1, 10, SettingPass::rest, show_number(&S::fixed_upload_no),
         [](const SettingValue& v, SettingsSheet& sheet) { sheet.show_permissions().upload_item = v.number - 1; }},
    };
    // Flags that have both a may_change and a fixed key. One Permission per row feeds both, so the
    // pair cannot point at different flags.
    const struct {
        const char* may;
        const char* fixed;
        Permission permission;
    } flag_rows[] = {
        {"may_change_header_flag", "fixed_header_flag", P::header_flag},
        {"may_change_delete_flag", "fixed_delete_flag", P::delete_flag},
        {"may_change_jump_flag", "fixed_jump_flag", P::jump_flag},
        {"may_change_cc_flag", "fixed_cc_flag", P::cc_flag},
        {"may_change_bcc_flag", "fixed_bcc_flag", P::bcc_flag},
        {"may_change_folding", "fixed_folding", P::folding},
        {"may_change_save_text", "fixed_save_text", P::save_text},
        {"may_change_delete_link", "fixed_delete_link", P::delete_link},
        {"may_change_apop_flag", "fixed_apop_flag", P::apop_flag},
        {"may_change_poppassd", "fixed_poppassd", P::poppassd},
    };
    for (const auto& row : flag_rows) {
        keys.push_back(may_change(row.may, row.permission));
        keys.push_back(fixed_flag(row.fixed, row.permission));
    }
    // Must stay the last key: run_settings_show_command() inserts the connection limits just
    // before the last line.
    keys.push_back(read_only("max_users", [](const S&) { return std::to_string(S::max_users); }));
    return keys;
}

// Built on the first call and const from then on. Assignments keep pointers to its elements, so
// the vector must never grow or be rebuilt. make_keys() copies the word lists above, so the first
// call must come after they are initialised.
const std::vector<SettingKey>& all_keys() {
    static const std::vector<SettingKey> keys = make_keys();
    return keys;
}

// Compares whole names with case, so "HTTP_PORT" is unknown; null means no such key.
const SettingKey* find_key(std::string_view name) {
    for (const SettingKey& key : all_keys()) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

// Takes exactly "#" and six hex digits in either case. The first pair of "#1A0000" reads as 1,
// then 1 * 16 + 10 = 26, and four more digits shift it up to 0x1A0000. On a bad digit colour is
// left partly filled, so it counts only when the result is true.
bool parse_colour(std::string_view text, std::uint32_t& colour) {
    if (text.size() != 7 || text[0] != '#') return false;
    colour = 0;
    for (char c : text.substr(1)) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        colour = colour * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Digits only: a sign, a space or an empty text is refused. The limit of six characters keeps the
// sum at 999999 or less, so int cannot overflow. Leading zeros pass, so "03" is 3. number is
// written even when the range check fails.
bool parse_number(std::string_view text, int min, int max, int& number) {
    if (text.empty() || text.size() > 6) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return number >= min && number <= max;
}

// The value as its control holds it; false with the reason printed.
bool parse_value(const SettingKey& key, std::string_view text, SettingValue& value) {
    std::string name = key.name;
    switch (key.kind) {
        case SettingValueKind::text:
            return from_terminal(text, value.text, name);
        case SettingValueKind::flag:
            if (text == "on" || text == "off") {
                value.flag = text == "on";
                return true;
            }
            print_error(name + ": the value must be on or off");
            return false;
        case SettingValueKind::number:
            if (parse_number(text, key.min, key.max, value.number)) return true;
            print_error(name + ": the value must be a number from " + std::to_string(key.min) + " to " +
                        std::to_string(key.max));
            return false;
        case SettingValueKind::colour:
            if (parse_colour(text, value.colour)) return true;
            print_error(name + ": the value must be a colour #RRGGBB");
            return false;
        case SettingValueKind::colour_list: {
            std::size_t count = 0;
            // Takes one colour per turn from the front of text. The last has no comma: substr(0,
            // npos) takes the rest, and text is emptied to show that all was used. With 15 colours
            // count stays short; with 17 the loop stops at 16 with text left over. Both fail the
            // test below, as does a malformed colour, which ends the loop early.
            while (count < value.colours.size()) {
                std::size_t comma = text.find(',');
                std::uint32_t colour = 0;
                if (!parse_colour(text.substr(0, comma), colour)) break;
                value.colours[count++] = swap_red_blue(colour);
                if (comma == std::string_view::npos) {
                    text = {};
                    break;
                }
                text.remove_prefix(comma + 1);
            }
            if (count == value.colours.size() && text.empty()) return true;
            print_error(name + ": the value must be 16 colours #RRGGBB separated by commas");
            return false;
        }
        case SettingValueKind::choice: {
            // The index of the matching word is the value: for smtp_security=starttls number
            // becomes 1. If none matches, the accepted words are joined as "none|starttls|tls" for
            // the message.
            for (std::size_t i = 0; i < key.choices.size(); ++i) {
                if (text == key.choices[i]) {
                    value.number = static_cast<int>(i);
                    return true;
                }
            }
            std::string words;
            for (std::string_view word : key.choices) {
                words += words.empty() ? "" : "|";
                words += word;
            }
            print_error(name + ": the value must be one of " + words);
            return false;
        }
        case SettingValueKind::read_only:
            break;
    }
    // Only read-only keys get here, as the other kinds return inside the switch. admin_password
    // gets its own text because it can be changed, only by another command.
    print_error(name + (name == "admin_password" ? ": set it with 'qavo admin password'"
                                                 : ": cannot be changed"));
    return false;
}

}  // namespace

// One "name = value" line per key in table order, so max_users comes last.
std::vector<std::string> settings_lines(const ServerSettings& settings) {
    std::vector<std::string> lines;
    for (const SettingKey& key : all_keys()) {
        lines.push_back(std::string(key.name) + " = " + key.show(settings));
    }
    return lines;
}

std::vector<std::string> setting_key_names() {
    std::vector<std::string> names;
    for (const SettingKey& key : all_keys()) {
        names.emplace_back(key.name);
    }
    return names;
}

// Goes on after a bad word so that one run reports every mistake. assignments then holds the good
// words only, and a caller must not apply them when the result is false. A key given twice is kept
// twice.
bool parse_setting_assignments(const std::vector<std::string>& words,
                               std::vector<SettingAssignment>& assignments) {
    bool ok = true;
    for (const std::string& word : words) {
        // Splits at the first "=", so a value may contain more of them: "top_page=a=b" sets
        // top_page to "a=b". A word without "=" gets the same message as an unknown key.
        std::size_t equals = word.find('=');
        const SettingKey* key = equals == std::string::npos ? nullptr : find_key(word.substr(0, equals));
        if (key == nullptr) {
            print_error("qavo admin: '" + word + "' is not KEY=VALUE with a known key");
            ok = false;
            continue;
        }
        SettingAssignment assignment;
        assignment.key = key;
        // equals + 1 may be the end of the word, as in "smtp_server=", and then the value is an
        // empty text.
        if (!parse_value(*key, std::string_view(word).substr(equals + 1), assignment.value)) {
            ok = false;
            continue;
        }
        assignments.push_back(std::move(assignment));
    }
    return ok;
}

// Walks the list once per pass, keeping the command's order within each. For "link_color_set=off
// link_color=#FF0000" the pick is applied first and the box is then set to off, although the words
// came the other way round. When a plain control is given twice, the later value stays.
void apply_setting_assignments(const std::vector<SettingAssignment>& assignments, SettingsSheet& sheet) {
    for (SettingPass pass : {SettingPass::picks, SettingPass::rest}) {
        for (const SettingAssignment& assignment : assignments) {
            if (assignment.key->pass == pass) {
                assignment.key->apply(assignment.value, sheet);
            }
        }
    }
}

}  // namespace qavo

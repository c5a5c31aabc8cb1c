/*
 * Opens each settings page on demand: the optional that holds a page's fields also records that
 * the page was shown. Showing it again returns the same fields with their edits, and confirm()
 * passes over the pages never opened.
 */
#include "admin/settings_sheet.h"

namespace qavo {

SettingsSheet::SettingsSheet(Configuration& config, ListenPortSwitch& ports, ServiceLookup lookup)
    : server_page_(config, ports, lookup), colour_page_(config), permissions_page_(config) {}

ServerPageFields& SettingsSheet::show_server() {
    if (!server_) server_ = server_page_.open();
    return *server_;
}

ColourPageFields& SettingsSheet::show_colour() {
    if (!colour_) colour_ = colour_page_.open();
    return *colour_;
}

PermissionsPageFields& SettingsSheet::show_permissions() {
    if (!permissions_) permissions_ = permissions_page_.open();
    return *permissions_;
}

std::vector<ConfirmResult> SettingsSheet::confirm() {
    std::vector<ConfirmResult> results;
    // Unshown pages add no entry, so positions shift: with only colour and permissions shown,
    // index 0 is the colour result.
    if (server_) results.push_back(server_page_.confirm(*server_));
    if (colour_) results.push_back(colour_page_.confirm(*colour_));
    if (permissions_) results.push_back(permissions_page_.confirm(*permissions_));
    return results;
}

}  // namespace qavo

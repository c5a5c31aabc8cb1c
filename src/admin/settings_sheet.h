// The settings sheet: the server, colour and permissions pages. A page
// opens when it is first shown; on OK every page that was shown confirms,
// in page order, each storing and saving its own fields or, when its check
// fails, nothing. A failed page does not keep the others from storing.
#pragma once

#include <optional>
#include <vector>

#include "admin/colour_page.h"
#include "admin/permissions_page.h"
#include "admin/server_page.h"

namespace qavo {

inline constexpr const char* kSettingsSheetCaption = "Qavo 基本設定";

class SettingsSheet {
public:
    SettingsSheet(Configuration& config, ListenPortSwitch& ports,
                  ServiceLookup lookup = lookup_service_port);

    // Shows a page: opens it the first time; its fields stay the page's
    // working copy until OK.
    ServerPageFields& show_server();
    ColourPageFields& show_colour();
    PermissionsPageFields& show_permissions();

    // OK: the results of the shown pages, in page order.
    std::vector<ConfirmResult> confirm();

private:
    ServerPage server_page_;
    ColourPage colour_page_;
    PermissionsPage permissions_page_;
    std::optional<ServerPageFields> server_;
    std::optional<ColourPageFields> colour_;
    std::optional<PermissionsPageFields> permissions_;
};

}  // namespace qavo

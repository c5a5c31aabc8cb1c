// The help page: an HTML file installed beside the executable
// ("help/qavo-help.html"), Japanese and English, opened in the desktop's
// browser.
#pragma once

#include <QString>

namespace qavo {

QString help_page_path();

}  // namespace qavo

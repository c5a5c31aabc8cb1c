#include "gui/help_page.h"

#include "platform/files.h"

namespace qavo {

QString help_page_path() {
    return QString::fromStdString(executable_directory()) + QStringLiteral("/help/qavo-help.html");
}

}  // namespace qavo

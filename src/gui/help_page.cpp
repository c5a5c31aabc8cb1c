#include "gui/help_page.h"

#include <QFileInfo>

#include "platform/files.h"

namespace qavo {

// Beside the program (a build or a home holding the executable), else where
// the package puts it (/usr/share/doc/qavo for /usr/bin/qavo).
QString help_page_path() {
    const QString program_folder = QString::fromStdString(executable_directory());
    const QString beside = program_folder + QStringLiteral("/help/qavo-help.html");
    const QString packaged = program_folder + QStringLiteral("/../share/doc/qavo/qavo-help.html");
    return QFileInfo::exists(beside) || !QFileInfo::exists(packaged) ? beside : QFileInfo(packaged).canonicalFilePath();
}

}  // namespace qavo

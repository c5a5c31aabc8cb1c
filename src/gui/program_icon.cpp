/*
 * Gathers five square PNG resources into one icon, from which Qt picks by size.
 */
#include "gui/program_icon.h"

namespace qavo {

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/qavo/qavo-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace qavo

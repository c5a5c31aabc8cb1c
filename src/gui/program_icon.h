// The program's icon (packaging/qavo.svg, drawn for this program, in the
// PNG sizes built into the executable).
#pragma once

#include <QIcon>

namespace qavo {

QIcon program_icon();

}  // namespace qavo

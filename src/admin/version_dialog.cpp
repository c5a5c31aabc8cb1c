/*
 * Builds the version dialog's one line from the common version text.
 */
#include "admin/version_dialog.h"

#include "common/version.h"

namespace qavo {

std::string version_dialog_line() { return std::string("Version ") + kVersionText; }

}  // namespace qavo

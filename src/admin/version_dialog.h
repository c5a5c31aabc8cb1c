// The version dialog's texts.
#pragma once

#include <string>

namespace qavo {

inline constexpr const char* kVersionDialogTitleLine = "Qavo (solvane Web mail)";
inline constexpr const char* kVersionDialogOkLabel = "ＯＫ";

// "Version %s" with the program's version text.
std::string version_dialog_line();

}  // namespace qavo

// The administrator password gate in front of the tray's commands: passes
// at once without a password; otherwise the prompt "管理者用パスワード入力"
// opens and only the exact password passes. A wrong one is told
// ("管理者用パスワードが違います。"); closing the prompt fails.
#pragma once

#include "config/configuration.h"

class QWidget;

namespace qavo {

bool administrator_password_gate(Configuration& config, QWidget* owner);

}  // namespace qavo

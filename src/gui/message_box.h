// The message boxes of the desktop: one text with an OK button, captioned
// "Qavo Error" for a failure and "Qavo" for a result.
#pragma once

#include <string_view>

#include "config/host_hooks.h"
#include "admin/dialog_message.h"

class QWidget;

namespace qavo {

void show_message(QWidget* parent, MessageCaption caption, std::string_view sjis_text);
// Nothing is shown for an empty message.
void show_message(QWidget* parent, const DialogMessage& message);

}  // namespace qavo

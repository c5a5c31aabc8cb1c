// The question before a user is deleted, "削除確認": "%s を削除します" with
// the user's name, answered はい, いいえ, 全て削除 or ｷｬﾝｾﾙ.
#pragma once

#include <string_view>

#include "admin/user_manager.h"

class QWidget;

namespace qavo {

DeleteAnswer ask_delete(QWidget* parent, std::string_view sjis_name);

}  // namespace qavo

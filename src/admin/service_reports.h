// What the service commands tell the administrator, the same from the tray
// menu and from `qavo admin service`: each runs one ServiceManager call and
// gives the report of its outcome (Shift_JIS; caption "Qavo" on success,
// "Qavo Error" on failure).
#pragma once

#include "platform/service_manager.h"
#include "admin/dialog_message.h"

namespace qavo {

extern const char* const kServiceInstalledMessage;       // "サービスに登録しました。"
extern const char* const kServiceNotInstalledMessage;    // "サービスに登録できませんでした。"
extern const char* const kServiceRemovedMessage;         // "サービスから削除しました。"
extern const char* const kServiceNotRemovedMessage;      // "サービスから削除できませんでした。"
extern const char* const kServiceStartedMessage;         // "サービスを開始しました。"
extern const char* const kServiceNotStartedMessage;      // "サービスを開始できませんでした。"
extern const char* const kServiceStoppedMessage;         // "サービスを停止しました。"
extern const char* const kServiceCannotStopMessage;      // "サービスを停止できません。\n権限のある ID ..."
extern const char* const kStartServiceQuestion;          // "この後サービスとして起動しますか？"

DialogMessage install_service(ServiceManager& manager);
DialogMessage remove_service(ServiceManager& manager);
DialogMessage start_service(ServiceManager& manager);
DialogMessage stop_service(ServiceManager& manager);

// The state as a sentence: "サービスは登録されていません。",
// "サービスは停止しています。" or "サービスは起動しています。".
const char* service_state_text(ServiceState state);

}  // namespace qavo

/*
 * Turns the outcome of a service command into the text an administrator sees. The four command
 * functions each pass the bool of a single ServiceManager call to report(), which picks between a
 * success and a failure text. service_state_text() stands apart: it maps a state already known to
 * a sentence and calls no manager.
 */
#include "admin/service_reports.h"

namespace qavo {

const char* const kServiceInstalledMessage = "サービスに登録しました。";
const char* const kServiceNotInstalledMessage = "サービスに登録できませんでした。";
const char* const kServiceRemovedMessage = "サービスから削除しました。";
const char* const kServiceNotRemovedMessage = "サービスから削除できませんでした。";
const char* const kServiceStartedMessage = "サービスを開始しました。";
const char* const kServiceNotStartedMessage = "サービスを開始できませんでした。";
const char* const kServiceStoppedMessage = "サービスを停止しました。";
const char* const kServiceCannotStopMessage =
    "サービスを停止できません。\n権限のある ID でログインしてください。";
const char* const kStartServiceQuestion = "この後サービスとして起動しますか？";

namespace {

DialogMessage report(bool done, const char* success, const char* failure) {
    return done ? DialogMessage::notice(success) : DialogMessage::failure(failure);
}

}  // namespace

DialogMessage install_service(ServiceManager& manager) {
    return report(manager.install(), kServiceInstalledMessage, kServiceNotInstalledMessage);
}

DialogMessage remove_service(ServiceManager& manager) {
    return report(manager.remove(), kServiceRemovedMessage, kServiceNotRemovedMessage);
}

DialogMessage start_service(ServiceManager& manager) {
    return report(manager.start(), kServiceStartedMessage, kServiceNotStartedMessage);
}

// Every false from stop() gives the same text, which tells the user to log in with an ID that has
// the rights; the cause itself is not looked at.
DialogMessage stop_service(ServiceManager& manager) {
    return report(manager.stop(), kServiceStoppedMessage, kServiceCannotStopMessage);
}

const char* service_state_text(ServiceState state) {
    switch (state) {
        case ServiceState::not_installed:
            return "サービスは登録されていません。";
        case ServiceState::stopped:
            return "サービスは停止しています。";
        case ServiceState::running:
            return "サービスは起動しています。";
    }
    // Reached only by a value outside the three enumerators, since each case returns.
    return "";
}

}  // namespace qavo

/*
 * Decides whether an administrator command may go on: the settings are looked at under the global
 * lock, the prompt runs without it, and the typed text is then checked under the lock again.
 */
#include "gui/password_gate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/global_lock.h"
#include "admin/admin_password.h"
#include "gui/message_box.h"
#include "gui/place_near_cursor.h"
#include "gui/qt_text.h"

namespace qavo {

namespace {

// The prompt; its result is the text typed, or nothing when it was closed.
bool ask_admin_password(QWidget* owner, std::string& entered) {
    QDialog prompt(owner);
    prompt.setObjectName("password_prompt");
    prompt.setWindowTitle(QStringLiteral("管理者用パスワード入力"));
    auto* layout = new QVBoxLayout(&prompt);
    layout->addWidget(new QLabel(QStringLiteral("パスワードを入力してください。"), &prompt));
    auto* password = new QLineEdit(&prompt);
    password->setObjectName("password");
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &prompt);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &prompt, &QDialog::accept);
    layout->addWidget(buttons);
    // Comes after the last widget is added, as placing depends on the laid-out size.
    place_near_cursor(prompt);
    password->setFocus();
    // Escape and the window's close button end here; an empty text confirmed with OK goes on to
    // the check.
    if (prompt.exec() != QDialog::Accepted) {
        return false;
    }
    entered = to_sjis(password->text());
    return true;
}

}  // namespace

bool administrator_password_gate(Configuration& config, QWidget* owner) {
    {
        GlobalLockGuard lock(global_lock());
        if (!admin_password_required(config.settings)) {
            return true;
        }
    }
    // The guard above has let go of the lock by now, so code needing it is not held up while the
    // prompt waits for the administrator.
    std::string entered;
    if (!ask_admin_password(owner, entered)) {
        return false;
    }
    DialogMessage refusal;
    {
        // The settings may have changed during the prompt, so the check reads them as they are
        // now.
        GlobalLockGuard lock(global_lock());
        refusal = check_admin_password(config.settings, entered);
    }
    show_message(owner, refusal);
    return !refusal;
}

}  // namespace qavo

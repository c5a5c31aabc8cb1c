// Drives the modal windows a test opens, as a user would: each step waits
// for a modal window it recognises (a message box, a dialog by its object
// name), looks at it and presses a button. Buttons are pressed from the
// event loop, so that a dialog that opens a further modal window does not
// block the script. Message boxes are recorded (caption and text).
#pragma once

#include <QtTest>
#include <QtWidgets>

#include <deque>
#include <functional>
#include <utility>

namespace qavo::gui_testing {

struct ShownMessage {
    QString caption;
    QString text;
};

inline void press_later(QAbstractButton* button) {
    QTimer::singleShot(0, button, [button] { button->click(); });
}

// Presses a standard button (OK, Cancel) of the window's button box.
inline void press_standard_later(QWidget* window, QDialogButtonBox::StandardButton which) {
    press_later(window->findChild<QDialogButtonBox*>()->button(which));
}

// The button of `window` whose text is `text`.
inline QAbstractButton* button_named(QWidget* window, const QString& text) {
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

class ModalScript {
public:
    using Action = std::function<void(QWidget* window)>;

    ModalScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    // A dialog of this object name: `act` fills it in and presses a button
    // (with press_later).
    ModalScript& on_dialog(const QString& object_name, Action act) {
        steps_.push_back({[object_name](QWidget* w) { return w->objectName() == object_name; }, std::move(act)});
        return *this;
    }
    // A message box: recorded, then answered with the button of this text
    // (OK when none is given).
    ModalScript& on_message(const QString& answer = QString()) {
        steps_.push_back({[](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                          [this, answer](QWidget* w) {
                              auto* box = static_cast<QMessageBox*>(w);
                              messages.push_back({box->windowTitle(), box->text()});
                              QAbstractButton* button =
                                  answer.isEmpty() ? box->button(QMessageBox::Ok) : button_named(box, answer);
                              if (button == nullptr) {
                                  button = box->buttons().value(0);
                              }
                              press_later(button);
                          }});
        return *this;
    }
    // Any other modal window of this class (a colour or file chooser).
    template <typename Window>
    ModalScript& on_window(std::function<void(Window*)> act) {
        steps_.push_back({[](QWidget* w) { return qobject_cast<Window*>(w) != nullptr; },
                          [act](QWidget* w) { act(static_cast<Window*>(w)); }});
        return *this;
    }

    bool done() const { return steps_.empty(); }
    // Waits until every step has run.
    bool wait_done(int ms = 10000) {
        return QTest::qWaitFor([this] { return done(); }, ms);
    }

    std::vector<ShownMessage> messages;

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        Action act;
    };

    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || steps_.empty() || modal == handled_) {
            return;
        }
        if (!steps_.front().matches(modal)) {
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        handled_ = modal;
        // Once the window goes away (or another is on top), a later step may
        // take the same window again.
        QObject::connect(modal, &QObject::destroyed, &timer_, [this] { handled_ = nullptr; });
        QTimer::singleShot(50, &timer_, [this] { handled_ = nullptr; });
        step.act(modal);
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QWidget* handled_ = nullptr;
};

// The PNG of a window for the test artefacts (QAVO_GUI_ARTEFACTS, or
// "gui-artefacts" in the working directory); never compared, looked at.
inline void save_screenshot(QWidget* window, const QString& name) {
    QString folder = qEnvironmentVariable("QAVO_GUI_ARTEFACTS", QStringLiteral("gui-artefacts"));
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace qavo::gui_testing

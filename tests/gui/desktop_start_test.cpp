/*
 * Runs the desktop's start sequence against a temporary home and checks what the user is told,
 * which port ends up listening and what a loopback HTTP request gets back. A test writes a
 * settings file or leaves it out, queues answers to the coming dialogs in a ModalScript, and then
 * calls start(), which wraps the shared listener_ in hooks. The answers must be queued first,
 * because the dialogs open while start() is still running. Two tests go on to change the port of a
 * running server through DesktopCommands. The server and the configuration are process-wide, so
 * cleanup() stops the one and resets the other between tests.
 */
#include <unistd.h>

#include <QtTest>
#include <QtWidgets>

#include <filesystem>

#include "platform/files.h"
#include "platform/global_lock.h"
#include "config/settings_file.h"
#include "server/server_threads.h"
#include "host/host_listener.h"
#include "host/server_host.h"
#include "host/start_sequence.h"
#include "gui/desktop_commands.h"
#include "gui/desktop_hooks.h"
#include "support/gui_home.h"
#include "support/http_probe.h"
#include "support/modal_script.h"

namespace qavo {

using gui_testing::BusyPort;
using gui_testing::free_port;
using gui_testing::get_status_line;
using gui_testing::ModalScript;

namespace {

// Types the port into the sheet's HTTP port field and presses OK.
ModalScript::Action choose_port(std::uint16_t port) {
    // The port is captured by value because the returned action runs after choose_port() has
    // returned.
    return [port](QWidget* sheet) {
        auto* field = sheet->findChild<QLineEdit*>("http_port");
        field->setText(QString::number(port));
        gui_testing::press_standard_later(sheet, QDialogButtonBox::Ok);
    };
}

ModalScript::Action cancel() {
    return [](QWidget* sheet) { gui_testing::press_standard_later(sheet, QDialogButtonBox::Cancel); };
}

// Three tests compare this text whole, line break included: two for a start on a taken port and
// one for a change to a taken port.
const QString kPortTaken = QStringLiteral("TCP/IP ポート番号が使用されています。\nポート番号を変更してください。");

}  // namespace

// The desktop's start sequence and its hooks, run in this process against
// a real home: the server it starts answers on loopback.
class DesktopStartTest : public QObject {
    Q_OBJECT

private:
    // The working directory from before the test, which cleanup() restores.
    std::filesystem::path previous_;
    std::filesystem::path home_;
    SettingsLocation location_;

    // A settings file as `admin init` would leave it, serving on `port`.
    void write_settings(std::uint16_t port) {
        // The first-run defaults are filled in before the port and the mail server are set, so the
        // two values set here are the ones that get saved.
        Configuration config;
        begin_first_run(config, location_, LoadEnvironment{-540, 3});
        config.settings.http_port = port;
        config.settings.smtp_server = "smtp.example.jp";
        QVERIFY(save_settings(config));
    }

    // The hooks last only for this call, but listener_ and the caller's lock outlive it, so a
    // server that was started is still there for the test to probe afterwards.
    StartOutcome start(InstanceLock& instance) {
        DesktopHooks hooks(listener_);
        return start_serving(location_, hooks, instance, StartPolicy{.first_run_edits_settings = true});
    }

    // Shared by the start hooks and by the DesktopCommands of the later tests, so a port change
    // made in the sheet acts on the same listener that the start opened.
    HostListener listener_;

private slots:
    // QtTest calls init() before each test function and cleanup() after it, also when the test
    // failed, so every test gets a new home.
    void init() {
        previous_ = std::filesystem::current_path();
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qavo-desktop-XXXXXX";
        home_ = ::mkdtemp(pattern);
        // Relative file names now resolve inside the temporary home and go away with it.
        std::filesystem::current_path(home_);
        location_.settings_file = (home_ / "qavo.dat").string();
        location_.user_directory = home_.string() + "\\user";
    }
    void cleanup() {
        // The server is stopped before the configuration is replaced under the global lock. The
        // inner block releases that lock before the directories are dealt with.
        shut_down();
        {
            GlobalLockGuard lock(global_lock());
            Configuration fresh;
            configuration() = std::move(fresh);
        }
        // The process leaves the home before the home is deleted, so it is not left standing in a
        // directory that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(home_);
    }

    // No settings file is written here, which is what makes this a first run. The start policy
    // then opens the sheet, and the file must exist afterwards.
    void first_run_opens_the_sheet_and_serves_on_the_chosen_port() {
        const std::uint16_t port = free_port();
        ModalScript script;
        script.on_dialog("settings_sheet", choose_port(port));
        InstanceLock instance;
        QCOMPARE(start(instance), StartOutcome::serving);
        QVERIFY(script.done());
        QVERIFY(script.messages.empty());
        QCOMPARE(listening_port(), port);
        QVERIFY(file_exists(location_.settings_file));
        // The first 12 characters are the protocol and the status code, so the wording after the
        // code does not matter.
        QCOMPARE(QString::fromStdString(get_status_line(port)).left(12), QStringLiteral("HTTP/1.0 200"));
    }

    void port_taken_tells_then_opens_the_sheet_and_serves_on_the_new_port() {
        // The object stays in scope to the end of the test, which keeps the port occupied during
        // the start.
        BusyPort taken;
        write_settings(taken.port());
        const std::uint16_t port = free_port();
        ModalScript script;
        QString focused;
        // The script expects the message first and the sheet second. The focus is read before
        // choose_port() touches the sheet, so it shows where the sheet itself put it; with no
        // focus the name stays empty and the later comparison fails.
        script.on_message().on_dialog("settings_sheet", [&](QWidget* sheet) {
            QWidget* focus = sheet->focusWidget();
            focused = focus ? focus->objectName() : QString();
            choose_port(port)(sheet);
        });
        InstanceLock instance;
        QCOMPARE(start(instance), StartOutcome::serving);
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, kPortTaken);
        QCOMPARE(focused, QStringLiteral("http_port"));
        QCOMPARE(listening_port(), port);
        QCOMPARE(QString::fromStdString(get_status_line(port)).left(12), QStringLiteral("HTTP/1.0 200"));
    }

    void port_taken_and_the_sheet_cancelled_ends_the_start() {
        BusyPort taken;
        write_settings(taken.port());
        ModalScript script;
        // Three steps in order: the port message, the cancelled sheet and the closing message that
        // ends the start.
        script.on_message().on_dialog("settings_sheet", cancel()).on_message();
        InstanceLock instance;
        QCOMPARE(start(instance), StartOutcome::failed);
        QCOMPARE(script.messages.size(), size_t(2));
        QCOMPARE(script.messages[0].text, kPortTaken);
        QCOMPARE(script.messages[1].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[1].text, QStringLiteral("設定ができません。終了します。"));
        QCOMPARE(listening_port(), std::uint16_t(0));
    }

    void a_second_start_tells_it_and_leaves_the_first_alone() {
        const std::uint16_t port = free_port();
        write_settings(port);
        std::string before;
        QVERIFY(read_whole_file(location_.settings_file, before));
        InstanceLock first;
        // The test holds the lock itself, with no server behind it. A listening port of 0
        // afterwards therefore shows that the refused start opened nothing.
        QVERIFY(first.acquire("qavo.lock"));
        ModalScript script;
        script.on_message();
        InstanceLock second;
        QCOMPARE(start(second), StartOutcome::already_running);
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].caption, QStringLiteral("Qavo Error"));
        QCOMPARE(script.messages[0].text, QStringLiteral("すでに起動されています。"));
        QCOMPARE(listening_port(), std::uint16_t(0));
        std::string after;
        QVERIFY(read_whole_file(location_.settings_file, after));
        QVERIFY(before == after);
    }

    void the_server_page_moves_the_running_server_to_a_new_port() {
        const std::uint16_t old_port = free_port();
        write_settings(old_port);
        InstanceLock instance;
        QCOMPARE(start(instance), StartOutcome::serving);
        QCOMPARE(QString::fromStdString(get_status_line(old_port)).left(12), QStringLiteral("HTTP/1.0 200"));

        const std::uint16_t new_port = free_port();
        ListedConnections connections;
        QWidget main_window;
        // It works on the live configuration and on listener_, the pair that start() has just
        // used.
        DesktopCommands commands({.config = configuration(), .ports = listener_, .connections = connections,
                                  .main_window = &main_window, .quit = [] {}});
        ModalScript script;
        script.on_dialog("settings_sheet", choose_port(new_port));
        commands.run(TrayCommand::settings);
        QVERIFY(script.wait_done());
        QVERIFY(script.messages.empty());
        QCOMPARE(listening_port(), new_port);
        QCOMPARE(QString::fromStdString(get_status_line(new_port)).left(12), QStringLiteral("HTTP/1.0 200"));
        // An empty status line means that the old port no longer answers, so the server has moved
        // and does not listen on both.
        QCOMPARE(QString::fromStdString(get_status_line(old_port)), QString());
        // Loading into a separate Configuration shows that the new port reached the file and not
        // just the memory of this process.
        Configuration saved;
        gui_testing::QuietHooks hooks;
        QCOMPARE(load_settings(saved, location_, hooks, LoadEnvironment{-540, 5}), 1);
        QCOMPARE(saved.settings.http_port, new_port);
    }

    void a_port_in_use_is_refused_and_the_server_stays() {
        const std::uint16_t old_port = free_port();
        write_settings(old_port);
        InstanceLock instance;
        QCOMPARE(start(instance), StartOutcome::serving);
        BusyPort taken;
        ListedConnections connections;
        DesktopCommands commands({.config = configuration(), .ports = listener_, .connections = connections,
                                  .quit = [] {}});
        ModalScript script;
        // The order is the reverse of a start on a taken port: the sheet is answered first and the
        // message follows from the port chosen in it.
        script.on_dialog("settings_sheet", choose_port(taken.port())).on_message();
        commands.run(TrayCommand::settings);
        QVERIFY(script.wait_done());
        QCOMPARE(script.messages.size(), size_t(1));
        QCOMPARE(script.messages[0].text, kPortTaken);
        // The refused change must leave the old port both listening and answering.
        QCOMPARE(listening_port(), old_port);
        QCOMPARE(QString::fromStdString(get_status_line(old_port)).left(12), QStringLiteral("HTTP/1.0 200"));
    }
};

}  // namespace qavo

QTEST_MAIN(qavo::DesktopStartTest)
#include "desktop_start_test.moc"

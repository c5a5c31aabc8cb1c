#include "gui/desktop_program.h"

#include <signal.h>

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/files.h"
#include "platform/systemd_service_manager.h"
#include "server/server_threads.h"
#include "host/host_listener.h"
#include "host/poppassd_exchange.h"
#include "host/server_host.h"
#include "host/control_server.h"
#include "host/start_sequence.h"
#include "gui/desktop_commands.h"
#include "gui/desktop_hooks.h"
#include "gui/guarded_service_control.h"
#include "gui/program_icon.h"
#include "gui/tray_icon.h"

namespace qavo {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

std::atomic<bool> stop_requested{false};

// SIGINT and SIGTERM end the program as the menu's exit does: one thread
// waits for them (every other thread blocks them) and asks the event loop
// to quit. A signal during the start is remembered, and the program ends
// once the start is over.
void quit_on_stop_signals() {
    sigset_t stop = block_stop_signals();
    std::thread([stop] {
        int received = 0;
        while (sigwait(&stop, &received) != 0) {
        }
        stop_requested.store(true);
        // exit() ends every event loop that runs, a message box's too.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
    }).detach();
}

// The hidden window that owns the dialogs opened from the menu.
QWidget* make_main_window() {
    auto* window = new QWidget(nullptr, Qt::Tool);
    window->setWindowTitle(QStringLiteral("Qavo"));
    return window;
}

}  // namespace

int run_desktop_program(int argc, char** argv, const SettingsLocation& location) {
    quit_on_stop_signals();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(program_icon());
    QWidget* main_window = make_main_window();

    // The desktop and the service never serve at once: a running service
    // stops for the session and comes back after it.
    SystemdServiceManager service_manager(
        service_target_for_home(working_directory(), executable_path(), configuration().settings.http_port));
    GuardedServiceControl services(service_manager);
    if (services.available()) {
        services.take_over(main_window);
    }

    HostListener listener;
    DesktopHooks hooks(listener);
    InstanceLock instance;
    if (start_serving(location, hooks, instance, StartPolicy{.first_run_edits_settings = true}) !=
        StartOutcome::serving) {
        delete main_window;
        return kExitFailed;
    }
    std::fprintf(stderr, "qavo: serving on port %u\n", static_cast<unsigned>(listening_port()));
    // 'qavo admin' from a console reaches this server too.
    ControlServer control;
    control.start();

    ListedConnections connections;
    PoppassdExchange poppassd(configuration());
    DesktopCommands commands({.config = configuration(),
                              .ports = listener,
                              .connections = connections,
                              .poppassd = &poppassd,
                              .services = services.available() ? &services : nullptr,
                              .main_window = main_window,
                              .quit = [] { QCoreApplication::quit(); }});
    TrayIcon tray(commands);
    tray.show();
    const int status = stop_requested.load() ? 0 : app.exec();
    control.stop();
    shut_down();
    if (services.available()) {
        services.hand_back(main_window);
    }
    delete main_window;
    return status == 0 ? kExitOk : kExitFailed;
}

}  // namespace qavo

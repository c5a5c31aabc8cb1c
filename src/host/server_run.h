// Serving from the console or as a service: the start sequence
// (host/start_sequence.h), then the control socket, the wait and the stop:
// signals left to the main thread, folders "temp" and "user", the home's
// single-instance lock, the settings, the listening socket, the server
// threads; then it waits for SIGINT or SIGTERM and stops in order. A
// ServingMode says what differs: where messages go, whether a port that
// cannot be opened lets the administrator choose another one, and whom to
// tell that the server serves and that it stops.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/configuration.h"
#include "config/host_hooks.h"

namespace qavo {

class ServingMode {
public:
    virtual ~ServingMode() = default;
    // Reports the data layer's messages; its settings editor is offered when
    // the port cannot be opened and may_choose_other_port() is true.
    virtual HostHooks& hooks() = 0;
    virtual bool may_choose_other_port() const = 0;
    // A line of the program's own (UTF-8) about a failed start.
    virtual void start_failed(std::string_view utf8_line) = 0;
    // The listening socket accepts on `port` and the threads run.
    virtual void serving(std::uint16_t port) = 0;
    // A stop signal arrived; the stop follows.
    virtual void stopping() = 0;
};

// Runs in the home (the working directory); `location` names its settings
// file. Returns the exit status: 0 after an orderly stop, 1 when the start
// failed.
int run_server(const SettingsLocation& location, ServingMode& mode);

}  // namespace qavo

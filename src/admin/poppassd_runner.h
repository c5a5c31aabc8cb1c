// How the user editor passes a changed password on to the POP3 server: the
// host sets up a connection for the exchange, runs the poppassd worker on it
// and waits for it to end (without holding the GlobalLock while it waits).
#pragma once

#include <memory>
#include <string_view>

#include "config/configuration.h"
#include "config/user_record.h"

namespace qavo {

class PoppassdRunner {
public:
    static constexpr int kDone = 5;           // the server took the new password
    static constexpr int kNotStarted = -1;    // no connection could be set up

    virtual ~PoppassdRunner() = default;
    // The exchange's outcome: kDone, kNotStarted, or another value when the
    // exchange failed. `user` is bound to the connection while it runs.
    virtual int change_password(UserRecord& user, std::string_view pop3_user,
                                std::string_view old_password, std::string_view new_password) = 0;
};

// How the console's commands get a runner: the host lends a maker at
// start-up (the program's only, or none where no exchange can run); it
// makes a runner that talks to the POP3 server of `config`.
using PoppassdRunnerMaker = std::unique_ptr<PoppassdRunner> (*)(const Configuration& config);
void lend_poppassd_runner_maker(PoppassdRunnerMaker maker);
// Null when none was lent.
std::unique_ptr<PoppassdRunner> make_poppassd_runner(const Configuration& config);

}  // namespace qavo

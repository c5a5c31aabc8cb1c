// The administration's poppassd exchange: a connection record of its own
// (not in the connection list) carries the POP3 user name, the old and the
// new password to the poppassd worker, which runs on the record's worker
// thread against port 106 of the POP3 server; the caller waits for it
// without holding the GlobalLock.
#pragma once

#include <memory>
#include <string_view>

#include "config/configuration.h"
#include "admin/poppassd_runner.h"

namespace qavo {

class PoppassdExchange final : public PoppassdRunner {
public:
    // The POP3 server is taken from `config` when the exchange starts.
    explicit PoppassdExchange(const Configuration& config) : config_(config) {}

    int change_password(UserRecord& user, std::string_view pop3_user, std::string_view old_password,
                        std::string_view new_password) override;

    // The maker the console's commands are lent.
    static std::unique_ptr<PoppassdRunner> make(const Configuration& config);

private:
    const Configuration& config_;
};

}  // namespace qavo

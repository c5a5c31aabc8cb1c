#include "host/console_server.h"

#include <cstdio>
#include <string>

namespace qavo {

namespace {

class ConsoleMode final : public ServingMode {
public:
    explicit ConsoleMode(HostHooks& hooks) : hooks_(hooks) {}

    HostHooks& hooks() override { return hooks_; }
    bool may_choose_other_port() const override { return true; }
    void start_failed(std::string_view utf8_line) override {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(utf8_line.size()), utf8_line.data());
    }
    void serving(std::uint16_t port) override {
        std::fprintf(stderr, "qavo: serving on port %u\n", static_cast<unsigned>(port));
    }
    void stopping() override {}

private:
    HostHooks& hooks_;
};

}  // namespace

int run_console_server(const SettingsLocation& location, HostHooks& hooks) {
    ConsoleMode mode(hooks);
    return run_server(location, mode);
}

}  // namespace qavo

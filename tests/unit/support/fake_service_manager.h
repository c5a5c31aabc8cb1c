// A service manager kept in memory, for the logic above ServiceManager:
// it records the calls by name and answers as told.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/service_manager.h"

namespace qavo {

class FakeServiceManager final : public ServiceManager {
public:
    bool has_systemd = true;
    ServiceState current = ServiceState::not_installed;
    std::set<std::string> failing;  // "install", "remove", "start", "stop"
    std::vector<std::string> calls;

    bool available() override { return has_systemd; }
    bool install() override {
        return step("install", current == ServiceState::not_installed ? ServiceState::stopped : current);
    }
    bool remove() override { return step("remove", ServiceState::not_installed); }
    bool start() override { return step("start", ServiceState::running); }
    bool stop() override { return step("stop", ServiceState::stopped); }
    ServiceState state() override {
        calls.push_back("state");
        return current;
    }

private:
    bool step(const std::string& name, ServiceState after) {
        calls.push_back(name);
        if (failing.count(name) != 0) {
            return false;
        }
        current = after;
        return true;
    }
};

}  // namespace qavo

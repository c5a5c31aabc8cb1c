#include "admin/connection_limit_words.h"

#include <string_view>

#include "admin/cli_session.h"

namespace qavo {

namespace {

bool names_a_limit(std::string_view word) {
    std::size_t equals = word.find('=');
    return equals != std::string_view::npos && find_connection_limit_key(word.substr(0, equals)) != nullptr;
}

}  // namespace

bool take_connection_limit_words(CliWords& words, ConnectionLimits& limits, bool& taken) {
    taken = false;
    bool all_read = true;
    CliWords rest;
    for (std::string& word : words) {
        if (!names_a_limit(word)) {
            rest.push_back(std::move(word));
            continue;
        }
        taken = true;
        std::string error;
        if (!parse_connection_limits(word, limits, error)) {
            print_error(error);
            all_read = false;
        }
    }
    words = std::move(rest);
    return all_read;
}

std::vector<std::string> connection_limit_lines(const ConnectionLimits& limits) {
    std::vector<std::string> lines;
    for (const ConnectionLimitKey& key : connection_limit_keys()) {
        lines.push_back(std::string(key.name) + " = " + std::to_string(limits.*(key.field)));
    }
    return lines;
}

bool load_connection_limits_or_say(ConnectionLimits& limits) {
    std::string error;
    if (!load_connection_limits(limits, error)) {
        print_error("qavo admin: " + error);
        return false;
    }
    return true;
}

bool save_connection_limits_or_say(const ConnectionLimits& limits) {
    if (!save_connection_limits(limits)) {
        print_error(std::string("qavo admin: ") + kConnectionLimitsFile + " could not be written");
        return false;
    }
    // On the running server (through its control socket) the new limits
    // hold from the next connection; in a command of its own this is the
    // command's own copy and changes nothing else.
    apply_connection_limits(limits);
    return true;
}

}  // namespace qavo

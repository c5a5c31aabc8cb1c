// The connection limits on the administration command line: the words
// "KEY=VALUE" of `qavo admin init` and `settings set` that name a limit
// (config/connection_limits.h), and the lines `settings show` prints.
#pragma once

#include <string>
#include <vector>

#include "config/connection_limits.h"
#include "admin/cli_commands.h"

namespace qavo {

// Takes the words that name a limit out of `words` and puts their values
// into `limits`; `taken` tells whether there was one. A bad value is
// printed to stderr and makes the result false.
bool take_connection_limit_words(CliWords& words, ConnectionLimits& limits, bool& taken);

// "key = value" for every limit.
std::vector<std::string> connection_limit_lines(const ConnectionLimits& limits);

// The home's limits file read or written; a failure is printed.
bool load_connection_limits_or_say(ConnectionLimits& limits);
bool save_connection_limits_or_say(const ConnectionLimits& limits);

}  // namespace qavo

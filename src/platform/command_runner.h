// Runs a system tool (systemctl, useradd ...) found on PATH, without a
// shell: every argument reaches the tool as it is, so no path or name can
// turn into a command. Its standard input is /dev/null, its standard
// output is dropped (the tools' messages for the administrator come on
// stderr, which it shares with this process).
#pragma once

#include <string>
#include <vector>

namespace qavo {

// The tool's exit status; -1 when it could not be started or did not end
// normally.
int run_command(const std::vector<std::string>& argv);

}  // namespace qavo

// The administrator's end of live administration: `qavo admin` sends its
// command to the server that runs in the home (it holds qavo.lock and
// listens on qavo.control) and waits for the command's exit status. A
// server that runs as root or as the same user gets this process's own
// stdin, stdout and stderr; one of another user gets pipes that this
// process relays (host/stream_relay.h). Output, questions and exit status
// are those of the same command run on the files.
#pragma once

#include <string>
#include <vector>

namespace qavo {

// Commands carried out by a running server; `init` and `service` always
// run where they are typed (the first needs no server, the second runs the
// system's tools as the administrator).
bool is_live_command(const std::vector<std::string>& words);

// True when a running server took the command; `status` is then its exit
// status (1 when the server refused the sender). False when no server
// listens in the home: the command runs on the files.
bool send_to_running_server(const std::vector<std::string>& words, int& status);

}  // namespace qavo

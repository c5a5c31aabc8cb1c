// `qavo [--home DIR] admin ...`: the administration of a home from the
// console, for a server without a desktop. It runs with the home as its
// working directory, on the files; a running server carries out the same
// commands on its live configuration (host/control_server.h).
#pragma once

namespace qavo {

// `argc`/`argv` are the words after "admin". Returns the exit status:
// 0 done, 1 a check failed (or a file could not be written), 2 wrong usage.
int run_admin_cli(int argc, char** argv);

}  // namespace qavo

// The remote control page under "/remote/": a command form, and the result
// of a posted command ("suspend" or "resume" with the administrator's
// password).
#pragma once

namespace qavo {

struct Connection;

// GET: the whole response with the command form.
void write_remote_control_form(Connection& connection);

// POST: checks the posted command (field "a") and password (field "b"),
// switches the service state and writes the whole result response.
void write_remote_control_result(Connection& connection);

}  // namespace qavo

// Assembles a mail server's replies into lines in the connection's received
// line, and hands each complete line on. Shared by the POP3, SMTP and
// poppassd conversations.
//
// A line feed ends a line; carriage returns and NUL bytes are dropped. The
// received line holds at most 4095 bytes: a longer line is handed on in
// pieces, flagged on the connection (line_goes_on: more of the line
// follows; line_is_rest: the piece continues the line before), so that the
// takers join them again. The handler may keep the last bytes of a full
// piece back for the next one (a character or an escape it must not cut);
// nothing of the line is lost.
#pragma once

#include <cstddef>

namespace qavo {

struct Connection;

// Takes the lines. The line is in connection.line, NUL-terminated, with its
// length in connection.line_length, without its line end.
class ServerLineHandler {
public:
    virtual ~ServerLineHandler() = default;
    // Returns false when the conversation is over: the rest of the received
    // bytes is then ignored.
    virtual bool take_line(Connection& connection) = 0;
    // How many bytes at the end of the full line in connection.line are to
    // start the next piece instead (fewer than the line holds).
    virtual std::size_t held_for_next_piece(const Connection&) const { return 0; }
};

enum class ServerRead {
    idle,     // nothing arrived within the wait
    read,     // bytes were taken (maybe no complete line yet)
    stopped,  // the handler ended the conversation
    failed,   // the server closed the connection, or the socket failed
};

// Takes `length` received bytes into the line being assembled; complete
// lines go to `handler`; after each the line is empty again and the time of
// last activity is now. False when the handler stopped (the bytes after
// that line are not taken). `taken`, when given, counts the lines handed on.
bool assemble_server_lines(Connection& connection, const char* bytes, std::size_t length,
                           ServerLineHandler& handler, std::size_t* taken = nullptr);

// One pass over the mail socket: waits at most `wait_ms` for bytes (the
// wait ends as soon as some arrive), receives what is there (at most 4096
// bytes) and assembles it.
ServerRead read_server_lines(Connection& connection, int wait_ms, ServerLineHandler& handler);

}  // namespace qavo

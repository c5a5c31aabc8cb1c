// The connection's socket to a mail server (POP3, SMTP, poppassd), as the
// worker threads use it: connect, send a command, end the conversation.
// Receiving is the line reader's (mail_server_line_reader.h).
#pragma once

#include <string_view>

#include "platform/tls_channel.h"

namespace qavo {

struct Connection;

// True when the response has been ended from outside (the request state is
// finished or released: the 30-second rule or the idle rule): a worker then
// stops without writing anything more.
bool response_ended(const Connection& connection);

// Begins connecting the mail socket to the server address without waiting
// for it, so that the handshake and the server's greeting are under way
// while the worker thread starts. Whatever it meets is left to
// connect_mail_server, which sees the same outcome.
void begin_mail_connect(Connection& connection);

// Connects the mail socket to the server address, or ends a connect that
// begin_mail_connect began. The wait for the server looks at the request
// state at least every 10 ms and gives up when the response has been
// ended. False when the connection could not be made.
bool connect_mail_server(Connection& connection);

// Sets up TLS over the connected mail socket (the peer checked against
// `ca_file`, or the system's CA store when it is empty, and against
// `server_name`); from then on sends and the line reader go through it.
// The result says why it failed; the conversation must then end, never go
// on in plain text.
TlsResult start_mail_tls(Connection& connection, std::string_view server_name, std::string_view ca_file);

// True once TLS is up on the mail socket.
bool mail_link_encrypted(const Connection& connection);

// Sends the whole text; false when the socket failed.
bool send_to_mail_server(Connection& connection, std::string_view text);

// Ends the conversation: the server sees the connection close. The
// descriptor itself is released with the record (another thread may still
// shut it down), so the mail socket field keeps its value.
void end_mail_connection(Connection& connection);

}  // namespace qavo

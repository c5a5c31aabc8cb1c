// Joining a message that its sender split into several mails
// (message/partial, each part naming its number, the total and a common
// id). The page shows part 1; at the end of its body the POP3 session looks
// for part 2 by probing the headers of the mailbox's messages ("TOP n 0")
// from message 1 up, skipping the one shown, fetches it with RETR when its
// number and id fit, and continues the enclosed message with its body; then
// part 3, and so on up to the last. A part that cannot be found ends the
// page with the note that not all parts are on the server.
//
// Split-message states (the connection's split state):
//   0 none; 1 the message shown is part 1 (its headers are being read);
//   2 the enclosed message or one of its parts is being read, more follow;
//   3 probing for the next part; 4 and 5 a probed message is the next part
//   (5: the last); 6 the last part is being read.
// The connection's part number is the number of the part read last (part
// 1 until the search for part 2 begins, then the number looked for).
#pragma once

#include <cstdint>
#include <string_view>

namespace qavo {

struct Connection;
class Pop3Session;

namespace split_state {
inline constexpr std::int16_t none = 0;
inline constexpr std::int16_t first_part = 1;
inline constexpr std::int16_t reading = 2;
inline constexpr std::int16_t searching = 3;
inline constexpr std::int16_t found = 4;
inline constexpr std::int16_t found_last = 5;
inline constexpr std::int16_t reading_last = 6;
}  // namespace split_state

// The parameters of a message/partial type (the text after its subtype).
// With no search under way they are the message's own: number, total and id
// are kept, and part 1 starts the split state. While probing they decide
// whether the probed message is the part looked for; a part after the first
// continues in base64 (the transfer decoding until the next boundary).
void take_partial_parameters(Connection& connection, std::string_view parameters);

// The probed message's Content-Type: only a message/partial can be the
// part looked for.
void take_probed_content_type(Connection& connection, std::string_view content_type);

// True from the end of part 1's headers on: a "-ERR" then means that a part
// is missing.
bool split_search_under_way(const Connection& connection);

// The message shown is part 2 or later, opened on its own.
bool is_later_part_shown_alone(const Connection& connection);

// The header section of part 1 has been read and written: its body begins
// with the header section of the enclosed message, gathered like the
// message's own headers.
bool begin_enclosed_message(Pop3Session& session);

// The header section that ends now belongs to a fetched part, not to the
// message the page shows.
bool reading_fetched_part_headers(const Connection& connection);

// The end of a body while more parts are to come: the search for the next
// part begins. False when no search is to be made.
bool continue_split_search(Pop3Session& session);

// The end of a probed message's header section (the "." of its TOP reply):
// fetch it when it is the part looked for, else probe the next message.
void end_probe(Pop3Session& session);

}  // namespace qavo

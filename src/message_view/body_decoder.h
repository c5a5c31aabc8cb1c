// The transfer decoding of a message's body lines as they arrive: base64
// (with an incomplete group carried to the next line), quoted-printable,
// EUC-JP text turned into Shift_JIS, or none. POP3 dot-stuffing has been
// undone by the session before a line comes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

struct Connection;

// Values of the connection's transfer decoding.
inline constexpr std::int16_t kDecodingNone = 0;
inline constexpr std::int16_t kDecodingBase64 = 1;
inline constexpr std::int16_t kDecodingQuotedPrintable = 2;
inline constexpr std::int16_t kDecodingEucJp = 3;

// Room a decoded line may need (a line, the carry and a line end).
inline constexpr std::size_t kDecodedLineCapacity = 4096 + 300 + 8;

// True for base64 and quoted-printable: the decoded text has line ends of
// its own where the mail had them.
bool decodes_to_own_line_ends(std::int16_t decoding);

// Decodes one body line by the connection's transfer decoding into
// `target` (kDecodedLineCapacity bytes) and returns the length (a NUL
// follows):
//  - base64: the characters of the alphabet are decoded in whole groups of
//    four. A line whose length is no multiple of four is held in the carry
//    until the next line comes (nothing is produced), when it fits there;
//    the remainder of a longer one, and of a held line and its follower,
//    is carried instead, so no group is ever cut;
//  - quoted-printable: "=XX" escapes and soft line breaks; a line that
//    gives nothing gives CR LF;
//  - EUC-JP: the line in Shift_JIS, then CR LF when `line_end`;
//  - none: the line, then CR LF when `line_end`.
// A piece of a longer line (connection.line_goes_on) is decoded the same
// way but ends in nothing: its line goes on in the next piece.
std::size_t decode_body_line(Connection& connection, std::string_view line, bool line_end,
                             char* target);

// How many bytes at the end of a full piece of a body line must wait for
// the next piece, so that the decoding never sees a quoted-printable escape
// or an EUC-JP character cut in two (base64 groups wait in the carry; the
// page and the text file join Shift_JIS and ISO-2022-JP text that a piece
// cut themselves).
std::size_t held_for_next_piece(const Connection& connection, std::string_view piece);

// What is left in the base64 carry at the end of a part, decoded into
// `target` (kDecodedLineCapacity bytes, as for decode_body_line) with a NUL
// after it; the carry is empty afterwards. The carry may hold a whole short
// line whose characters are no multiple of four (up to 299 of them, so up
// to 224 bytes), not only the one or two bytes of an unpadded last group.
std::size_t drain_base64_carry(Connection& connection, char* target);

}  // namespace qavo

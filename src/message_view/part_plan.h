// What each part of a message being shown is, and where its lines go:
// plain text to the page, an HTML part into a part file that is shown
// through the sanitiser when the part ends, pictures and other files into
// part files that the browser fetches by their links.
//
// There is no tree of parts: the boundaries of every nesting level go into
// one table of the connection (at most ten), every body line is tested
// against all of them, and the kind of a part replaces the kind of the part
// before it. A part without a Content-Type keeps the kind before it.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

struct Connection;

inline constexpr int kBoundaryCapacity = 10;

// What a part needs once its kind is known.
struct PartPlan {
    bool leave_preformatted = false;  // an HTML part: the page leaves "<pre>"
    bool open_file = false;           // the part is written into a part file
    bool image = false;               // a picture: shown inline (unless a bitmap)
};

// Sets the connection's MIME kind (mime/mime_kind.h) from a Content-Type
// value, read when the header section of the message (`message_level`:
// also that of the message enclosed in a split message) or of one of its
// parts has ended: takes the part's name into the current attachment slot,
// notes a multipart boundary, reads the parameters of a split message, and
// makes text in EUC-JP decode as EUC-JP. Returns what start_part is to do.
// The message itself gets a part file too when it is a picture or another
// non-text type, unless it is one part of a split message.
PartPlan dispatch_content_type(Connection& connection, std::string_view content_type,
                               bool message_level);

// Carries out a plan: leaves preformatted text for HTML, opens the part
// file of the current slot and shows the picture or the link of a file
// that has no Content-ID (an HTML part refers to those). The text-file
// download gets neither HTML nor part files.
void start_part(Connection& connection, const PartPlan& plan);

// The boundary test for a body line before it is decoded: the length of the
// known boundary that `line` is a delimiter of ("--" and the boundary),
// or 0 when it is an ordinary line.
std::size_t match_boundary(const Connection& connection, std::string_view line);

// A delimiter line was found (`boundary_length` from match_boundary): the
// part before it ends (end_part), the next part's header lines are
// gathered, and the part-start flag says whether that part is set off by a
// separator (not after the closing delimiter, not for the first part of a
// multipart, not in the text file).
void begin_next_part(Connection& connection, std::string_view line, std::size_t boundary_length);

// Ends the current part: a piece of mail text on the page is settled, the
// part file is closed and its slot's in-use flag cleared; an HTML part is
// shown now (its file is then deleted and its slot used again), any other
// file keeps its slot (the slot counter moves on).
void end_part(Connection& connection);

// The decoded bytes of a body line for the part file of the current part
// (HTML, picture, other file); `line_was_empty`: the received line was
// empty (an HTML part drops those). Without a part file nothing happens.
void write_to_part(Connection& connection, const char* bytes, std::size_t length,
                   bool line_was_empty);

}  // namespace qavo

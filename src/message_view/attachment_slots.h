// The user's attachment slots: the files taken out of the message being
// shown. Each slot holds a file name (from the part's name parameter), the
// part's Content-ID and an in-use flag that is set while the file is being
// written (a download waits for it). The slot counter names the slot the
// next part file takes. The files live in "temp\\<POP3 user name>\\<name>".
//
// The browser fetches a file through "/mail/~<POP3 user name>/<name>" with
// the connection's link suffix, so a download needs the same login as the
// page that shows the link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/user_record.h"

namespace qavo {

struct Connection;

inline constexpr std::size_t kSlotNameCapacity = 260;

// A file name taken from a mail made fit to name a file of the user's
// folder: only its last path element is kept (after the last "/", "\\" or
// ":"; a double-byte character's trail byte is no separator), control bytes
// are dropped, every other byte that is no CP932 character (a lone lead
// byte, 0x80, 0xA0, 0xFD-0xFF, a pair CP932 does not define) becomes "_", and
// an empty name, "." or ".." becomes "noname<slot>.dat".
void make_safe_file_name(char* name, std::size_t capacity, int slot);

// True while fewer than ten slots are used.
bool attachment_slot_free(const UserRecord& user);

// "temp\\<POP3 user name>\\<file name of the slot>".
std::string attachment_file_path(const UserRecord& user, int slot);

// Opens the part file of the current slot for writing (the user's folder is
// made when missing, an existing file of that name is replaced) and sets the
// slot's in-use flag. When the name cannot be opened the letters a to z are
// tried before its extension ("photoa.jpg" ...), each tried name kept in the
// slot. True when a file is open (in the connection's open file).
bool open_part_file(Connection& connection);

// What the page shows for a part file just opened, unless the part has a
// Content-ID (an HTML part shows it) or the page is the text file: an
// image inline, any other file as a link.
void write_part_reference(Connection& connection, bool image);

// Appends bytes to the open part file (they are written in pieces of up to
// 32 KB); nothing without one. A write that fails (a full disk) removes
// the file, so its link finds none, and puts the error text on the page.
void write_part_file(Connection& connection, const char* bytes, std::size_t length);

// Writes what waits, closes the open part file and clears its slot's
// in-use flag. False when no file was open (or it could not be written
// whole and is gone).
bool close_part_file(Connection& connection);

// Appends `text` to `target` as one element of a URL path written into an
// attribute: ASCII bytes that would end the element, start a query or a
// fragment, or leave the attribute ('"', '#', '%', '&', '\'', '<', '>',
// '?', '\\', blanks and control bytes) and every byte above ASCII become
// "%XX", so the browser sends the stored bytes back whatever its charset.
void append_link_path(std::string& target, std::string_view text);

}  // namespace qavo

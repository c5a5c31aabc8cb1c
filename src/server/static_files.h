// Static files of the html folder and the configured background picture.
#pragma once

#include <string_view>

#include "common/fixed_text.h"

namespace qavo {

struct Connection;

// Capacity of the request file path (the name a file was opened under).
inline constexpr std::size_t kRequestPathCapacity = 300;

// Looks up `request` (the request text after its leading "/", which may still
// end in " HTTP/1.0") in the html folder: "/" becomes "\\", the text ends
// where " HTTP/" begins; a folder name gets "index.html"; otherwise the name
// itself, then NAME\index.html, then NAME\index.htm are tried. A name that
// would leave the html folder ("..", ":", a leading "\\") is never opened.
// Returns an open descriptor of a regular file, or -1; `tried` keeps the name
// tried last.
int open_static_file(std::string_view request, FixedText<kRequestPathCapacity>& tried);

// Opens the configured background picture for "/back/..." requests,
// whatever follows "/back/"; `path` receives the configured path. -1 when it
// cannot be opened.
int open_background_image(FixedText<kRequestPathCapacity>& path);

// "Content-Type: ...\r\n" chosen by the extension of `path`.
std::string_view static_content_type_line(std::string_view path);

// Sends the header lines of a static file (status, date, content type,
// last-write time, length) for a connection whose file is open, then sets
// the request state: a GET goes on to sending the content (the page thread
// sends it in 4096-byte pieces), a HEAD is finished.
void send_static_file_headers(Connection& connection);

}  // namespace qavo

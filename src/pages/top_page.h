// The top page with its login sections (Japanese and/or English, as the
// settings ask), or the plain entry link when the browser's own
// authentication dialog is used.
#pragma once

namespace qavo {

struct Connection;

// The whole response: status line, headers and page.
void write_top_page(Connection& connection);

}  // namespace qavo

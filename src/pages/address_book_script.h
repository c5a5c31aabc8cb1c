// The script of the address-book page for browsers that run scripts: the
// whole book is one select list that these functions edit in the browser,
// and the edited list goes back to the server in one hidden field.
//
//   iup() / idown()  move the selected entry up or down
//   iedit()          the selected entry into the two fields for editing
//                    (the button then reads "back"), or back into the list
//   iback()          ends an edit
//   isort(f)         sorts by name (f != 1) or by address (f == 1)
//   iplus()          on submit: the entries, joined by commas, into "message"
//   ireset()         on reset: the list as the page wrote it
//   idelete(p)       deletes the selected entry
//   iadd(p)          the two fields as a new entry at p (-1: the end)
//
// An empty list shows one placeholder of 40 dashes, which is no entry.
#pragma once

#include <string_view>

namespace qavo {

struct Connection;

// The placeholder option of an empty list.
inline constexpr std::string_view kEmptyBookPlaceholder = "----------------------------------------";

void write_address_book_script(Connection& connection);

}  // namespace qavo

// The URL router: from the text after the method of a GET, HEAD or POST line
// (for example "/mail/0003.html?user=NAME?check=N HTTP/1.0") it takes the
// login elements of the query, lets the login check run, and sets the page
// code with the numbers and texts the chosen page needs. It writes nothing
// to the browser.
//
//   page code                        paths
//   -1 not found                     anything not below
//    0 top page                      "/" + the top page name; "/" alone when that is "index.html"
//    1 registration                  /mail/new/...
//    2 user settings                 /mail/setup/...
//    3 mail list, message, delete    /mail, /mail/, /mail/index.html?..., /mail/NNNN.html
//    4 write mail                    /mail/write/...
//    6 finish (log out)              /mail/logout/, /mail/logout/index.html
//    8 address book                  /mail/book/...
//    9 sent mail                     /mail/sent/...
//   10 attachment download           /mail/~NAME/FILE
//   11 static file                   /back/..., /mail/logout/FILE, files of the html folder
//   20 remote control                /remote/... when allowed
//   30 one message as a text file    /mail/NNNN.txt
#pragma once

namespace qavo {

struct Connection;

// Routes `text` (changed in place: it is cut at the first "?user=").
void route_request(Connection& connection, char* text);

}  // namespace qavo

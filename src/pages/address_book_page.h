// The address-book page: the user's personal address book, edited in the
// browser. Browsers that run scripts (version 3 or later) get the script
// form, one select list edited by the page's own functions and posted back
// whole; older browsers get the plain form, a pair of fields and a delete
// box per entry and one empty pair for a new entry. The message view's
// link that adds a sender comes here too: the sender is added at once.
#pragma once

namespace qavo {

struct Connection;

// A GET: status, head and page; a sender named by the request is added.
void write_address_book_page(Connection& connection);

// A POST: the posted book replaces the stored one (or, when the plain form
// posted an entry that failed its check, the error and the page with the
// stored book unchanged).
void take_posted_address_book(Connection& connection);

}  // namespace qavo

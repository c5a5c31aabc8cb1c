// Address-book texts as the shared book's reader and the address-book page
// cut them into entries, and a message's From text as the page adds its
// sender. A line feed splits the input into the book and the From text.
// Checked: entries keep to their sizes, and a sender that was added leaves
// a book that holds an entry.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/shared_address_book.h"
#include "pages/address_book_entries.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    std::string_view text = input_text(data, size);
    for (const AddressEntry& entry : read_address_entries(text)) {
        require(entry.name.size() < 260 && entry.address.size() < 260);
    }
    std::size_t split = text.find('\n');
    std::string book(without_trailing_line_breaks(text.substr(0, split)));
    std::string_view from = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    for (std::string_view entry : address_book_entries(book)) {
        require(!entry.empty());
        split_book_entry(entry);
    }
    sender_name(from);
    holds_entry(book);
    book_list_rows(static_cast<unsigned>(size), book, 8);
    if (add_sender(book, from)) {
        require(holds_entry(book));
    }
    return 0;
}

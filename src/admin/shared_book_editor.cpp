/*
 * Edits a private copy of the shared address book: open() reads it under the global lock, the list
 * operations change only that copy, and save() hands over the whole list. Rows are addressed by
 * index and checked before use, so the no-selection value -1 changes nothing. After a sort or a
 * removal an index may mean another entry; the two moves return the new one.
 */
#include "admin/shared_book_editor.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/global_lock.h"
#include "mime/mail_address.h"
#include "admin/row_order.h"

namespace qavo {

namespace {

const char* const kEnterAddressMessage = "メールアドレスを入力してください";
const char* const kBookNameTooLongMessage = "名前が長すぎます。";

constexpr std::size_t kSortedBytes = 39;

}  // namespace

SharedBookEditor::SharedBookEditor(Configuration& config) : config_(config) {}

void SharedBookEditor::open() {
    GlobalLockGuard lock(global_lock());
    entries_ = read_address_entries(config_.shared_book);
}

SharedBookButtons SharedBookEditor::buttons(int selected, std::string_view address_field) const {
    SharedBookButtons buttons;
    bool chosen = valid(selected);
    buttons.up = chosen && selected > 0;
    buttons.down = chosen && static_cast<std::size_t>(selected) + 1 < entries_.size();
    buttons.remove = chosen;
    buttons.add = !address_field.empty();
    return buttons;
}

DialogMessage SharedBookEditor::add(std::string_view name, std::string_view address) {
    // The address part "<%s>" must fit the entry's text as well.
    std::string typed(address);
    // Two bytes of the limit go to the angle brackets: of 259, the address itself may take 257. A
    // longer one gets the same message as an empty one.
    if (typed.empty() || typed.size() > kBookFieldLimit - 2 || !is_acceptable_address(typed.c_str())) {
        return DialogMessage::failure(kEnterAddressMessage);
    }
    if (name.size() > kBookFieldLimit) {
        return DialogMessage::failure(kBookNameTooLongMessage);
    }
    AddressEntry entry;
    entry.name = name;
    entry.address = "<" + typed + ">";
    entries_.push_back(entry);
    return {};
}

int SharedBookEditor::move_up(int selected) {
    if (!valid(selected) || selected == 0) {
        return selected;
    }
    std::swap(entries_[selected], entries_[selected - 1]);
    return selected - 1;
}

int SharedBookEditor::move_down(int selected) {
    // The last entry has no neighbour below: of three entries, index 2 comes back unchanged.
    if (!valid(selected) || !valid(selected + 1)) {
        return selected;
    }
    std::swap(entries_[selected], entries_[selected + 1]);
    return selected + 1;
}

void SharedBookEditor::remove(int selected) {
    if (valid(selected)) {
        entries_.erase(entries_.begin() + selected);
    }
}

void SharedBookEditor::sort_by(BookColumn column) {
    // Stable, so entries that compare equal keep their order: sorting by name and then by address
    // leaves equal addresses in name order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [column](const AddressEntry& a, const AddressEntry& b) {
                         return column == BookColumn::name
                                    ? column_text_less(a.name, b.name, kSortedBytes)
                                    : column_text_less(a.address, b.address, kSortedBytes);
                     });
}

bool SharedBookEditor::save() { return save_shared_book(config_, entries_); }

}  // namespace qavo

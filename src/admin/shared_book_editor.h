// The shared address book editor: a working copy of the entries (name and
// address part in angle brackets) that the administrator adds to, reorders,
// sorts and deletes from; OK saves the whole list as the shared address
// book, cancel leaves it as it was.
#pragma once

#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/shared_address_book.h"
#include "admin/dialog_message.h"

namespace qavo {

inline constexpr const char* kSharedBookEditorCaption = "Qavo 共有アドレス帳";
// The most bytes the name and address fields take.
inline constexpr std::size_t kBookFieldLimit = 259;

// No selection.
inline constexpr int kNoEntry = -1;

struct SharedBookButtons {
    bool up = false;      // "↑"
    bool down = false;    // "↓"
    bool remove = false;  // "削除(&D)"
    bool add = false;     // "追加(&A)"
};

enum class BookColumn { name, address };

class SharedBookEditor {
public:
    explicit SharedBookEditor(Configuration& config);

    // Reads the entries of the shared address book, in stored order.
    void open();
    const std::vector<AddressEntry>& entries() const { return entries_; }

    SharedBookButtons buttons(int selected, std::string_view address_field) const;

    // "追加(&A)": an address that is not empty and passes the address check
    // is added at the end as "<address>"; otherwise "メールアドレスを入力して
    // ください" and nothing is added.
    DialogMessage add(std::string_view name, std::string_view address);
    // "↑" and "↓": the selected entry changes place with its neighbour; the
    // result is its new index (it stays selected). Out of range: unchanged.
    int move_up(int selected);
    int move_down(int selected);
    // "削除(&D)": no question is asked; nothing is saved yet.
    void remove(int selected);
    // A click on a column header: byte-wise ascending, up to 39 bytes.
    void sort_by(BookColumn column);

    // OK: the list becomes the shared address book (an empty list deletes
    // it). False when the file could not be written or deleted.
    bool save();

private:
    bool valid(int index) const { return index >= 0 && static_cast<std::size_t>(index) < entries_.size(); }

    Configuration& config_;
    std::vector<AddressEntry> entries_;
};

}  // namespace qavo

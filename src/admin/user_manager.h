// The user manager: the list of all users (name, mail address, POP3 user
// name), sorting by a column, the button states, and deleting the selected
// users one by one with a confirmation, once no browser is connected.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/user_accounts.h"

namespace qavo {

inline constexpr const char* kUserManagerCaption = "Qavo ユーザーの管理";

// What the host knows of the browser connections: whether any exists, and
// (as for delete_user) whether one is bound to a user.
class LiveConnections : public BoundUserCheck {
public:
    virtual bool any() const = 0;
};

// A process that serves no browser (the console administration).
class NoConnections : public LiveConnections {
public:
    bool any() const override { return false; }
    bool is_bound(const UserRecord&) const override { return false; }
};

struct UserRow {
    std::string name;          // Shift_JIS
    std::string mail_address;
    std::string pop3_user;
};

enum class UserColumn { name, mail_address, pop3_user };

struct UserManagerButtons {
    bool add = false;     // "個人登録(&N)"
    bool change = false;  // "設定変更(&S)"
    bool remove = false;  // "削除(&D)"
    bool close = true;    // "終了(&X)"
};

// The delete confirmation's buttons.
enum class DeleteAnswer { yes, no, all, cancel };
// Its text: "%s を削除します" with the user's name.
std::string delete_question(std::string_view name);

struct DeleteOutcome {
    int deleted = 0;          // users removed from the list
    bool rewritten = true;    // the settings file was written again (when any was removed)
    std::vector<std::string> removed_files;  // what was kept for them on disk, now gone
};

class UserManager {
public:
    UserManager(Configuration& config, LiveConnections& connections);

    // Fills the list again from the user list, in list order.
    void fill();
    const std::vector<UserRow>& rows() const { return rows_; }
    // Sorts the rows by a column's text, byte-wise ascending (up to 39 bytes).
    void sort_by(UserColumn column);

    UserManagerButtons buttons(std::size_t selected_rows) const;

    // After the editor: a changed user's row in place, a new user at the end.
    void replace_row(std::size_t row, const UserRecord& user);
    void add_row(const UserRecord& user);

    // Deletes the selected rows (indices into rows(), in the order given).
    // Waits until no browser connection exists, then holds the GlobalLock
    // while it asks (`ask`, unless "all" was answered), deletes, and
    // rewrites the settings file. `between_rows` lets a dialog process its
    // messages. The list is filled again when a user was deleted.
    DeleteOutcome delete_rows(const std::vector<std::size_t>& selected,
                              const std::function<DeleteAnswer(std::string_view name)>& ask,
                              const std::function<void()>& between_rows = {});

private:
    Configuration& config_;
    LiveConnections& connections_;
    std::vector<UserRow> rows_;
};

}  // namespace qavo

/*
 * Keeps a list of text rows copied from the user accounts and deletes accounts chosen from it.
 * fill() takes the copy under the global lock; sorting and the row updates touch only the copy, so
 * it can differ from the accounts in order and content until the next fill(). Deletion goes from
 * row to account by POP3 user name, then rewrites the settings file, removes the users' files and
 * fills the rows again.
 */
#include "admin/user_manager.h"

#include <algorithm>
#include <thread>

#include "platform/global_lock.h"
#include "config/user_files.h"
#include "admin/row_order.h"

namespace qavo {

namespace {

constexpr std::size_t kSortedBytes = 39;
constexpr auto kConnectionPoll = std::chrono::milliseconds(100);

UserRow row_of(const UserRecord& user) {
    return {std::string(user.name.view()), std::string(user.mail_address.view()),
            std::string(user.pop3_user.view())};
}

const std::string& column_of(const UserRow& row, UserColumn column) {
    switch (column) {
        case UserColumn::name: return row.name;
        case UserColumn::mail_address: return row.mail_address;
        case UserColumn::pop3_user: break;
    }
    return row.pop3_user;
}

}  // namespace

std::string delete_question(std::string_view name) {
    std::string text(name);
    text += " を削除します";
    return text;
}

UserManager::UserManager(Configuration& config, LiveConnections& connections)
    : config_(config), connections_(connections) {}

void UserManager::fill() {
    GlobalLockGuard lock(global_lock());
    rows_.clear();
    for (const auto& user : config_.users.records) {
        rows_.push_back(row_of(*user));
    }
}

void UserManager::sort_by(UserColumn column) {
    // Stable, so a second sort keeps the first one's order among equal rows. The accounts are not
    // reordered, and the next fill() brings their order back.
    std::stable_sort(rows_.begin(), rows_.end(), [column](const UserRow& a, const UserRow& b) {
        return column_text_less(column_of(a, column), column_of(b, column), kSortedBytes);
    });
}

UserManagerButtons UserManager::buttons(std::size_t selected_rows) const {
    UserManagerButtons buttons;
    GlobalLockGuard lock(global_lock());
    buttons.add = user_count(config_.users) < static_cast<std::size_t>(ServerSettings::max_users);
    buttons.change = selected_rows > 0;
    buttons.remove = selected_rows > 0;
    return buttons;
}

void UserManager::replace_row(std::size_t row, const UserRecord& user) {
    if (row < rows_.size()) {
        rows_[row] = row_of(user);
    }
}

void UserManager::add_row(const UserRecord& user) { rows_.push_back(row_of(user)); }

DeleteOutcome UserManager::delete_rows(const std::vector<std::size_t>& selected,
                                       const std::function<DeleteAnswer(std::string_view)>& ask,
                                       const std::function<void()>& between_rows) {
    // Hold the lock only once no connection exists, so that no browser can
    // log in to a user being deleted; never wait while holding it (the page
    // thread needs it to remove connections).
    std::unique_lock<std::recursive_mutex> lock(global_lock());
    // Each test runs with the lock held, so the loop ends with no connection left and the lock
    // still in hand.
    while (connections_.any()) {
        lock.unlock();
        std::this_thread::sleep_for(kConnectionPoll);
        lock.lock();
    }
    DeleteOutcome outcome;
    std::vector<std::string> deleted_users;
    DeleteAnswer answer = DeleteAnswer::no;
    for (std::size_t row : selected) {
        // An index past the end is passed over without a question.
        if (row >= rows_.size()) {
            continue;
        }
        if (answer != DeleteAnswer::all) {
            answer = ask(rows_[row].name);
        }
        if (answer == DeleteAnswer::cancel) {
            break;
        }
        // Looked up by name because sorted rows need not match the account order. rows_ itself
        // stays as it is during the loop, so the remaining indices still point at the rows the
        // caller chose.
        if (answer != DeleteAnswer::no &&
            delete_user(config_.users, rows_[row].pop3_user, connections_)) {
            ++outcome.deleted;
            deleted_users.push_back(rows_[row].pop3_user);
        }
        if (between_rows) {
            between_rows();
        }
    }
    // Written once for all deletions, also when a later question was cancelled: "yes" then
    // "cancel" removes the first user and saves that. With nobody deleted the file is left alone.
    if (outcome.deleted > 0) {
        outcome.rewritten = rewrite_users(config_, between_rows);
    }
    // Only once the accounts are gone from the file: a file that could not
    // be written still names them, and their data stays with them.
    for (const std::string& pop3_user : outcome.rewritten ? deleted_users : std::vector<std::string>{}) {
        std::vector<std::string> removed = remove_user_files(config_, pop3_user);
        outcome.removed_files.insert(outcome.removed_files.end(), removed.begin(), removed.end());
    }
    lock.unlock();
    // Refilled last, since the selected indices refer to the old rows. Afterwards they no longer
    // apply, and the rows are in list order again.
    if (outcome.deleted > 0) {
        fill();
    }
    return outcome;
}

}  // namespace qavo

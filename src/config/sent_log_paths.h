// Where a user's sent-mail log lives: "<log folder>\\<login>.txl", beside it
// the work file of a rewrite (".txw") and the log before the last rewrite
// (".txb"). The sending side and the deletion of an account name the same
// files through this one place.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

struct SentLogPaths {
    std::string log;     // "F\\L.txl"
    std::string work;    // "F\\L.txw": the new log while it is written
    std::string backup;  // "F\\L.txb": the log before the last rewrite
};

// The files of login name `login` in `folder`; false (and nothing set) when
// the name cannot name a file (empty, "." or "..", a path separator).
bool sent_log_paths(std::string_view folder, std::string_view login, SentLogPaths& paths);

}  // namespace qavo

// The file layer. The system's paths use "\\" as the separator (as its
// stored formats and texts do); the turn into "/" happens here, Shift_JIS
// aware: the trail byte 0x5C of a double-byte character is no separator.
// Relative paths are relative to the home, which is the working directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qavo {

std::string to_os_path(std::string_view system_path);

// Writes `bytes` to a new file beside `system_path` and renames it over the
// old one, so a crash never leaves a half-written file. `mode` is used when
// the file is created (0600 for files that hold passwords or personal data).
bool replace_file(std::string_view system_path, std::string_view bytes, unsigned mode = 0600);

bool read_whole_file(std::string_view system_path, std::string& bytes);
bool file_exists(std::string_view system_path);
// Opens an existing regular file for reading; -1 otherwise (a folder opens
// on this system too, but it is no file to read).
int open_regular_file(std::string_view system_path);
bool remove_file(std::string_view system_path);
// Removes the files of one folder, never entering a subfolder or following
// a link, then the folder itself; the OS paths of the removed files and of
// the folder are appended to `removed`. True when the folder is gone (or was
// never there).
bool remove_folder(std::string_view system_path, std::vector<std::string>& removed);
// Creates one folder level (no parents); true when it exists afterwards.
bool make_folder(std::string_view system_path, unsigned mode = 0700);

// The full path of the running executable, and the folder that holds it
// (the default home).
std::string executable_path();
std::string executable_directory();
// The working directory (the home once it has been entered); "." when it
// cannot be told.
std::string working_directory();
// Makes `home` the working directory; false when it does not exist.
bool enter_home(const std::string& home);

}  // namespace qavo

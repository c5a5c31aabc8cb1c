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

// Writes `bytes` to a new file beside `system_path`, flushes it to the disk
// and renames it over the old one, then flushes the folder: a crash or a
// full disk leaves the old file or the new one, never a part of either.
// False (the old file untouched, no new file left) when any step fails.
// `mode` is the file's mode (0600 for files that hold passwords or personal
// data).
bool replace_file(std::string_view system_path, std::string_view bytes, unsigned mode = 0600);

// Appends `record` to a file of records that each end with the line
// `closing_line` (a CR before its line feed allowed); the file is created
// (with `mode`) when missing. The append is all or nothing: a failed write
// is cut off again, and what a killed append left after the last closed
// record is cut off before the next one is written, so it never runs into
// it. `size_before` gets the file's size in front of the new record. False
// when the file cannot be opened or the record not written whole.
bool append_record(std::string_view system_path, std::string_view record, std::string_view closing_line,
                   long long& size_before, unsigned mode = 0600);

// Flushes a folder's list of names to the disk (after a rename in it).
bool sync_folder_of(std::string_view system_path);

// Writes all of `bytes` to the descriptor (a file, a pipe or a socket),
// going on after interruptions; false when a write fails or writes nothing
// (a full disk).
bool write_all(int fd, std::string_view bytes);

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

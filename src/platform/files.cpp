/*
 * Turns the system's paths into OS paths and does the file work with POSIX calls, reporting
 * failure through return values. The two writers keep a file whole in different ways: replace_file
 * builds a complete new file and swaps it in by rename, while append_record trims the file to its
 * last closed record and then adds to it. Both send their bytes through write_all and flush them
 * before they report success. Nothing here takes a lock, so callers must keep two writers of one
 * path apart.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/text.h"

namespace qavo {

std::string to_os_path(std::string_view system_path) {
    std::string path(system_path);
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Steps over both bytes of a pair, so 0x83 0x5C stays as it is while a lone 0x5C becomes a
        // slash.
        if (is_lead_byte(path[i]) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == '\\') {
            path[i] = '/';
        }
    }
    return path;
}

namespace {

// Gives "data" for "data/a.txt", "/" for "/a.txt" and "." for a bare name, which then means the
// working directory.
std::string folder_of(const std::string& os_path) {
    std::size_t slash = os_path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : os_path.substr(0, slash);
}

bool sync_os_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The length of the line `closing_line` with its CR LF or LF when `bytes`
// ends with it (as a whole line), else 0.
std::size_t closing_line_length_at_end(std::string_view bytes, std::string_view closing_line) {
    // The order of the endings does not matter: for "END\r\n" the LF try compares "ND\r" with
    // "END", fails, and the CR LF try matches.
    for (std::string_view ending : {std::string_view("\n"), std::string_view("\r\n")}) {
        std::size_t length = closing_line.size() + ending.size();
        // The size test comes first because the subtractions after it would wrap around on shorter
        // input.
        if (bytes.size() < length || bytes.substr(bytes.size() - ending.size()) != ending ||
            bytes.substr(bytes.size() - length, closing_line.size()) != closing_line) {
            continue;
        }
        std::size_t start = bytes.size() - length;
        // The match must begin a line: "xEND\n" does not close a record, "x\nEND\n" does.
        if (start == 0 || bytes[start - 1] == '\n') {
            return length;
        }
    }
    return 0;
}

// The length of the file's records that a closing line ends: the whole
// file when it is empty or ends with one, else up to the last one inside.
long long closed_records_length(std::string_view bytes, std::string_view closing_line) {
    // Searches backwards for the last closing line. With "END" as that line, "a\nEND\nb" gives 6,
    // so only the "b" lies outside.
    for (std::size_t end = bytes.size(); end > 0; --end) {
        if (bytes[end - 1] == '\n' && closing_line_length_at_end(bytes.substr(0, end), closing_line) > 0) {
            return static_cast<long long>(end);
        }
    }
    return 0;
}

// Reads the file's last `wanted` bytes (all of it when it is shorter).
bool read_tail(int fd, long long size, std::size_t wanted, std::string& bytes) {
    std::size_t length = static_cast<std::size_t>(std::min<long long>(size, static_cast<long long>(wanted)));
    bytes.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        // For a size of 100 and 6 wanted bytes this starts at offset 94. Reading nothing before
        // the length is reached means the file shrank, and counts as failure.
        ssize_t n = ::pread(fd, bytes.data() + done, length - done,
                            size - static_cast<long long>(length) + static_cast<long long>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Cuts off what follows the last closed record; the file's new size, or
// -1 when it cannot be told or cut.
long long cut_unclosed_tail(int fd, std::string_view closing_line) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return -1;
    }
    long long size = status.st_size;
    std::string tail;
    if (size == 0) {
        return 0;
    }
    // Enough bytes to see the closing line and the line end before it.
    if (!read_tail(fd, size, closing_line.size() + 3, tail)) {
        return -1;
    }
    // The three extra bytes are CR, LF and the line feed before the closing line. They make sure a
    // match at the very start of the tail can only mean the start of the file, never the middle of
    // a longer line.
    if (closing_line_length_at_end(tail, closing_line) > 0) {
        return size;
    }
    // Only a file with an unclosed end is read whole; the usual append looks at a few bytes.
    if (!read_tail(fd, size, static_cast<std::size_t>(size), tail)) {
        return -1;
    }
    // This is 0 when no record was ever closed, and the file is then emptied.
    long long kept = closed_records_length(tail, closing_line);
    return kept == size || ::ftruncate(fd, kept) == 0 ? kept : -1;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    // A write may take only part of the bytes, so the rest is offered again; empty input succeeds
    // without a call.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool replace_file(std::string_view system_path, std::string_view bytes, unsigned mode) {
    std::string path = to_os_path(system_path);
    // The new file lies in the same folder because rename cannot cross file systems. One left by a
    // killed run is truncated and used again.
    std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // The fchmod is needed because open applies the umask and ignores the mode for a file that
    // already exists. The fsync must precede the rename, or a crash could leave the final name on
    // unwritten data.
    bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Close stands first in the expression so that it runs even after a failed step.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The new name is in place; a folder that cannot be flushed only
    // leaves it to the system's own write-back.
    sync_os_folder(folder_of(path));
    return true;
}

// The record must bring its own closing line; without it the next append would cut the record off
// as unfinished.
bool append_record(std::string_view system_path, std::string_view record, std::string_view closing_line,
                   long long& size_before, unsigned mode) {
    size_before = 0;
    // Reading is needed to inspect the tail, and O_APPEND puts the record at the new end after a
    // cut without a seek.
    int fd = ::open(to_os_path(system_path).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    long long size = cut_unclosed_tail(fd, closing_line);
    bool ok = size >= 0 && write_all(fd, record) && ::fdatasync(fd) == 0;
    if (!ok && size >= 0) {
        // Should the cut fail as well, the next append cuts the part off.
        (void)::ftruncate(fd, size);
    }
    ok = ::close(fd) == 0 && ok;
    size_before = size < 0 ? 0 : size;
    return ok;
}

bool sync_folder_of(std::string_view system_path) { return sync_os_folder(folder_of(to_os_path(system_path))); }

bool read_whole_file(std::string_view system_path, std::string& bytes) {
    std::string path = to_os_path(system_path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's bytes alone; a
    // failed read leaves the part read so far.
    bytes.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

int open_regular_file(std::string_view system_path) {
    std::string os_path = to_os_path(system_path);
    int fd = ::open(os_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // Checks the opened descriptor, not the path, so the answer concerns the very file that is
    // returned.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool file_exists(std::string_view system_path) {
    struct stat st {};
    return ::stat(to_os_path(system_path).c_str(), &st) == 0;
}

bool remove_file(std::string_view system_path) {
    return ::unlink(to_os_path(system_path).c_str()) == 0;
}

bool remove_folder(std::string_view system_path, std::vector<std::string>& removed) {
    std::string path = to_os_path(system_path);
    if (DIR* folder = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            std::string file = path + "/" + entry->d_name;
            struct stat st {};
            // lstat sees a link itself, so a link to a folder is unlinked and its target stays.
            // "." and ".." drop out as folders; a real subfolder stays too and makes the rmdir
            // below fail.
            if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(file.c_str()) == 0) {
                removed.push_back(file);
            }
        }
        ::closedir(folder);
    }
    if (::rmdir(path.c_str()) == 0) {
        removed.push_back(path);
        return true;
    }
    return errno == ENOENT;
}

bool make_folder(std::string_view system_path, unsigned mode) {
    std::string path = to_os_path(system_path);
    if (::mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    struct stat st {};
    // EEXIST also comes up for a plain file of that name, hence the look at the type.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no NUL, so the length must come from its result.
    return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

std::string executable_directory() {
    std::string path = executable_path();
    if (path.empty()) {
        return ".";
    }
    std::size_t slash = path.rfind('/');
    // Keeps the slash for a program directly in the root: "/qavo" gives "/", not an empty path.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string working_directory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// Takes an OS path as it stands and changes the meaning of relative paths for the whole process.
bool enter_home(const std::string& home) { return ::chdir(home.c_str()) == 0; }

}  // namespace qavo

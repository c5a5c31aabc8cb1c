#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/text.h"

namespace qavo {

std::string to_os_path(std::string_view system_path) {
    std::string path(system_path);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (is_lead_byte(path[i]) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == '\\') {
            path[i] = '/';
        }
    }
    return path;
}

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replace_file(std::string_view system_path, std::string_view bytes, unsigned mode) {
    std::string path = to_os_path(system_path);
    std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        ::chmod(temp.c_str(), mode);
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool read_whole_file(std::string_view system_path, std::string& bytes) {
    std::string path = to_os_path(system_path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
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
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

std::string executable_directory() {
    std::string path = executable_path();
    if (path.empty()) {
        return ".";
    }
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string working_directory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

bool enter_home(const std::string& home) { return ::chdir(home.c_str()) == 0; }

}  // namespace qavo

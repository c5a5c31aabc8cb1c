#include "platform/file_line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace qavo {

bool FileLineReader::open(std::string_view system_path, char* buffer, std::size_t buffer_size) {
    close();
    if (buffer_size < 2) {
        return false;
    }
    fd_ = ::open(to_os_path(system_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        close();
        return false;
    }
    size_ = status.st_size;
    consumed_ = 0;
    buffer_ = buffer;
    room_ = buffer_size - 1;  // the caller's buffer keeps room for a NUL
    filled_ = 0;
    position_ = 0;
    failed_ = false;
    refill();
    return true;
}

void FileLineReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Reads the next part of the file into the buffer; false when the file
// (as large as it was at opening) has been read or a read failed.
bool FileLineReader::refill() {
    filled_ = 0;
    position_ = 0;
    if (fd_ < 0 || consumed_ >= size_) {
        return false;
    }
    long long left = size_ - consumed_;
    std::size_t want = left < static_cast<long long>(room_) ? static_cast<std::size_t>(left) : room_;
    ssize_t n;
    do {
        n = ::read(fd_, buffer_, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failed_ = true;
        return false;
    }
    if (n == 0) {
        size_ = consumed_;  // the file shrank: what was read is all there is
        return false;
    }
    filled_ = static_cast<std::size_t>(n);
    consumed_ += n;
    buffer_[filled_] = '\0';
    return true;
}

// The next byte without taking it; -1 at the end.
int FileLineReader::peek() {
    if (position_ == filled_ && !refill()) {
        return -1;
    }
    return static_cast<unsigned char>(buffer_[position_]);
}

int FileLineReader::read_line(char* target, std::size_t max_bytes) {
    std::size_t n = 0;
    if (max_bytes == 0) {
        target[0] = '\0';
        return peek() < 0 ? -1 : 0;
    }
    for (;;) {
        int c = peek();
        if (c < 0) {
            return -1;  // the end, inside a line that no line feed closed
        }
        ++position_;
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            break;
        }
        target[n++] = static_cast<char>(c);
        if (n == max_bytes) {
            int after;
            while ((after = peek()) == '\r') {
                ++position_;
            }
            if (after == '\n') {
                ++position_;
            }
            break;
        }
    }
    target[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace qavo

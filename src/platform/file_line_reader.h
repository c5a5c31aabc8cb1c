// Reads a text file line by line through a buffer the caller lends, so a
// file of any size is read in pieces of the buffer's size. Carriage returns
// are dropped; a line feed ends a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace qavo {

class FileLineReader {
public:
    FileLineReader() = default;
    ~FileLineReader() { close(); }
    FileLineReader(const FileLineReader&) = delete;
    FileLineReader& operator=(const FileLineReader&) = delete;

    // Opens the file for reading and fills the buffer (of `buffer_size`
    // bytes, at least 2) for the first time. The file's size is taken now:
    // bytes added to it later are not read. False when it cannot be opened.
    bool open(std::string_view system_path, char* buffer, std::size_t buffer_size);

    // Copies the next line into `target` (which holds max_bytes + 1) and
    // NUL-terminates it; returns its length, or -1 at the end of the file.
    // A line longer than max_bytes comes in pieces of max_bytes; a line end
    // that directly follows a full piece belongs to it (so a line of exactly
    // max_bytes is one line, not that line and an empty one). A last line
    // without a line feed is not returned.
    int read_line(char* target, std::size_t max_bytes);

    void close();

    // A read failed: the file was not seen to its end.
    bool failed() const { return failed_; }

private:
    bool refill();
    int peek();

    int fd_ = -1;
    long long size_ = 0;      // the file's size at opening
    long long consumed_ = 0;  // bytes read from the file so far
    char* buffer_ = nullptr;
    std::size_t room_ = 0;    // bytes read at most per refill
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace qavo

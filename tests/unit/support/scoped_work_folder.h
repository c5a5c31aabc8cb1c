// A fresh temporary folder made the working directory for the life of a
// test (the server's relative paths such as "html\\..." resolve there); the
// previous working directory is restored and the folder removed after.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qavo {

class ScopedWorkFolder {
public:
    ScopedWorkFolder() {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/qavo-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
        std::filesystem::current_path(path_);
    }
    ~ScopedWorkFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedWorkFolder(const ScopedWorkFolder&) = delete;
    ScopedWorkFolder& operator=(const ScopedWorkFolder&) = delete;

    // Writes a file (folders made as needed) relative to the folder.
    void put(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace qavo

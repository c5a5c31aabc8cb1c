// A temporary folder made the working directory once per fuzz process (the
// program's relative paths, such as the temp folder of part files, resolve
// in it) and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qavo {

inline const std::filesystem::path& fuzz_folder() {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/qavo-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        std::filesystem::path made(pattern);
        std::filesystem::current_path(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzz_folder(), ignored);
        });
        return made;
    }();
    return folder;
}

// Writes `bytes` into the file `relative` of the fuzz folder (replacing
// it), making its folders as needed.
inline void put_fuzz_file(const std::filesystem::path& relative, const std::uint8_t* bytes, std::size_t length) {
    std::filesystem::path file = fuzz_folder() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
}

}  // namespace qavo

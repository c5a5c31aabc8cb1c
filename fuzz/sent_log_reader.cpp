// A sent-mail log as the sent-mail list and view read it, from a file of
// the fuzz folder written anew for each input, through read buffers and
// text targets of small sizes. The first byte chooses the buffer size, the
// second the capacity of the collected text.
#include <cstdint>
#include <vector>

#include "config/sent_log_paths.h"
#include "smtp/sent_log_reader.h"
#include "fuzz_check.h"
#include "fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    if (size < 2) {
        return 0;
    }
    put_fuzz_file("user/taro.txl", data + 2, size - 2);
    SentLogPaths paths;
    require(sent_log_paths("user", "taro", paths));
    std::vector<char> buffer(data[0] % 128 + 2);
    std::vector<char> target(data[1] % 256);
    SentLogReader reader;
    require(reader.open(paths, buffer.data(), buffer.size()));
    SentLogText text{target.data(), target.size()};
    SentLogHeaders entry;
    int number = 0;
    while (reader.next(entry, data[1] % 2 == 0 ? &text : nullptr)) {
        require(entry.number == ++number && entry.file_count >= 0 && entry.size >= 0);
        require(text.capacity == 0 || text.length < text.capacity);
    }
    return 0;
}

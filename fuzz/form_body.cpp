// Requests of a logged-in user fed to the request reader in pieces of
// every size: urlencoded and multipart form bodies of the write, settings
// and address-book pages, with uploads written into the user's temp folder
// (removed after each input). The first input byte chooses the piece size.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "connection_end.h"
#include "fuzz_folder.h"
#include "fuzz_user.h"
#include "request_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    std::filesystem::create_directories(fuzz_folder() / "temp");
    configure_fuzz_user();
    StringSink sink;
    auto connection = std::make_unique<Connection>();
    connection->output.attach_sink(&sink);
    feed_request_in_pieces(*connection, data, size);
    end_fuzz_connection(*connection);
    connection.reset();
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder() / "temp", ignored);
    return 0;
}

// The request reader fed a browser's bytes in pieces of every size: the
// request line and headers, the router, Basic credentials, urlencoded and
// multipart bodies, as far as a request without a valid login reaches (no
// user is configured, so nothing is written to the home). The first input
// byte chooses the piece size.
#include <cstdint>
#include <memory>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "server/request_reader.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    if (size == 0) {
        return 0;
    }
    std::size_t piece = data[0] % 64 + 1;
    StringSink sink;
    std::unique_ptr<Connection> connection(new Connection);
    connection->output.attach_sink(&sink);
    reset_reader(*connection);
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t length = size - at < piece ? size - at : piece;
        if (take_request_bytes(*connection, reinterpret_cast<const char*>(data + at), length) != 0) {
            break;
        }
    }
    return 0;
}

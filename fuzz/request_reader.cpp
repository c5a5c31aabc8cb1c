// The request reader fed a browser's bytes in pieces of every size: the
// request line and headers, the router, Basic credentials, urlencoded and
// multipart bodies, as far as a request without a valid login reaches (no
// user is configured, so nothing is written to the home). The first input
// byte chooses the piece size.
#include <cstdint>
#include <memory>

#include "common/byte_sink.h"
#include "http/connection.h"
#include "connection_end.h"
#include "request_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    StringSink sink;
    std::unique_ptr<Connection> connection(new Connection);
    connection->output.attach_sink(&sink);
    feed_request_in_pieces(*connection, data, size);
    end_fuzz_connection(*connection);
    return 0;
}

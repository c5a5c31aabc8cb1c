// The URL router on the text after a request's method, with one user
// logged in, so that links with the right user and check value are bound
// and the pages that need a login are chosen as well as the others.
#include <cstdint>
#include <memory>
#include <string>

#include "http/connection.h"
#include "connection_end.h"
#include "server/url_router.h"
#include "fuzz_input.h"
#include "fuzz_user.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qavo;
    if (size >= kLineCapacity) {
        return 0;  // the reader hands on no longer line
    }
    configure_fuzz_user();
    std::string text(input_text(data, size));
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    auto connection = std::make_unique<Connection>();
    route_request(*connection, text.data());
    end_fuzz_connection(*connection);
    return 0;
}

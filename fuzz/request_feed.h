// A browser's request bytes handed to the request reader in pieces, as the
// reader thread receives them: the first input byte chooses the piece size
// (1 to 64), the rest is the request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/connection.h"
#include "server/request_reader.h"

namespace qavo {

inline void feed_request_in_pieces(Connection& connection, const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t piece = data[0] % 64 + 1;
    reset_reader(connection);
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t length = size - at < piece ? size - at : piece;
        if (take_request_bytes(connection, reinterpret_cast<const char*>(data + at), length) != 0) {
            break;
        }
    }
}

}  // namespace qavo

// What the server does with a connection that ends, whatever its request
// had come to: the file it had open (an upload being written, a static file
// about to be sent) is closed. A fuzz input that ends in the middle of a
// request ends its connection the same way.
#pragma once

#include <unistd.h>

#include "http/connection.h"

namespace qavo {

inline void end_fuzz_connection(Connection& connection) {
    if (connection.open_file >= 0) {
        ::close(connection.open_file);
        connection.open_file = -1;
    }
}

}  // namespace qavo

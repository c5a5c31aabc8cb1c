// While a page is being written, its many small pieces are gathered and go
// to the browser in large ones (see platform/batched_socket_sink.h): the
// batch attaches a batched sink to the connection's OutputBuffer for as long
// as it lives. A connection without a browser socket (the tests' sinks) is
// left as it is.
#pragma once

#include "platform/batched_socket_sink.h"

namespace qavo {

struct Connection;

class PageBatch {
public:
    explicit PageBatch(Connection& connection);
    ~PageBatch() { end(); }
    PageBatch(const PageBatch&) = delete;
    PageBatch& operator=(const PageBatch&) = delete;

    // Sends what is gathered so far; the batch goes on.
    void flush();
    // Everything gathered goes out; later writes go straight to the socket.
    // A page thread's batch ends before the request state changes, since the
    // next state may be served by another thread.
    void end();

private:
    Connection& connection_;
    BatchedSocketSink sink_;
    bool active_;
};

}  // namespace qavo

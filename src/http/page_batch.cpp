/*
 * Puts a batching sink into the connection's output while a page is written and gives the output
 * its plain socket back at the end, at most once.
 */
#include "http/page_batch.h"

#include "http/connection.h"

namespace qavo {

PageBatch::PageBatch(Connection& connection)
    : connection_(connection), sink_(&connection.browser_socket), active_(connection.browser_socket >= 0) {
    if (active_) {
        connection_.output.attach_sink(&sink_);
    }
}

void PageBatch::flush() {
    if (active_) {
        sink_.flush();
    }
}

void PageBatch::end() {
    if (active_) {
        sink_.flush();
        connection_.output.attach_socket(&connection_.browser_socket);
        active_ = false;
    }
}

}  // namespace qavo

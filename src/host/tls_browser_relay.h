// One browser connection over HTTPS. The relay thread does the handshake,
// hands one end of a socket pair to the server as if it were a plain
// browser socket, and passes the bytes between the TLS connection and the
// pair. So every page, worker and file sender of the server writes to the
// browser as always, and only this thread ever touches the TLS session
// (OpenSSL allows one thread per session at a time).
#pragma once

#include <atomic>
#include <memory>

struct ssl_ctx_st;

namespace qavo {

// Serves the accepted socket until either side ends; closes it. `running`
// turning 0 ends the relay within a second.
void relay_tls_browser(int socket, std::shared_ptr<ssl_ctx_st> context, const std::atomic<int>& running);

}  // namespace qavo

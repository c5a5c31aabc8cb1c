// One TLS connection over a connected TCP socket, through OpenSSL: the
// client side that the mail conversations use. The peer's certificate is
// checked against the system's CA store or the administrator's CA file, and
// against the server's configured name (or IP address); TLS 1.2 at least.
// A failed handshake or check leaves no channel: the caller ends the
// connection, it never goes on in plain text.
//
// The socket is switched to non-blocking mode for the channel's life. Every
// wait is a poll of at most 10 ms, after which `stop` is asked whether to
// give up (the response has been ended from outside).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace qavo {

// Asked between two waits; true gives up.
struct TlsStop {
    bool (*ended)(const void* context) = nullptr;
    const void* context = nullptr;
    bool now() const { return ended != nullptr && ended(context); }
};

// Why a handshake failed.
enum class TlsFailure {
    none,
    untrusted,      // the certificate chain does not lead to a trusted CA
    name_mismatch,  // the certificate is not made out to the server's name
    refused,        // no TLS session came about (protocol, alert, closed)
    stopped,        // the response was ended while waiting
};

// The outcome of a handshake: the failure and, for a verification failure,
// OpenSSL's words for it (never anything secret).
struct TlsResult {
    TlsFailure failure = TlsFailure::none;
    std::string detail;
};

// What the client checks: the name the administrator configured (a host
// name, or an IPv4/IPv6 address in text) and the CA file (empty: the
// system's CA store).
struct TlsPeer {
    std::string_view server_name;
    std::string_view ca_file;
};

class TlsChannel {
public:
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // The client handshake on `socket`; nullptr with `result` saying why
    // when it fails.
    static std::unique_ptr<TlsChannel> connect(int socket, const TlsPeer& peer, TlsStop stop, TlsResult& result);

    // The server handshake on an accepted `socket` with the identity's
    // context; nullptr when it fails (the browser went away, spoke no TLS,
    // refused the certificate).
    static std::unique_ptr<TlsChannel> accept(int socket, ssl_ctx_st* context, TlsStop stop);

    // Sends all of `bytes`; false when the connection failed or `stop` said so.
    bool send_all(std::string_view bytes, TlsStop stop);

    // Receives what has arrived, at most `capacity` bytes, without waiting:
    // the count, 0 when nothing is there yet, -1 when the peer closed the
    // connection or it failed.
    long receive(char* bytes, std::size_t capacity);

    // Tells the peer the session ends (close_notify), without waiting for
    // its answer.
    void close_notify();

    // True when decrypted bytes wait in the channel (a poll of the socket
    // would not show them).
    bool has_buffered() const;

    // "TLSv1.3" and the like.
    std::string protocol() const;

    int socket() const { return socket_; }

private:
    TlsChannel(ssl_st* ssl, int socket) : ssl_(ssl), socket_(socket) {}
    ssl_st* ssl_;
    int socket_;
};

// Waits until `socket` is readable (or writable) for at most `wait_ms`.
// True when it is, or when the wait cannot be made (the next read or write
// then reports the failure).
bool wait_socket(int socket, bool for_writing, int wait_ms);

}  // namespace qavo

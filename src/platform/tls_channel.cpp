/*
 * Runs TLS sessions over sockets that the caller opened, with OpenSSL in non-blocking mode. Both
 * handshakes and send_all() follow one pattern: try the OpenSSL call, let wait_for_retry() poll in
 * short slices while asking the stop callback, then try again. receive() makes a single attempt
 * and leaves the waiting to the caller. Client contexts are shared by the whole process in a map
 * behind a mutex; each session belongs to one channel. OpenSSL's error queue is per thread and is
 * cleared around the calls, since SSL_get_error() also looks at it.
 */
#include "platform/tls_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>

namespace qavo {

namespace {

// Milliseconds per poll, and so roughly the longest time before a stop request is noticed during a
// wait.
constexpr int kLookMs = 10;

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextHandle = std::unique_ptr<SSL_CTX, ContextFree>;

// A client context per CA file, made once: loading the system's store or a
// CA file for every conversation would cost more than the handshake. A CA
// file changed on disk is loaded again (a session under way keeps its own
// reference to the old context).
struct ClientContext {
    ContextHandle context;
    std::timespec modified{};
};

// An empty path (the system's store) and a file that cannot be examined both give the zero time.
// The system's store therefore never looks stale and is loaded once.
std::timespec modified_time(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 ? info.st_mtim : std::timespec{};
}

ContextHandle make_client_context(const std::string& ca_file) {
    ContextHandle context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) {
        return nullptr;
    }
    int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(context.get())
                                 : SSL_CTX_load_verify_locations(context.get(), ca_file.c_str(), nullptr);
    if (loaded != 1) {
        return nullptr;  // a CA file that cannot be read trusts nobody
    }
    // With SSL_VERIFY_PEER a client handshake fails on a bad certificate; without it the handshake
    // would complete and the result would have to be examined separately.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    return context;
}

// The context for `ca_file` with a reference of the caller's own (SSL_new
// takes another), or nullptr when the file does not load.
SSL* new_client_session(std::string_view ca_file) {
    static std::mutex guard;
    static std::map<std::string, ClientContext, std::less<>> contexts;
    // Held during loading too, so that threads asking for the same new file load it once, one
    // after the other.
    std::lock_guard<std::mutex> lock(guard);
    std::string path(ca_file);
    // Taken before the file is loaded: if it changes in between, the older time is stored and the
    // next call loads it again.
    std::timespec modified = modified_time(path);
    auto found = contexts.find(path);
    bool stale = found != contexts.end() && (found->second.modified.tv_sec != modified.tv_sec ||
                                             found->second.modified.tv_nsec != modified.tv_nsec);
    if (found == contexts.end() || stale) {
        // A failed load is not stored, so the next call tries again. A changed file that does not
        // load gives no session, even when an older context is still in the map.
        ContextHandle made = make_client_context(path);
        if (!made) {
            return nullptr;
        }
        found = contexts.insert_or_assign(path, ClientContext{std::move(made), modified}).first;
    }
    return SSL_new(found->second.context.get());
}

// The buffer has 16 bytes because an IPv6 address needs that many; the parsed bytes are not used.
bool is_ip_address(const std::string& name) {
    unsigned char bytes[16];
    return inet_pton(AF_INET, name.c_str(), bytes) == 1 || inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// The name check, and the name sent in the hello (SNI, never for an address).
bool expect_name(SSL* ssl, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (is_ip_address(name)) {
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    }
    // A '*' must stand for a whole label: "*.example.org" can match "mail.example.org", while
    // "m*.example.org" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

bool set_non_blocking(int socket) {
    int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// After SSL_ERROR_WANT_*: waits for the socket; false when the call cannot
// be retried (another error, or `stop`).
bool wait_for_retry(SSL* ssl, int code, int socket, TlsStop stop) {
    int error = SSL_get_error(ssl, code);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        return false;
    }
    // Waits in the direction OpenSSL asked for, which need not be that of the caller: a write may
    // first have to read, and the other way round.
    while (!wait_socket(socket, error == SSL_ERROR_WANT_WRITE, kLookMs)) {
        if (stop.now()) {
            return false;
        }
    }
    return !stop.now();
}

// Must run while the session still exists. The verification result is examined first, so a
// certificate problem is reported even when a stop was requested as well. It stays X509_V_OK when
// the handshake broke off before any certificate was checked; then the error queue supplies the
// detail, if it has one.
TlsResult failure_of(SSL* ssl, TlsStop stop) {
    TlsResult result;
    long verified = SSL_get_verify_result(ssl);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        result.failure = TlsFailure::name_mismatch;
    } else if (verified != X509_V_OK) {
        result.failure = TlsFailure::untrusted;
    } else {
        result.failure = stop.now() ? TlsFailure::stopped : TlsFailure::refused;
    }
    if (verified != X509_V_OK) {
        result.detail = X509_verify_cert_error_string(verified);
    } else if (unsigned long error = ERR_peek_last_error(); error != 0) {
        const char* reason = ERR_reason_error_string(error);
        result.detail = reason != nullptr ? reason : "";
    }
    ERR_clear_error();
    return result;
}

}  // namespace

bool wait_socket(int socket, bool for_writing, int wait_ms) {
    pollfd wait{socket, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    int ready = ::poll(&wait, 1, wait_ms);
    // Only a timeout or an interrupting signal gives false. A hang-up or socket error makes poll
    // return above 0, so the caller tries again and meets the error there.
    return ready != 0 && !(ready < 0 && errno == EINTR);
}

// SSL_set_fd() does not hand the socket over, so freeing the session leaves it open; closing it
// remains the caller's task.
TlsChannel::~TlsChannel() { SSL_free(ssl_); }

std::unique_ptr<TlsChannel> TlsChannel::connect(int socket, const TlsPeer& peer, TlsStop stop, TlsResult& result) {
    result = TlsResult{};
    // An old entry in this thread's queue would make SSL_get_error() report a failure where the
    // handshake merely has to wait.
    ERR_clear_error();
    SSL* ssl = new_client_session(peer.ca_file);
    if (ssl == nullptr) {
        result.failure = TlsFailure::untrusted;
        result.detail = "CA file unusable";
        ERR_clear_error();
        return nullptr;
    }
    // The channel owns the session from here on, so each early return below frees it.
    std::unique_ptr<TlsChannel> channel(new TlsChannel(ssl, socket));
    // The name has to be set before the handshake, which sends it and checks the certificate
    // against it. An empty name ends here as refused.
    if (!expect_name(ssl, std::string(peer.server_name)) || !set_non_blocking(socket) ||
        SSL_set_fd(ssl, socket) != 1) {
        result.failure = TlsFailure::refused;
        return nullptr;
    }
    for (;;) {
        int code = SSL_connect(ssl);
        if (code == 1) {
            return channel;
        }
        if (!wait_for_retry(ssl, code, socket, stop)) {
            result = failure_of(ssl, stop);
            return nullptr;
        }
    }
}

std::unique_ptr<TlsChannel> TlsChannel::accept(int socket, ssl_ctx_st* context, TlsStop stop) {
    ERR_clear_error();
    // SSL_new() takes its own reference to the context, so the caller may let go of its own while
    // the session lives.
    SSL* ssl = context != nullptr ? SSL_new(context) : nullptr;
    if (ssl == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TlsChannel> channel(new TlsChannel(ssl, socket));
    if (!set_non_blocking(socket) || SSL_set_fd(ssl, socket) != 1) {
        return nullptr;
    }
    for (;;) {
        int code = SSL_accept(ssl);
        if (code == 1) {
            return channel;
        }
        if (!wait_for_retry(ssl, code, socket, stop)) {
            ERR_clear_error();
            return nullptr;
        }
    }
}

bool TlsChannel::send_all(std::string_view bytes, TlsStop stop) {
    while (!bytes.empty()) {
        std::size_t sent = 0;
        // OpenSSL wants a write that has to wait repeated with the same data; `bytes` moves on
        // only after success, which keeps to that.
        int code = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent);
        if (code == 1) {
            bytes.remove_prefix(sent);
        } else if (!wait_for_retry(ssl_, code, socket_, stop)) {
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

long TlsChannel::receive(char* bytes, std::size_t capacity) {
    std::size_t got = 0;
    int code = SSL_read_ex(ssl_, bytes, capacity, &got);
    if (code == 1) {
        return static_cast<long>(got);
    }
    int error = SSL_get_error(ssl_, code);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return 0;
    }
    ERR_clear_error();
    return -1;
}

void TlsChannel::close_notify() {
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

// For example, when a record of 16384 bytes is read with a capacity of 4096, 12288 decrypted bytes
// remain here and the socket may show nothing.
bool TlsChannel::has_buffered() const { return SSL_pending(ssl_) > 0; }

std::string TlsChannel::protocol() const { return SSL_get_version(ssl_); }

}  // namespace qavo

/*
 * Keeps the server's certificate and key loaded in one OpenSSL context and renews it when either
 * file changes. Each context() call compares the modification times with those of the last
 * successful load and builds a new context only on a difference. A mutex guards the context, the
 * times and the error text together. Callers receive a shared reference, so a replaced context
 * lives on until its last user lets go.
 */
#include "platform/tls_server_identity.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

namespace qavo {

namespace {

std::timespec modified(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return info.st_mtim;
}

bool same_time(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string openssl_reason() {
    unsigned long error = ERR_peek_last_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? reason : "cannot be read";
}

}  // namespace

TlsServerIdentity::TlsServerIdentity(std::string certificate_file, std::string key_file)
    : certificate_file_(std::move(certificate_file)), key_file_(std::move(key_file)) {}

TlsServerIdentity::~TlsServerIdentity() = default;

bool TlsServerIdentity::files_changed(std::timespec& certificate_time, std::timespec& key_time) const {
    certificate_time = modified(certificate_file_);
    key_time = modified(key_file_);
    // Without a context the answer is true whatever the times say, so loading is tried on each
    // call until it succeeds.
    return !context_ || !same_time(certificate_time, certificate_time_) || !same_time(key_time, key_time_);
}

std::shared_ptr<ssl_ctx_st> TlsServerIdentity::context() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::timespec certificate_time{};
    std::timespec key_time{};
    if (!files_changed(certificate_time, key_time)) {
        return context_;
    }
    ERR_clear_error();
    std::shared_ptr<SSL_CTX> fresh(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    // The last step refuses a key that does not belong to the certificate, as when only one of the
    // two files has been replaced so far.
    bool loaded = fresh && SSL_CTX_set_min_proto_version(fresh.get(), TLS1_2_VERSION) == 1 &&
                  SSL_CTX_use_certificate_chain_file(fresh.get(), certificate_file_.c_str()) == 1 &&
                  SSL_CTX_use_PrivateKey_file(fresh.get(), key_file_.c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_check_private_key(fresh.get()) == 1;
    if (!loaded) {
        last_error_ = openssl_reason();
        // The stored times stay as they were, so the next call tries the files again.
        return context_;  // the last good pair, or none
    }
    context_ = std::move(fresh);
    certificate_time_ = certificate_time;
    key_time_ = key_time;
    last_error_.clear();
    return context_;
}

std::string TlsServerIdentity::last_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_error_;
}

}  // namespace qavo

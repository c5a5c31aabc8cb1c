// The certificate chain and key the HTTPS listener presents, from PEM files
// the administrator names. A certificate renewed on disk is taken up
// without a restart: each new connection looks at the files' modification
// times and loads them again when either changed. A pair that does not load
// (half written, key not matching) leaves the last good one in use.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;

namespace qavo {

class TlsServerIdentity {
public:
    TlsServerIdentity(std::string certificate_file, std::string key_file);
    ~TlsServerIdentity();
    TlsServerIdentity(const TlsServerIdentity&) = delete;
    TlsServerIdentity& operator=(const TlsServerIdentity&) = delete;

    // The context for a new connection (reloaded first when the files
    // changed); nullptr while no pair has ever loaded. The context stays
    // valid as long as the shared pointer is held.
    std::shared_ptr<ssl_ctx_st> context();

    // The reason the last load failed (empty after a good one).
    std::string last_error() const;

private:
    bool files_changed(std::timespec& certificate_time, std::timespec& key_time) const;

    std::string certificate_file_;
    std::string key_file_;
    mutable std::mutex mutex_;
    std::shared_ptr<ssl_ctx_st> context_;
    std::timespec certificate_time_{};
    std::timespec key_time_{};
    std::string last_error_;
};

}  // namespace qavo

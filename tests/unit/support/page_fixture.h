// A connection whose output is caught in memory, with the program's
// configuration reset to a first start around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "config/configuration.h"
#include "config/user_accounts.h"
#include "http/connection.h"

namespace qavo {

// Remembers every delivery separately, so tests can see how output was cut
// into sends.
class RecordingSink final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t length) override {
        pieces.emplace_back(bytes, length);
        text.append(bytes, length);
    }
    void clear() {
        pieces.clear();
        text.clear();
    }
    std::vector<std::string> pieces;
    std::string text;
};

class PageFixture : public ::testing::Test {
protected:
    PageFixture() : connection(new Connection) {
        connection->output.attach_sink(&sink);
        reset_configuration();
    }
    ~PageFixture() override { reset_configuration(); }

    static void reset_configuration() {
        configuration().settings = ServerSettings{};
        configuration().settings.service_active = 1;
        configuration().users.records.clear();
    }

    ServerSettings& settings() { return configuration().settings; }

    UserRecord& add_user(const char* pop3_user, const char* password, const char* name = "") {
        auto user = std::make_unique<UserRecord>();
        user->pop3_user = pop3_user;
        user->password = password;
        user->name = name;
        UserRecord& added = *user;
        append_user(configuration().users, std::move(user));
        return added;
    }

    // What follows the blank line that ends the headers.
    std::string body() const {
        std::size_t end = sink.text.find("\r\n\r\n");
        return end == std::string::npos ? sink.text : sink.text.substr(end + 4);
    }
    std::string headers() const {
        std::size_t end = sink.text.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : sink.text.substr(0, end + 4);
    }
    bool sent(const std::string& piece) const { return sink.text.find(piece) != std::string::npos; }

    RecordingSink sink;
    std::unique_ptr<Connection> connection;
};

}  // namespace qavo

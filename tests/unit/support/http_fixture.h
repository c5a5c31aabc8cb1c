// A connection fed with request bytes as the reader thread would feed it,
// its output caught in memory, in a fresh working folder (for "temp",
// "html" and uploads) and with the configuration of a first start.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "config/configuration.h"
#include "config/settings_file.h"
#include "http/connection.h"
#include "http/login_failures.h"
#include "server/request_reader.h"
#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {

class HttpFixture : public PageFixture {
protected:
    HttpFixture() {
        // Failed logins of one test must not block the next one's.
        login_failures().forget_all();
        reset_reader(*connection);
        // A settings file in the work folder, as a running server has one:
        // the pages store their users' changes in its user blocks.
        configuration().location = SettingsLocation{"qavo.dat", "user"};
        make_folder("user");
        replace_file("qavo.dat", std::string(kHeaderSize, '\0'));
    }
    ~HttpFixture() override { configuration().location = SettingsLocation{}; }

    // A new connection for the next case of a table.
    void reset_connection() {
        connection.reset(new Connection);
        connection->output.attach_sink(&sink);
        reset_reader(*connection);
        sink.clear();
    }

    int feed(const std::string& bytes) {
        return take_request_bytes(*connection, bytes.data(), bytes.size());
    }

    // Routes a GET of `target` ("/mail/..."), as the reader does.
    void get(const std::string& target) {
        std::string line = "GET " + target + " HTTP/1.0";
        std::strcpy(connection->line, line.c_str());
        connection->line_length = static_cast<int>(line.size());
        parse_header_line(*connection);
    }

    std::string quote() const {
        return std::string(connection->quote, static_cast<std::size_t>(connection->posted_text_length));
    }

    ScopedWorkFolder work;
};

}  // namespace qavo

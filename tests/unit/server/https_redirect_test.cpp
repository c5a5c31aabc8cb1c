/*
 * Checks that https_top_page_url builds the address from the browser's own host text and the HTTPS
 * port, and gives an empty string for a host it does not accept.
 */
#include <gtest/gtest.h>

#include "server/https_redirect.h"

namespace qavo {
namespace {

TEST(HttpsRedirect, TheTopPageOnTheHostTheBrowserAskedFor) {
    // A port in the host text is dropped for the given one, and 443 is left out as the default of
    // https.
    const struct {
        const char* host;
        int port;
        const char* url;
    } cases[] = {
        {"mail.example.jp", 443, "https://mail.example.jp/"},
        {"mail.example.jp:8080", 8443, "https://mail.example.jp:8443/"},
        {"127.0.0.1:8080", 8443, "https://127.0.0.1:8443/"},
        {"[::1]:8080", 8443, "https://[::1]:8443/"},
        {"", 8443, ""},
        {"evil.example/x", 8443, ""},
        {"a<b>", 8443, ""},
        {"host\"onclick", 8443, ""},
        {"[::1<]", 8443, ""},
        {"[::1", 8443, ""},
        {"user@host", 8443, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(https_top_page_url(c.host, static_cast<std::uint16_t>(c.port)), c.url) << c.host;
    }
}

}  // namespace
}  // namespace qavo

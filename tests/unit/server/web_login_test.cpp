#include "server/web_login.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/base64.h"
#include "common/local_seconds.h"
#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

std::string basic(const std::string& credentials) {
    std::string encoded(base64_encoded_length(credentials.size()), '\0');
    base64_encode(encoded.data(), credentials.data(), credentials.size());
    return "Basic " + encoded;
}

class WebLoginTest : public HttpFixture {
protected:
    WebLoginTest() : taro(add_user("taro", "secret", "Taro")) {}

    // Posts the login form; returns the check value the user then has.
    std::int32_t post_login(const std::string& name, const std::string& password,
                            const std::string& query = "") {
        std::string body = "a=" + name + "&b=" + password;
        feed("POST /mail/index.html" + query + " HTTP/1.0\r\nContent-length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body);
        return taro.login_check_value.load();
    }

    // A fresh request that carries the link suffix of `check`.
    void follow_link(std::int32_t check, const std::string& name = "taro") {
        reset_connection();
        get("/mail/0001.html?user=" + name + "?check=" + std::to_string(check));
    }

    void send_authorization(const std::string& value) {
        reset_connection();
        feed("GET /mail/index.html HTTP/1.0\r\nAuthorization: " + value + "\r\n\r\n");
    }

    std::string login_error_line() const {
        return std::string("<font size=+1>ID error</font><br><br>  ") +
               catalogue_text(118, Language::japanese) + "<br>";
    }

    UserRecord& taro;
};

TEST_F(WebLoginTest, FormLoginBindsTheUserAndMakesTheSuffix) {
    std::int32_t check = post_login("taro", "secret");
    EXPECT_GT(check, 0);
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->user, &taro);
    EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=" + std::to_string(check));
    // The list is the first page after a login.
    EXPECT_EQ(get_request_state(*connection), request_state::mail_list);
}

TEST_F(WebLoginTest, FormLoginOnAnEnglishConnection) {
    std::int32_t check = post_login("taro", "secret", "?lang=eng");
    EXPECT_EQ(connection->link_suffix.view(),
              "?user=taro?check=" + std::to_string(check) + "?lang=eng");
}

TEST_F(WebLoginTest, WrongPasswordGetsTheRefusal) {
    post_login("taro", "wrong");
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_EQ(taro.login_check_value.load(), 0);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 404 File Not Found\r\n");
    EXPECT_TRUE(sent(login_error_line()));
    EXPECT_TRUE(sent("<a href=\"/\">"));
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

TEST_F(WebLoginTest, RefusalIsStatus200ForMsie) {
    feed("POST /mail/index.html HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.5)\r\n"
         "Content-length: 11\r\n\r\na=taro&b=no");
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
    EXPECT_TRUE(sent(login_error_line()));
}

TEST_F(WebLoginTest, NamesAndPasswordsAreCompared) {
    struct Case {
        const char* name;
        const char* password;
        bool by_name_allowed;
        bool passes;
    };
    const Case cases[] = {
        {"taro", "secret", false, true},
        {"Taro", "secret", false, false},  // the POP3 user name is compared exactly
        {"Taro", "secret", true, true},    // the user's name, where that is allowed
        {"taro", "Secret", false, false},
        {"taro", "secretx", false, false},
        {"nobody", "secret", true, false},
    };
    for (const Case& c : cases) {
        reset_connection();
        taro.login_check_value = 0;
        settings().login_by_name = c.by_name_allowed;
        post_login(c.name, c.password);
        EXPECT_EQ(connection->login_flag == 1, c.passes) << c.name << " " << c.password;
        if (c.passes) {
            // The login name becomes the POP3 user name.
            EXPECT_EQ(connection->login_name.view(), "taro");
        }
    }
}

TEST_F(WebLoginTest, CheckValueFromTheLinkSuffix) {
    std::int32_t check = post_login("taro", "secret");
    taro.list_time = local_seconds_now();  // the list has been written
    follow_link(check);
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->user, &taro);
    EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=" + std::to_string(check));
    follow_link(check + 1);
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_TRUE(connection->link_suffix.empty());
}

TEST_F(WebLoginTest, LoginByNameInTheLink) {
    settings().login_by_name = true;
    std::int32_t check = post_login("Taro", "secret");
    taro.list_time = local_seconds_now();
    follow_link(check, "Taro");
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->link_suffix.view(), "?user=Taro?check=" + std::to_string(check));
    settings().login_by_name = false;
    follow_link(check, "Taro");
    EXPECT_EQ(connection->login_flag, 0);
}

TEST_F(WebLoginTest, ANewerLoginSupersedesTheOlder) {
    std::int32_t first = post_login("taro", "secret");
    reset_connection();
    std::int32_t second = post_login("taro", "secret");
    ASSERT_NE(first, second);
    taro.list_time = local_seconds_now();
    follow_link(first);
    EXPECT_EQ(connection->login_flag, 0);
    follow_link(second);
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(WebLoginTest, LoginExpiresAnHourAfterTheLastList) {
    taro.login_check_value = 77;
    struct Case {
        std::int64_t list_age;
        bool passes;
    };
    const Case cases[] = {{0, true}, {3598, true}, {3600, false}, {4000, false}};
    for (const Case& c : cases) {
        taro.list_time = local_seconds_now() - c.list_age;
        follow_link(77);
        EXPECT_EQ(connection->login_flag == 1, c.passes) << c.list_age;
    }
}

TEST_F(WebLoginTest, CheckValueZeroNeverPasses) {
    taro.list_time = local_seconds_now();
    taro.login_check_value = 0;
    follow_link(0);
    EXPECT_EQ(connection->login_flag, 0);
    reset_connection();
    get("/mail/index.html?user=taro");  // no check element at all
    EXPECT_EQ(connection->login_flag, 0);
}

TEST_F(WebLoginTest, LanguageAloneGivesNoLogin) {
    get("/mail/index.html?lang=eng");
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_EQ(connection->link_suffix.view(), "?lang=eng");
}

TEST_F(WebLoginTest, BrowserAuthenticationIgnoresTheLinkSuffix) {
    settings().browser_auth = true;
    taro.login_check_value = 77;
    taro.list_time = local_seconds_now();
    follow_link(77);
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_TRUE(connection->link_suffix.empty());
}

TEST_F(WebLoginTest, BasicCredentials) {
    struct Case {
        std::string value;
        int login_flag;
    };
    const Case cases[] = {
        {basic("taro:secret"), 1},
        {"BASIC " + basic("taro:secret").substr(6), 1},
        {basic("::taro:secret:more"), 1},  // leading colons skipped; the password ends at a colon
        {basic("taro:wrong"), -1},
        {basic("taro"), -1},
        {basic("nobody:secret"), -1},
        {"Digest abc", -1},
        {"Basic", -1},
        {"Basic !!!!", -1},
    };
    for (const Case& c : cases) {
        send_authorization(c.value);
        EXPECT_EQ(connection->login_flag, c.login_flag) << c.value;
        EXPECT_EQ(connection->user == &taro, c.login_flag == 1) << c.value;
    }
}

TEST_F(WebLoginTest, AuthorizationWithoutBlankAfterTheColonIsRefused) {
    reset_connection();
    feed("GET /mail/index.html HTTP/1.0\r\nAuthorization:" + basic("taro:secret") + "\r\n\r\n");
    EXPECT_EQ(connection->login_flag, -1);
}

TEST_F(WebLoginTest, LongBasicNamesAreCut) {
    UserRecord& long_user = add_user(std::string(39, 'u').c_str(), std::string(39, 'p').c_str());
    send_authorization(basic(std::string(45, 'u') + ":" + std::string(39, 'p')));
    EXPECT_EQ(connection->user, &long_user);
}

TEST_F(WebLoginTest, ChallengeWithBrowserAuthentication) {
    settings().browser_auth = true;
    reset_connection();
    feed("GET /mail/index.html HTTP/1.0\r\n\r\n");
    ASSERT_GE(sink.pieces.size(), 3u);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 401 Unauthorized\r\n");
    EXPECT_EQ(sink.pieces[1], "WWW-Authenticate: BASIC realm=\"pop3 user name and password\"\r\n");
    EXPECT_EQ(sink.pieces[2], "\r\n");
    EXPECT_TRUE(sent(login_error_line()));
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

TEST_F(WebLoginTest, NoNewChallengeAfterRefusedCredentials) {
    settings().browser_auth = true;
    send_authorization(basic("taro:wrong"));
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 401 Unauthorized\r\n");
    EXPECT_EQ(sink.pieces[1], "\r\n");
    EXPECT_FALSE(sent("WWW-Authenticate"));
    EXPECT_TRUE(sent(login_error_line()));
}

TEST_F(WebLoginTest, BrowserAuthenticationLetsTheUserIn) {
    settings().browser_auth = true;
    send_authorization(basic("taro:secret"));
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(get_request_state(*connection), request_state::mail_list);
    EXPECT_TRUE(connection->link_suffix.empty());
}

TEST_F(WebLoginTest, CheckValuesArePositiveAndVary) {
    std::set<std::int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        std::int32_t value = new_login_check_value();
        EXPECT_GT(value, 0);
        seen.insert(value);
    }
    EXPECT_GT(seen.size(), 190u);
}

}  // namespace
}  // namespace qavo

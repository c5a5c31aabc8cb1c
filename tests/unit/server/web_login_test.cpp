/*
 * Drives the login with whole requests: the posted form, the user and check elements of a link,
 * and the Authorization header. A form login draws a check value, stores it in the user record and
 * puts it into the link suffix; later links pass only while the record holds that value and its
 * last list is under an hour old. Further tests cover the refusal pages and the block of an
 * address after five failures. Record and settings outlive reset_connection, so tests can change
 * them between requests. The last tests draw and parse check values directly.
 */
#include "server/web_login.h"

#include <gtest/gtest.h>

#include <functional>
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

// Makes an Authorization value from "name:password". The colon is left to the caller, so that
// tests can also build credentials without one.
std::string basic(const std::string& credentials) {
    // base64_encode writes into the string's own storage, so the string needs its full length
    // beforehand.
    std::string encoded(base64_encoded_length(credentials.size()), '\0');
    base64_encode(encoded.data(), credentials.data(), credentials.size());
    return "Basic " + encoded;
}

// Keeps one user whose POP3 user name "taro" and name "Taro" differ only in case, which lets the
// tests tell the two ways of comparing names apart.
class WebLoginTest : public HttpFixture {
protected:
    // The base class is already built when this member is bound, so add_user can be called here.
    WebLoginTest() : taro(add_user("taro", "secret", "Taro")) {}

    // Posts the login form; returns the check value the user then has.
    LoginCheckValue post_login(const std::string& name, const std::string& password,
                            const std::string& query = "") {
        // The values go in without form encoding, so the names and passwords of the tests must not
        // contain "&", "%" or "+".
        std::string body = "a=" + name + "&b=" + password;
        feed("POST /mail/index.html" + query + " HTTP/1.0\r\nContent-length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body);
        // This is the value in taro's record whichever name was posted; if no login has passed
        // yet, it is 0.
        return taro.login_check_value.load();
    }

    // A fresh request that carries the link suffix of `check`.
    void follow_link(LoginCheckValue check, const std::string& name = "taro") {
        // The login of the request before must not carry over, since only the link is to be
        // judged.
        reset_connection();
        get("/mail/0001.html?user=" + name + "?check=" + std::to_string(check));
    }

    void send_authorization(const std::string& value) {
        reset_connection();
        feed("GET /mail/index.html HTTP/1.0\r\nAuthorization: " + value + "\r\n\r\n");
    }

    // The text comes from the same catalogue as the page. Japanese is fixed here, so the line fits
    // only requests without "?lang=eng".
    std::string login_error_line() const {
        return std::string("<font size=+1>ID error</font><br><br>  ") +
               catalogue_text(118, Language::japanese) + "<br>";
    }

    // Refers to the very record that the requests look up, so a test can set the check value and
    // list time before a request and read them after it.
    UserRecord& taro;
};

TEST_F(WebLoginTest, FormLoginBindsTheUserAndMakesTheSuffix) {
    LoginCheckValue check = post_login("taro", "secret");
    EXPECT_GT(check, 0);
    EXPECT_EQ(connection->login_flag, 1);
    // The connection points to the record itself, not to a copy.
    EXPECT_EQ(connection->user, &taro);
    EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=" + std::to_string(check));
    // The list is the first page after a login.
    EXPECT_EQ(get_request_state(*connection), request_state::mail_list);
}

// The language of the posted query is carried into the new suffix, behind the login elements.
TEST_F(WebLoginTest, FormLoginOnAnEnglishConnection) {
    LoginCheckValue check = post_login("taro", "secret", "?lang=eng");
    EXPECT_EQ(connection->link_suffix.view(),
              "?user=taro?check=" + std::to_string(check) + "?lang=eng");
}

TEST_F(WebLoginTest, WrongPasswordGetsTheRefusal) {
    post_login("taro", "wrong");
    EXPECT_EQ(connection->login_flag, 0);
    // A refusal must not leave a check value behind, as a link with that value would then pass.
    EXPECT_EQ(taro.login_check_value.load(), 0);
    // The refusal is a complete page with a link to the top page, although its status is 404.
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 404 File Not Found\r\n");
    EXPECT_TRUE(sent(login_error_line()));
    EXPECT_TRUE(sent("<a href=\"/\">"));
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

// Internet Explorer can replace the body of an error answer with a page of its own; under status
// 200 the refusal text is shown.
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
    // Four of the six rows fail. Five failures block an address, so further failing rows could
    // make the passing ones fail too.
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
        // reset_connection leaves the record alone, so the value from a row that passed is cleared
        // here.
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
    LoginCheckValue check = post_login("taro", "secret");
    taro.list_time = local_seconds_now();  // the list has been written
    follow_link(check);
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->user, &taro);
    EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=" + std::to_string(check));
    // The record and its list time are still good, so the wrong number alone causes the refusal.
    // The suffix stays empty, and links on the refusal page carry no login on.
    follow_link(check + 1);
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_TRUE(connection->link_suffix.empty());
}

TEST_F(WebLoginTest, LoginByNameInTheLink) {
    settings().login_by_name = true;
    LoginCheckValue check = post_login("Taro", "secret");
    taro.list_time = local_seconds_now();
    follow_link(check, "Taro");
    EXPECT_EQ(connection->login_flag, 1);
    // The suffix repeats the name as the link gave it, "Taro", and not the POP3 user name.
    EXPECT_EQ(connection->link_suffix.view(), "?user=Taro?check=" + std::to_string(check));
    // The setting is read for each request: the same link, with a check value that is still right,
    // fails once the option is off.
    settings().login_by_name = false;
    follow_link(check, "Taro");
    EXPECT_EQ(connection->login_flag, 0);
}

// A record holds one check value, so the second login overwrites the first and the links of the
// first stop working.
TEST_F(WebLoginTest, ANewerLoginSupersedesTheOlder) {
    LoginCheckValue first = post_login("taro", "secret");
    reset_connection();
    LoginCheckValue second = post_login("taro", "secret");
    // With equal values the two links below would be the same, and the test would show nothing.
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
    // The limit itself, 3600, is already too old. 3598 leaves room for the clock to move on by a
    // second between setting the time and the check.
    const Case cases[] = {{0, true}, {3598, true}, {3600, false}, {4000, false}};
    for (const Case& c : cases) {
        taro.list_time = local_seconds_now() - c.list_age;
        follow_link(77);
        EXPECT_EQ(connection->login_flag == 1, c.passes) << c.list_age;
    }
}

TEST_F(WebLoginTest, CheckValueZeroNeverPasses) {
    taro.list_time = local_seconds_now();
    // Link and record agree on 0 here and the list is fresh, yet the login is refused, because 0
    // stands for a user without a login.
    taro.login_check_value = 0;
    follow_link(0);
    EXPECT_EQ(connection->login_flag, 0);
    // A missing check element has to end like a 0, not like a match with the 0 in the record.
    reset_connection();
    get("/mail/index.html?user=taro");  // no check element at all
    EXPECT_EQ(connection->login_flag, 0);
}

TEST_F(WebLoginTest, LanguageAloneGivesNoLogin) {
    get("/mail/index.html?lang=eng");
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_EQ(connection->link_suffix.view(), "?lang=eng");
}

// The value, the name and the list time would pass without browser_auth, so the setting alone
// causes the refusal.
TEST_F(WebLoginTest, BrowserAuthenticationIgnoresTheLinkSuffix) {
    settings().browser_auth = true;
    taro.login_check_value = 77;
    taro.list_time = local_seconds_now();
    follow_link(77);
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_TRUE(connection->link_suffix.empty());
}

// Refused credentials give -1, where a refused form or link gives 0. The header is accepted here
// although browser_auth is off, which is the default of the fixture.
TEST_F(WebLoginTest, BasicCredentials) {
    struct Case {
        std::string value;
        int login_flag;
    };
    // In the second row substr(6) removes "Basic " to test the scheme in capitals. The third row
    // yields the name "taro" and the password "secret". The passing rows come first, because later
    // ones could meet the block that follows five failures.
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

// Scheme and credentials are right, so the -1 comes from the missing blank alone.
TEST_F(WebLoginTest, AuthorizationWithoutBlankAfterTheColonIsRefused) {
    reset_connection();
    feed("GET /mail/index.html HTTP/1.0\r\nAuthorization:" + basic("taro:secret") + "\r\n\r\n");
    EXPECT_EQ(connection->login_flag, -1);
}

TEST_F(WebLoginTest, LongBasicNamesAreCut) {
    UserRecord& long_user = add_user(std::string(39, 'u').c_str(), std::string(39, 'p').c_str());
    // The name is cut from 45 to 39 characters and then equals the stored one. The password has
    // exactly 39 and arrives whole.
    send_authorization(basic(std::string(45, 'u') + ":" + std::string(39, 'p')));
    EXPECT_EQ(connection->user, &long_user);
}

TEST_F(WebLoginTest, ChallengeWithBrowserAuthentication) {
    settings().browser_auth = true;
    reset_connection();
    feed("GET /mail/index.html HTTP/1.0\r\n\r\n");
    // Must end the test when it fails, since the indexes up to 2 below would read past the end.
    ASSERT_GE(sink.pieces.size(), 3u);
    EXPECT_EQ(sink.pieces[0], "HTTP/1.0 401 Unauthorized\r\n");
    EXPECT_EQ(sink.pieces[1], "WWW-Authenticate: BASIC realm=\"pop3 user name and password\"\r\n");
    // The blank line closes the header, so the challenge has to come before it and the error page
    // after it.
    EXPECT_EQ(sink.pieces[2], "\r\n");
    EXPECT_TRUE(sent(login_error_line()));
    EXPECT_EQ(get_request_state(*connection), request_state::finished);
}

// A browser asks for a password when it gets a challenge. After refused credentials the 401 goes
// out without one, and the error page is what the user sees.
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
    // The browser sends its credentials along with later requests, so the links need no login
    // elements.
    EXPECT_TRUE(connection->link_suffix.empty());
}

// Failed logins from one address: the fifth blocks it, and then even the
// right password is refused, by the login error page, from that address
// only.
class WebLoginBlockTest : public WebLoginTest {
protected:
    // The address is held in network byte order and written as a little-endian machine reads it:
    // 127 is the lowest byte, 0x7F, and the final 1 the highest.
    static constexpr std::uint32_t kGuesser = 0x0100007F;  // 127.0.0.1
    static constexpr std::uint32_t kColleague = 0x0200007F;  // 127.0.0.2

    // The address belongs to the connection, so it has to be set after the reset and before the
    // request is fed.
    void from(std::uint32_t address) {
        reset_connection();
        connection->peer_address = address;
    }

    // Each failure comes over a connection of its own, which shows that failures are counted by
    // address and not by connection.
    void fail_logins(int times, const std::function<void()>& one_failure) {
        for (int i = 0; i < times; ++i) {
            from(kGuesser);
            one_failure();
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_NE(connection->login_flag, 1);
        }
    }

    // Expects the guesser's address to be blocked already. It tries the right password from there
    // and then from a second address, so it leaves a new check value in taro's record.
    void expect_refused_with_the_right_password() {
        from(kGuesser);
        post_login("taro", "secret");
        EXPECT_EQ(connection->login_flag, 0);
        EXPECT_EQ(connection->user, nullptr);
        EXPECT_TRUE(sent(login_error_line()));
        EXPECT_EQ(get_request_state(*connection), request_state::finished);
        // Not even sent on to the mail list (and so to the POP3 server).
        EXPECT_NE(get_request_state(*connection), request_state::mail_list);
        // The same user and password pass from here, so the block lies on the address and not on
        // the user.
        from(kColleague);
        post_login("taro", "secret");
        EXPECT_EQ(connection->login_flag, 1);
        EXPECT_EQ(get_request_state(*connection), request_state::mail_list);
    }
};

// Four failures are one short of the limit, so the address is still open.
TEST_F(WebLoginBlockTest, FourWrongPasswordsStillLetTheRightOneIn) {
    fail_logins(4, [this] { post_login("taro", "wrong"); });
    from(kGuesser);
    post_login("taro", "secret");
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(WebLoginBlockTest, FiveWrongPasswordsBlockTheAddress) {
    fail_logins(5, [this] { post_login("taro", "wrong"); });
    expect_refused_with_the_right_password();
}

TEST_F(WebLoginBlockTest, FiveWrongCheckValuesBlockTheAddress) {
    // With a fresh list a wrong value counts as a guess; an expired login would not be counted.
    taro.list_time = local_seconds_now();
    taro.login_check_value = 4711;
    // 4712 misses the stored 4711 by one.
    fail_logins(5, [this] { get("/mail/0001.html?user=taro?check=4712"); });
    expect_refused_with_the_right_password();
    // The right check value is refused from the blocked address too.
    taro.login_check_value = 4711;
    // The colleague's login inside the helper had replaced the check value, which is why 4711 had
    // to be set again for this link to be the right one.
    from(kGuesser);
    get("/mail/0001.html?user=taro?check=4711");
    EXPECT_EQ(connection->login_flag, 0);
}

TEST_F(WebLoginBlockTest, LinksWithoutLoginElementsCountNothing) {
    // Ten requests are twice the limit, so even one counted in two would block the address.
    fail_logins(10, [this] { get("/mail/index.html?lang=eng"); });
    from(kGuesser);
    post_login("taro", "secret");
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(WebLoginBlockTest, AnExpiredLoginIsNoGuess) {
    taro.login_check_value = 77;
    // The value 77 is right and only its hour is over, since 4000 seconds exceed 3600. Such a link
    // is refused but not counted, even six times.
    taro.list_time = local_seconds_now() - 4000;
    fail_logins(6, [this] { get("/mail/0001.html?user=taro?check=77"); });
    from(kGuesser);
    post_login("taro", "secret");
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(WebLoginBlockTest, FiveWrongBasicCredentialsBlockTheAddress) {
    fail_logins(5, [this] {
        // Fed directly, because send_authorization would reset the connection and lose the address
        // that from() has set.
        feed("GET /mail/index.html HTTP/1.0\r\nAuthorization: " + basic("taro:wrong") + "\r\n\r\n");
    });
    from(kGuesser);
    feed("GET /mail/index.html HTTP/1.0\r\nAuthorization: " + basic("taro:secret") + "\r\n\r\n");
    // The credentials are right, but the blocked address gets the same -1 as wrong ones.
    EXPECT_EQ(connection->login_flag, -1);
    from(kColleague);
    feed("GET /mail/index.html HTTP/1.0\r\nAuthorization: " + basic("taro:secret") + "\r\n\r\n");
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(WebLoginTest, CheckValuesAreNeverZeroAndAllDiffer) {
    std::set<LoginCheckValue> seen;
    for (int i = 0; i < 2000; ++i) {
        LoginCheckValue value = new_login_check_value();
        // A drawn 0 would shut its user out at once, since 0 is refused in a link.
        EXPECT_NE(value, 0u);
        seen.insert(value);
    }
    // 2000 draws of 64 bits: a repeat would mean far fewer bits of chance.
    EXPECT_EQ(seen.size(), 2000u);
}

// Every one of the 64 bits is set in about half of the values: a value cut
// to 31 or 32 bits, or a bit stuck at 0 or 1, shows at once.
TEST_F(WebLoginTest, EveryBitOfTheCheckValueVaries) {
    // The bounds 1700 and 2300 below belong to this number of draws and have to change with it.
    constexpr int kDraws = 4000;
    int set_count[64] = {};
    for (int i = 0; i < kDraws; ++i) {
        LoginCheckValue value = new_login_check_value();
        for (int bit = 0; bit < 64; ++bit) {
            // Shifts the bit to the lowest place and adds it, so each place counts how often its
            // bit was set.
            set_count[bit] += static_cast<int>((value >> bit) & 1u);
        }
    }
    for (int bit = 0; bit < 64; ++bit) {
        // Binomial(4000, 1/2): the mean 2000, the deviation about 32; the
        // bounds are more than 9 deviations away.
        EXPECT_GT(set_count[bit], 1700) << "bit " << bit;
        EXPECT_LT(set_count[bit], 2300) << "bit " << bit;
    }
}

TEST_F(WebLoginTest, CheckValuesOfTwentyDigitsPass) {
    taro.list_time = local_seconds_now();
    // These are 2^64-1, 2^63, 2^32 and 1: the first two do not fit a signed 64-bit type, and the
    // third does not fit 32 bits.
    const LoginCheckValue values[] = {18446744073709551615ull, 9223372036854775808ull,
                                      4294967296ull, 1ull};
    for (LoginCheckValue value : values) {
        taro.login_check_value = value;
        follow_link(value);
        EXPECT_EQ(connection->login_flag, 1) << value;
        EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=" + std::to_string(value));
        // Only the whole value passes, not its low 32 bits.
        follow_link(value & 0xFFFFFFFFull);
        // The mask turns the four values into 4294967295, 0, 0 and 1. Only the last is unchanged,
        // so only its link passes again.
        EXPECT_EQ(connection->login_flag == 1, value <= 0xFFFFFFFFull) << value;
    }
}

TEST_F(WebLoginTest, TheLongestSuffixFitsTheLinkSuffix) {
    // 39 characters are what the Basic login keeps of a name. With 20 digits and the language the
    // suffix has 6 + 39 + 7 + 20 + 9 = 81 characters, and losing one of them would break the
    // links.
    std::string name(39, 'n');
    UserRecord& longest = add_user(name.c_str(), "secret", "N");
    longest.list_time = local_seconds_now();
    longest.login_check_value = 18446744073709551615ull;
    reset_connection();
    get("/mail/0001.html?user=" + name + "?check=18446744073709551615?lang=eng");
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->link_suffix.view(),
              "?user=" + name + "?check=18446744073709551615?lang=eng");
}

TEST(LoginCheckValueText, ParsesDecimalsOfAtMostTwentyDigits) {
    struct Case {
        const char* text;
        LoginCheckValue value;
    };
    // Parsing stops at the first character that is no digit, so "42?lang=eng" gives 42. Text
    // without a usable number gives 0, the value that does not pass as a login. The limit of
    // digits counts leading zeros, so the 21-digit row is refused although its value is 1.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"42?lang=eng", 42},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},   // 2^64 does not fit
        {"99999999999999999999", 0},
        {"000000000000000000001", 0},  // 21 digits
        {"", 0},
        {"x1", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_login_check_value(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace qavo

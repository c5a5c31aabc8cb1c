/*
 * Sends whole requests through the HTTP fixture and checks what their targets become on the
 * connection: page code, message number, language, login state and the values taken from the
 * query. User records, settings and files in the work folder are set up before the request,
 * because the routing depends on them, and they outlive reset_connection. The last two tests leave
 * the fixture aside and call the percent decoders directly, in the plain form and in the UTF-8
 * form that yields CP932 bytes.
 */
#include "server/url_router.h"

#include <gtest/gtest.h>

#include <string>

#include "common/local_seconds.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/percent_decoding.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// Adds the record behind a link login: `?user=...?check=...` passes when the record holds the same
// check value and a recent list time.
class UrlRouterTest : public HttpFixture {
protected:
    // A user logged in a moment ago, with the check value `check`.
    UserRecord& logged_in_user(const char* pop3_user, std::int32_t check) {
        // The password plays no part in these tests, since a link is checked by its check value.
        UserRecord& user = add_user(pop3_user, "pw");
        user.login_check_value = check;
        // A login ends an hour after the last list, so without a fresh time the right check value
        // would be refused.
        user.list_time = local_seconds_now();
        return user;
    }
};

// Nobody is logged in here, so the page code follows from the path alone. The digits that begin a
// file name give the message number: "0012.html" gives 12, and "7.x.txt" gives 7, with "txt"
// choosing the text file instead of the list.
TEST_F(UrlRouterTest, PageCodesAndNumbers) {
    struct Case {
        const char* target;
        int page_code;
        int message_number;
    };
    // The last row differs from "/index.html?lang=eng", which a later test routes to the top page:
    // the bare "/" is not recognised with a query behind it.
    const Case cases[] = {
        {"/", page_code::top_page, 0},
        {"/index.html", page_code::top_page, 0},
        {"/mail", page_code::mail_list, 0},
        {"/mail/", page_code::mail_list, 0},
        {"/mail/index.html", page_code::mail_list, 0},
        {"/mail/index.html#12", page_code::mail_list, 0},
        {"/mail/0012.html", page_code::mail_list, 12},
        {"/mail/0012.txt", page_code::message_text_file, 12},
        {"/mail/7.x.txt", page_code::message_text_file, 7},  // the text after the last "."
        {"/mail/new/", page_code::registration, 0},
        {"/mail/new/index.html", page_code::registration, 0},
        {"/mail/setup/index.html", page_code::settings, 0},
        {"/mail/write/index.html", page_code::write_mail, 0},
        {"/mail/book/", page_code::address_book, 0},
        {"/mail/sent/", page_code::sent_mail, 0},
        {"/mail/sent/0004.html", page_code::sent_mail, 4},
        {"/mail/logout/", page_code::logout, 0},
        {"/mail/logout/index.html", page_code::logout, 0},
        {"/mail/~nobody/file.txt", page_code::not_found, 0},
        {"/mail/setupx/", page_code::not_found, 0},  // an attachment of user "etupx"
        {"/remote/", page_code::not_found, 0},       // remote control is off
        {"/Mail/", page_code::not_found, 0},         // elements are case-sensitive
        {"/nothing.html", page_code::not_found, 0},
        {"/?lang=eng", page_code::not_found, 0},
    };
    for (const Case& c : cases) {
        // A row that expects 0 must not inherit a number from the row before it, such as the 12 of
        // "/mail/0012.html".
        reset_connection();
        get(c.target);
        EXPECT_EQ(connection->page_code, c.page_code) << c.target;
        EXPECT_EQ(connection->message_number, c.message_number) << c.target;
    }
}

TEST_F(UrlRouterTest, TopPageName) {
    // This moves the built top page to another name. "/" and "/index.html" then lose their special
    // meaning, and "/" goes on to the static lookup.
    settings().top_page = "start.html";
    // The file has to exist, since a static name without a file ends as not_found, like
    // "/nothing.html" above.
    work.put("html/index.html", "static");
    get("/start.html");
    EXPECT_EQ(connection->page_code, page_code::top_page);
    reset_connection();
    get("/");  // now the html folder's own index.html
    EXPECT_EQ(connection->page_code, page_code::static_get);
    // The path is relative to the work folder and uses the Windows separator.
    EXPECT_EQ(connection->request_file_path.view(), "html\\index.html");
}

TEST_F(UrlRouterTest, LanguageElement) {
    get("/index.html?lang=eng");
    EXPECT_EQ(connection->page_code, page_code::top_page);
    EXPECT_EQ(connection->language, Language::english);
    // The language is kept in the suffix, so links built with it lead to English pages again.
    EXPECT_EQ(connection->link_suffix.view(), "?lang=eng");
    EXPECT_EQ(connection->login_flag, 0);
}

TEST_F(UrlRouterTest, LoginElementsAnywhereInTheQuery) {
    // The query elements are separated by "?" and not by "&", and the check value 4711 has to
    // match the one in the link.
    logged_in_user("taro", 4711);
    get("/mail/0003.html?user=taro?check=4711?lang=eng");
    EXPECT_EQ(connection->page_code, page_code::mail_list);
    EXPECT_EQ(connection->message_number, 3);
    EXPECT_EQ(connection->login_flag, 1);
    // The suffix is put together in the order user, check, language.
    EXPECT_EQ(connection->link_suffix.view(), "?user=taro?check=4711?lang=eng");
    // The language element before the user element.
    reset_connection();
    get("/mail/0003.html?lang=eng?user=taro?check=4711");
    EXPECT_EQ(connection->login_flag, 1);
    EXPECT_EQ(connection->language, Language::english);
}

// The element has the form number.identifier. The number arrives negated, which tells a deletion
// from a request to show that message, and the identifier is percent-decoded: "5.ID%40host" gives
// -5 and "ID@host".
TEST_F(UrlRouterTest, DeleteLinkOfTheMailList) {
    logged_in_user("taro", 9);
    get("/mail/index.html?delete=5.ID%40host?user=taro?check=9");
    EXPECT_EQ(connection->page_code, page_code::mail_list);
    EXPECT_EQ(connection->message_number, -5);
    EXPECT_EQ(connection->delete_list.view(), "ID@host");

    // This request and the two after it carry no login elements, so reading the delete element
    // does not depend on a login. Code that acts on it has to look at the login itself.
    reset_connection();
    get("/mail/index.html?delete=5.A,B");  // the identifier ends at a comma
    EXPECT_EQ(connection->delete_list.view(), "A");

    reset_connection();
    get("/mail/index.html?delete=x5.ID");  // not a number: a plain list request
    EXPECT_EQ(connection->message_number, 0);
    EXPECT_TRUE(connection->delete_list.empty());

    reset_connection();
    get("/mail/index.html?delete=8");  // no identifier at all
    // A negative number can come without an identifier, so neither value may be taken as proof of
    // the other.
    EXPECT_EQ(connection->message_number, -8);
    EXPECT_TRUE(connection->delete_list.empty());
}

// The sent mail list reads the same element but keeps the identifier in sent_delete_id, apart from
// the delete_list of the mail list.
TEST_F(UrlRouterTest, DeleteLinkOfTheSentMailList) {
    get("/mail/sent/index.html?delete=7.ID");
    EXPECT_EQ(connection->page_code, page_code::sent_mail);
    EXPECT_EQ(connection->message_number, -7);
    EXPECT_EQ(connection->sent_delete_id.view(), "ID");

    // The next "?" ends the identifier, so "AB?x" leaves "AB".
    reset_connection();
    get("/mail/sent/index.html?delete=7.AB?x");
    EXPECT_EQ(connection->sent_delete_id.view(), "AB");
}

TEST_F(UrlRouterTest, AddressBookElements) {
    logged_in_user("taro", 9);
    get("/mail/book/index.html?back=0003?add=a%40b.example?user=taro?check=9");
    EXPECT_EQ(connection->page_code, page_code::address_book);
    // The slot keeps the text as it came, with its leading zeros, and not the number 3. The added
    // address is percent-decoded.
    EXPECT_STREQ(connection->form_slots[form_slot::back_number], "0003");
    EXPECT_STREQ(connection->form_slots[form_slot::added_address], "a@b.example");
    EXPECT_EQ(connection->login_flag, 1);
}

TEST_F(UrlRouterTest, PrefilledRecipient) {
    get("/mail/write/index.html?to=a@b.example?lang=eng");
    EXPECT_EQ(connection->page_code, page_code::write_mail);
    // The recipient ends at the "?" of the language element, and an "@" that is not escaped is
    // accepted.
    EXPECT_EQ(connection->prefilled_recipient.view(), "a@b.example");
}

// Below /mail/logout/ a name other than index.html is looked up in the html folder, so this target
// opens html/bye.gif.
TEST_F(UrlRouterTest, LogoutFolderFiles) {
    work.put("html/bye.gif", "GIF");
    get("/mail/logout/bye.gif");
    EXPECT_EQ(connection->page_code, page_code::static_get);
    // The request carries no login elements, so the 1 comes from the route and does not show that
    // a user was checked.
    EXPECT_EQ(connection->login_flag, 1);
    // Descriptors count from 0; a negative value means that no file is open.
    EXPECT_GE(connection->open_file, 0);
}

// The same target gives not_found under browser_auth alone and logout once close_browser is set as
// well.
TEST_F(UrlRouterTest, LogoutWithBrowserAuthenticationNeedsTheCloseOption) {
    settings().browser_auth = true;
    get("/mail/logout/");
    EXPECT_EQ(connection->page_code, page_code::not_found);
    reset_connection();
    settings().close_browser = true;
    get("/mail/logout/");
    EXPECT_EQ(connection->page_code, page_code::logout);
}

TEST_F(UrlRouterTest, SuspendedServiceRoutesOnlyBackgroundAndRemote) {
    settings().service_active = 0;
    // Remote control is off by default, and "/remote/" would then be not_found with or without the
    // suspension.
    settings().remote_control = true;
    settings().background_image = (work.path() / "back.jpg").string();
    work.put("back.jpg", "JPEG");
    // The page exists, so its not_found below is due to the suspended service and not to a missing
    // file.
    work.put("html/page.html", "page");
    struct Case {
        const char* target;
        int page_code;
    };
    const Case cases[] = {
        {"/", page_code::not_found},
        {"/mail/index.html", page_code::not_found},
        {"/page.html", page_code::not_found},
        {"/back/other.gif", page_code::static_get},
        {"/remote/index.html", page_code::remote_control},
    };
    for (const Case& c : cases) {
        reset_connection();
        get(c.target);
        EXPECT_EQ(connection->page_code, c.page_code) << c.target;
    }
}

// Below /back/ the requested name is ignored and the one configured image is opened:
// "anything.gif" yields sky.jpg.
TEST_F(UrlRouterTest, BackgroundImageWhateverTheName) {
    // The image lies outside the html folder, which is allowed for this setting but not for a
    // requested path.
    settings().background_image = (work.path() / "sky.jpg").string();
    work.put("sky.jpg", "JPEG");
    get("/back/anything.gif");
    EXPECT_EQ(connection->page_code, page_code::static_get);
    EXPECT_EQ(connection->request_file_path.view(), settings().background_image.view());
}

TEST_F(UrlRouterTest, StaticFilesStayInsideTheHtmlFolder) {
    // The file exists one level above the html folder, so not_found below is due to the ".." and
    // not to a missing file.
    work.put("secret.txt", "secret");
    get("/../secret.txt");
    EXPECT_EQ(connection->page_code, page_code::not_found);
    EXPECT_LT(connection->open_file, 0);
}

// The query is not cut off before the static lookup, so "page.html?lang=eng" matches no file
// although page.html exists.
TEST_F(UrlRouterTest, StaticLookupKeepsOtherQueryElements) {
    work.put("html/page.html", "page");
    get("/page.html?lang=eng");
    EXPECT_EQ(connection->page_code, page_code::not_found);
    reset_connection();
    get("/page.html");
    EXPECT_EQ(connection->page_code, page_code::static_get);
}

TEST_F(UrlRouterTest, AttachmentNameIsDecodedFromUtf8) {
    UserRecord& user = add_user("taro", "pw");
    // Another name fills slot 0, so the hit on slot 1 shows that names are compared and not that
    // the first slot was taken.
    user.attachment_file_names[0] = "a.gif";
    user.attachment_file_names[1] = "あ.txt";  // Shift_JIS in the slot
    user.attachment_slot_counter = 2;
    get("/mail/~taro/%E3%81%82.txt");
    EXPECT_EQ(connection->page_code, page_code::attachment);
    // For an attachment the message number is the index of the slot.
    EXPECT_EQ(connection->message_number, 1);
    // The owner of the attachment is kept apart from the logged-in user, so code that serves the
    // file has to read attachment_user.
    EXPECT_EQ(connection->attachment_user, &user);
    // The route does not log anybody in: that is the request's own login.
    EXPECT_EQ(connection->login_flag, 0);
    EXPECT_EQ(connection->user, nullptr);
}

// A link may hold the stored CP932 bytes or the UTF-8 form of the name, and both have to find the
// slot. In the first row C3 BD is also a valid UTF-8 character that CP932 lacks, so the UTF-8
// reading alone would miss the name. In the last row the second byte, 5C, is a backslash in ASCII,
// yet it belongs to the character and separates no path.
TEST_F(UrlRouterTest, AttachmentLinksOfTheStoredBytesRouteToTheirSlot) {
    UserRecord& user = add_user("taro", "pw");
    const struct {
        const char* stored;
        const char* path;
    } cases[] = {
        {"\xC3\xBD\xC4.txt", "%C3%BD%C4.txt"},          // half-width katakana that read as UTF-8 too
        {"\x84\x50\x84\x82.txt", "%84%50%84%82.txt"},  // Cyrillic in CP932
        {"\x84\x50\x84\x82.txt", "%D0%9F%D1%80.txt"},  // the same name as a browser's UTF-8
        {"\x83\xBF.txt", "%CE%B1.txt"},                // Greek, UTF-8
        {"caf_.txt", "caf%C3%A9.txt"},                 // what CP932 lacks is "_" in both
        {"\x82\xA0.txt", "%E3%81%82.txt"},
        {"\x95\x5C.xls", "%95%5C.xls"},
    };
    for (const auto& c : cases) {
        reset_connection();
        user.attachment_file_names[0] = "a.gif";
        user.attachment_file_names[1] = c.stored;
        user.attachment_slot_counter = 2;
        get(std::string("/mail/~taro/") + c.path);
        EXPECT_EQ(connection->page_code, page_code::attachment) << c.path;
        EXPECT_EQ(connection->message_number, 1) << c.path;
    }
}

TEST_F(UrlRouterTest, AttachmentByContentId) {
    UserRecord& user = add_user("taro", "pw");
    user.attachment_file_names[0] = "image1.jpg";
    // Names and content identifiers share the slot index, so either of them leads to slot 0.
    user.attachment_content_ids[0] = "part1@host";
    user.attachment_slot_counter = 1;
    get("/mail/~taro/part1@host");
    EXPECT_EQ(connection->page_code, page_code::attachment);
    // Slot 0 is a hit like the others; only the page code tells it from "no number".
    EXPECT_EQ(connection->message_number, 0);
    reset_connection();
    get("/mail/~taro/other.jpg");
    EXPECT_EQ(connection->page_code, page_code::not_found);
}

TEST_F(UrlRouterTest, LongElementsAreCut) {
    // The overlong name must neither disturb the page code nor log anybody in.
    std::string name(5000, 'n');
    get("/mail/index.html?user=" + name + "?check=1");
    EXPECT_EQ(connection->page_code, page_code::mail_list);
    EXPECT_EQ(connection->login_flag, 0);
    reset_connection();
    std::string recipient(400, 'r');
    get("/mail/write/index.html?to=" + recipient);
    // Of 400 characters 299 are kept and the rest is dropped.
    EXPECT_EQ(connection->prefilled_recipient.size(), 299u);
}

// An escape needs two hexadecimal digits in either case; otherwise its characters stay as they
// are, as in "%4g" and "100%".
TEST(PercentDecoding, PlainForm) {
    struct Case {
        const char* source;
        // The limit counts decoded bytes, not source characters: "%41%42%43" with a limit of 2
        // gives "AB".
        std::size_t max_bytes;
        const char* decoded;
    };
    const Case cases[] = {
        {"a%40b", 99, "a@b"},   {"%zz", 99, "%zz"}, {"%4", 99, "%4"},  {"%4g", 99, "%4g"},
        {"100%", 99, "100%"},   {"%2f%2F", 99, "//"}, {"abcdef", 3, "abc"},
        {"%41%42%43", 2, "AB"},
    };
    for (const Case& c : cases) {
        // One byte more than the largest limit of 99, for the terminating zero.
        char target[100];
        percent_decode(target, c.source, c.max_bytes);
        EXPECT_STREQ(target, c.decoded) << c.source;
    }
}

// A complete UTF-8 character becomes its CP932 bytes, or one "_" if CP932 lacks it, however many
// bytes it had. Bytes that form no valid character pass unchanged, which keeps links with
// Shift_JIS bytes working.
TEST(PercentDecoding, Utf8Form) {
    struct Case {
        const char* source;
        const char* decoded;
    };
    // The expected Japanese literals are Shift_JIS too, so the rows depend on the compiler's
    // execution character set.
    const Case cases[] = {
        {"%E3%81%82.txt", "あ"
                          ".txt"},
        {"%E3%81%82%E3%81%84", "あい"},
        {"%41%42%43", "ABC"},
        {"%E3%81x", "\xE3\x81x"},        // a sequence cut short by a plain byte
        {"%D0%9F%D1%80%D0%B8.txt", "\x84\x50\x84\x82\x84\x79.txt"},  // Cyrillic: CP932 has it
        {"%CE%B1%CE%B2", "\x83\xBF\x83\xC0"},  // Greek
        {"%C3%A9t%C3%A9", "_t_"},          // not in CP932: "_", as a stored name has it
        {"%F0%9F%98%80.png", "_.png"},     // four bytes
        {"%ef%bd%b1", "\xB1"},              // half-width katakana, lower-case escapes
        {"%C0%AF", "\xC0\xAF"},            // an overlong "/" is no character
        {"%ED%A0%80", "\xED\xA0\x80"},     // nor is a surrogate
        {"%82%A0.txt", "\x82\xA0.txt"},   // Shift_JIS bytes stay as they are
        {"a%zz", "a%zz"},
    };
    for (const Case& c : cases) {
        char target[100];
        percent_decode_utf8(target, c.source, 99);
        EXPECT_STREQ(target, c.decoded) << c.source;
    }
}

}  // namespace
}  // namespace qavo

/*
 * Feeds whole HTTP POST requests through a connection and checks what the form parser leaves
 * behind: text in the form slots and the quote, numbers in the delete list, and uploaded files
 * below temp. Small builders turn parts into a multipart body, and the two post helpers wrap a
 * body in request headers. A test that posts twice calls reset_connection in between and, where
 * uploads follow, puts the user on the connection again. Uploads need that user; plain fields are
 * taken without one.
 */
#include "http/form_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/message_catalogue.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "unit/support/http_fixture.h"

namespace qavo {
namespace {

// A delimiter line puts two more dashes in front, so it reads ------b0undary, with six.
const std::string kBoundary = "----b0undary";

struct Part {
    std::string headers;  // the Content-Disposition line (and any more)
    std::string data;
};

// The CR LF after the data belongs to the delimiter that follows, not to the part: an upload of
// "A" is sent as A CR LF and has to be stored as one byte. Nothing is escaped here, so the data
// must not contain the delimiter itself.
std::string multipart_body(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& part : parts) {
        body += "--" + kBoundary + "\r\n" + part.headers + "\r\n\r\n" + part.data + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

Part field(const std::string& name, const std::string& value) {
    return {"Content-Disposition: form-data; name=\"" + name + "\"", value};
}

// The file name goes in as given, so a test can pass a full path or an empty name. The blank line
// that ends the headers comes from multipart_body.
Part upload(const std::string& name, const std::string& file_name, const std::string& data) {
    return {"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file_name +
                "\"\r\nContent-Type: application/octet-stream",
            data};
}

class FormParserTest : public HttpFixture {
protected:
    FormParserTest() { std::filesystem::create_directory(work.path() / "temp"); }

    // Puts the connection into the logged-in state without a login request. login_name stays
    // unset, since the upload folder follows from the user record. After reset_connection this has
    // to be done again before another upload.
    void log_in() {
        UserRecord& user = add_user("taro", "pw");
        connection->user = &user;
        connection->login_flag = 1;
    }

    // The length counts the encoded body, so a percent escape is three bytes.
    int post_urlencoded(const std::string& body, const std::string& path = "/mail/write/index.html") {
        return feed("POST " + path + " HTTP/1.0\r\nContent-length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    }

    int post_multipart(const std::string& body, const std::string& user_agent = "Mozilla/4.0") {
        return feed("POST /mail/write/index.html HTTP/1.0\r\nUser-Agent: " + user_agent +
                    "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // Reads up to the first NUL, so this suits text slots. Flag slots hold the byte 1 and are
    // compared directly.
    std::string slot(int index) const { return connection->form_slots[index]; }

    // Where the upload n of `posted` lies: "temp/taro/taro.B.n".
    std::filesystem::path upload_path(const Connection& posted, int n) const {
        std::string path = upload_file_path(posted, n);
        // A backslash is an ordinary character in a file name here; left in place, the whole path
        // would name a single file in the work folder.
        std::replace(path.begin(), path.end(), '\\', '/');
        return work.path() / path;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file, so a test
    // that cares about the difference has to use upload_exists.
    std::string read_upload(int n, const Connection* posted = nullptr) const {
        std::ifstream file(upload_path(posted != nullptr ? *posted : *connection, n), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    bool upload_exists(int n) const {
        // The batch is tested first because upload_file_path can return an empty name, as it does
        // without a user. Joined to the work folder, an empty name gives the folder itself, which
        // exists, and the answer would be true.
        return connection->upload_batch != 0 && std::filesystem::exists(upload_path(*connection, n));
    }
};

TEST_F(FormParserTest, MailFieldsAppendRecipients) {
    // The subject goes to slot 0 and the recipients to slots 1 to 3, in the order to, cc, bcc. A
    // repeated recipient field is joined to the earlier one with a comma.
    ASSERT_EQ(post_urlencoded("send_to=x&send_to=y&send_subject=s&send_cc=&send_bcc=z"), 1);
    EXPECT_EQ(slot(1), "x,y");
    EXPECT_EQ(slot(0), "s");
    EXPECT_EQ(slot(2), "");  // an empty value is ignored
    EXPECT_EQ(slot(3), "z");
}

TEST_F(FormParserTest, RecipientsStayWithin299Bytes) {
    // 290 bytes and the comma make 291, which leaves room for 8 of the 13 letters that follow.
    std::string first(290, 'a');
    ASSERT_EQ(post_urlencoded("send_to=" + first + "&send_to=bcdefghijklmn&send_to=z"), 1);
    EXPECT_EQ(slot(1), first + ",bcdefghi");  // 299 bytes: nothing more, no comma
    reset_connection();
    std::string full(298, 'a');
    ASSERT_EQ(post_urlencoded("send_to=" + full + "&send_to=b"), 1);
    EXPECT_EQ(slot(1), full + ",");  // the comma fits, the value does not
}

TEST_F(FormParserTest, MessageTextLineByLine) {
    // The text is split into lines after decoding: %3D turns the third line into user_name=keep,
    // which then counts as a field and is missing from the quote.
    ASSERT_EQ(post_urlencoded("send_to=x&message=line+one%0D%0Aline+two%0D%0A"
                              "user_name%3Dkeep%0D%0Alast&upload_no=1&send_subject=s"),
              1);
    // A text line that looks like a field is taken as one; "upload..." ends
    // the text; later fields still count.
    EXPECT_EQ(quote(), "line one\r\nline two\r\nlast\r\n");
    EXPECT_EQ(slot(4), "keep");
    EXPECT_EQ(slot(0), "s");
}

TEST_F(FormParserTest, MessageTextLimit) {
    // Each line is stored with CR LF even though only %0A is posted, so it takes 1002 bytes. 127
    // of them make 127,254 bytes; one more would make 128,256 and pass the limit.
    std::string line(1000, 'm');
    std::string body = "message=";
    for (int i = 0; i < 130; ++i) {
        body += line + "%0A";
    }
    body += "short";
    ASSERT_EQ(post_urlencoded(body), 1);
    // 127 lines of 1002 bytes fit below 127,984; the 128th does not, nor any
    // further long line; the short one still does.
    EXPECT_EQ(connection->posted_text_length, 127 * 1002 + 7);
    // The last line was posted without a line end and gets one: 5 + 2 = 7 bytes, 127,261 in all.
    EXPECT_EQ(quote().substr(quote().size() - 7), "short\r\n");
}

TEST_F(FormParserTest, SettingsFields) {
    // Several values are one character longer than their slot takes: 123 for the rows, 1234 for
    // the columns, five ">" for the quotation mark and 345 for the upload number. Each loses its
    // last character.
    ASSERT_EQ(post_urlencoded("user_id=someone&user_pass0=p0&user_pass1=p1&user_pass2=p2&"
                              "user_name=Name&user_mail_address=a%40b.example&user_row_count=123&"
                              "user_column_count=1234&user_quotation=%3E%3E%3E%3E%3E&"
                              "user_header_flag=on&user_cc_flag=x&user_bcc_flag=&user_delete_flag=1&"
                              "user_jump_flag=1&user_apop_flag=1&user_poppassd=1&user_folding=1&"
                              "user_save_text=1&user_delete_link=1&user_upload_no=345&user_other=1",
                              "/mail/setup/index.html"),
              1);
    EXPECT_EQ(slot(0), "someone");
    EXPECT_EQ(slot(1), "p0");
    EXPECT_EQ(slot(2), "p1");
    EXPECT_EQ(slot(3), "p2");
    EXPECT_EQ(slot(4), "Name");
    EXPECT_EQ(slot(5), "a@b.example");
    EXPECT_EQ(slot(6), "12");
    EXPECT_EQ(slot(7), "123");
    EXPECT_EQ(slot(8), ">>>>");
    EXPECT_EQ(slot(27), "34");
    // The ten flag fields arrive as "on", "x", "1" and, for user_bcc_flag, with no value, yet ten
    // slots are set: what counts is that the field was posted. The slot holds the byte 1, not the
    // digit.
    for (int flag : {9, 10, 11, 12, 13, 22, 23, 26, 28, 29}) {
        EXPECT_EQ(connection->form_slots[flag][0], 1) << "slot " << flag;
    }
    // user_other is no known setting and must not spill into a slot next to the flags.
    EXPECT_EQ(connection->form_slots[14][0], 0);
}

TEST_F(FormParserTest, SlotsAreCutBetweenCharacters) {
    // 19 double-byte characters and one more: 39 bytes keep 19 of them.
    std::string name;
    for (int i = 0; i < 20; ++i) {
        name += "\x82\xA0";
    }
    std::string encoded;
    // The byte has to be unsigned: a signed 0x82 would be widened to a negative int, and %02X
    // would print FFFFFF82 instead of 82.
    for (unsigned char c : name) {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += escape;
    }
    ASSERT_EQ(post_urlencoded("user_name=" + encoded, "/mail/setup/index.html"), 1);
    // The 40 bytes are cut to 38, not 39, because a 39th byte would be a lead byte without its
    // trail byte.
    EXPECT_EQ(slot(4), name.substr(0, 38));
}

TEST_F(FormParserTest, LoginFields) {
    std::string long_name(50, 'n');
    ASSERT_EQ(post_urlencoded("a=" + long_name + "&b=secret", "/remote/index.html"), 1);
    // The name is cut to 39 bytes without an error, and the password goes to slot 2, not slot 1.
    EXPECT_EQ(slot(0), long_name.substr(0, 39));
    EXPECT_EQ(slot(2), "secret");
}

TEST_F(FormParserTest, DeleteBoxesAndListTime) {
    ASSERT_EQ(post_urlencoded("delete_3=on&delete_5=on&list_time=12345&list_time=x",
                              "/remote/index.html"),
              1);
    // The numbers come from the field names, in the order posted, and each is followed by a comma,
    // the last one too.
    EXPECT_EQ(connection->delete_list.view(), "3,5,");
    // The second list_time is no number and leaves the first value standing.
    EXPECT_EQ(connection->posted_list_time, 12345);
}

TEST_F(FormParserTest, PlainAddressBookEntries) {
    // Name and address are paired by the number at the end of the field name. The delete box of
    // entry 2 arrives between its name and its address, so the entry has to be dropped even though
    // the address comes later.
    ASSERT_EQ(post_urlencoded("book_name1=Ann&book_mail_address1=ann%40a.example&"
                              "book_name2=Bob&book_delete2=on&book_mail_address2=bob%40b.example&"
                              "book_name3=C%2C+D&book_mail_address3=cd%40c.example&"
                              "book_name4=E&book_mail_address4=&"
                              "book_name5=F&book_mail_address6=f%40f.example",
                              "/mail/book/index.html"),
              1);
    // Bob is deleted; the name with a comma is kept but flagged; an entry
    // without address and one whose numbers differ are dropped.
    EXPECT_EQ(quote(), "Ann <ann@a.example>,C, D <cd@c.example>");
    // One message only: the deleted and the incomplete entries are dropped without a report.
    EXPECT_EQ(slot(form_slot::book_error),
              std::string(catalogue_text(119, Language::japanese)) + "\r\n");
}

TEST_F(FormParserTest, AddressBookEntryWithABadAddress) {
    // The address has no dot after the "@". It is reported with text 120 but still stays in the
    // list, so the typed entry is not lost.
    ASSERT_EQ(post_urlencoded("book_name0=Ann&book_mail_address1=ann%40nodot",
                              "/mail/book/index.html"),
              1);
    EXPECT_EQ(quote(), "Ann <ann@nodot>");  // a nameless number 0 takes the address's entry
    EXPECT_EQ(slot(form_slot::book_error),
              std::string(catalogue_text(120, Language::japanese)) + "\r\n");
}

TEST_F(FormParserTest, ScriptedBrowsersPostNoBookFields) {
    // The length is written by hand and must follow the body: 14 bytes for the name field, 1 for
    // the "&" and 26 for the address field make 41.
    ASSERT_EQ(feed("POST /mail/book/index.html HTTP/1.0\r\nUser-Agent: Mozilla/3.0\r\n"
                   "Content-length: 41\r\n\r\nbook_name1=Ann&book_mail_address1=a%40b.c"),
              1);
    EXPECT_EQ(quote(), "");
}

TEST_F(FormParserTest, MultipartFieldsAndMessage) {
    log_in();
    // The message ends without a line end and gets one in the quote, as in a urlencoded post. The
    // field "other" is unknown and is passed over.
    ASSERT_EQ(post_multipart(multipart_body({field("send_to", "x"), field("send_to", "y"),
                                             field("send_subject", "s"),
                                             field("message", "one\r\ntwo"),
                                             field("user_name", "N"), field("other", "o")})),
              1);
    EXPECT_EQ(slot(1), "x,y");
    EXPECT_EQ(slot(0), "s");
    EXPECT_EQ(slot(4), "N");
    EXPECT_EQ(quote(), "one\r\ntwo\r\n");
}

TEST_F(FormParserTest, UploadKeepsEveryByteButTheLineEndBeforeTheBoundary) {
    log_in();
    // The count is needed because the data holds a NUL after "bin". The literal has 18 characters,
    // and the 19th byte is its closing NUL, so the data ends in LF NUL.
    std::string binary("bin\0ary\r\n\r\nmore\rx\n", 19);
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "C:\\dir\\a.txt", "A\r\nB"),
                                             upload("upload1", "/home/me/b.bin", binary),
                                             upload("upload2", "c.txt", "ends\r\n")})),
              1);
    EXPECT_EQ(read_upload(0), "A\r\nB");
    EXPECT_EQ(read_upload(1), binary);
    // Two line ends precede the boundary here, and only the second belongs to it.
    EXPECT_EQ(read_upload(2), "ends\r\n");
    // Browsers may send a full path; the part up to the last backslash or slash is dropped.
    EXPECT_STREQ(connection->upload_names[0], "a.txt");
    EXPECT_STREQ(connection->upload_names[1], "b.bin");
    EXPECT_EQ(connection->upload_counter, 3);
    // A negative descriptor means that no upload file was left open when the post ended.
    EXPECT_LT(connection->open_file, 0);
    EXPECT_EQ(upload_file_path(*connection, 1), "temp\\taro\\taro." + std::to_string(connection->upload_batch) + ".1");
}

TEST_F(FormParserTest, UploadsOfTwoRequestsOfOneUserKeepApart) {
    // Two tabs of one user post their write forms at the same moment: each
    // request's files are its own, so neither mail goes out with the
    // other's attachment or with none.
    log_in();
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "first.txt", "first tab")})), 1);
    // The move leaves the fixture without a connection, so reset_connection must come before the
    // next use. The first record stays alive, since its batch number is needed to find its file.
    std::unique_ptr<Connection> first = std::move(connection);
    reset_connection();
    // Both requests must share one user record, so it is taken over from the first connection
    // instead of being added again.
    connection->user = first->user;
    connection->login_flag = 1;
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "second.txt", "second tab"),
                                             upload("upload1", "more.txt", "more")})),
              1);
    EXPECT_NE(first->upload_batch, connection->upload_batch);
    EXPECT_NE(upload_file_path(*first, 0), upload_file_path(*connection, 0));
    EXPECT_EQ(read_upload(0, first.get()), "first tab");
    EXPECT_EQ(read_upload(0), "second tab");
    EXPECT_EQ(read_upload(1), "more");
    // One file of the first request and two of the second: nothing was overwritten or left over.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path() / "temp" / "taro"),
                            std::filesystem::directory_iterator()),
              3);
}

TEST_F(FormParserTest, UnsentUploadsAreRemovedAndNothingElse) {
    log_in();
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "a.txt", "A"), upload("upload1", "b.txt", "B")})),
              1);
    std::filesystem::path folder = work.path() / "temp" / "taro";
    work.put("temp/taro/photo.jpg", "an attachment of the message shown last");
    // This name has the form of an upload but a different batch number. The test relies on the
    // request's own batch not being 999.
    work.put("temp/taro/taro.999.0", "another request's upload");
    remove_unsent_uploads(*connection);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"photo.jpg", "taro.999.0"}));
}

TEST_F(FormParserTest, ARequestWithoutUploadsRemovesNothing) {
    log_in();
    // This is the name that a batch of 0 would give, so a removal that did not stop for a request
    // without uploads would hit this file.
    work.put("temp/taro/taro.0.0", "kept");
    ASSERT_EQ(post_multipart(multipart_body({field("send_to", "x@example.jp")})), 1);
    remove_unsent_uploads(*connection);
    EXPECT_TRUE(std::filesystem::exists(work.path() / "temp/taro/taro.0.0"));
}

TEST_F(FormParserTest, LongUploadLinesArriveWhole) {
    log_in();
    std::string data(10000, 'd');
    // The CR LF fills bytes 4095 and 4096 of the data, with 5904 bytes after it that hold no line
    // end. A CR LF may be the one before the boundary, so it can only be written once the next
    // bytes are known.
    data[4094] = '\r';
    data[4095] = '\n';
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "big", data)})), 1);
    EXPECT_EQ(read_upload(0), data);
}

TEST_F(FormParserTest, AnUploadThatCannotBeWrittenMarksThePostAndItsFilesGo) {
    log_in();
    // The second upload's file leads to a device that is always full.
    connection->upload_batch = 7;
    std::filesystem::create_directories(work.path() / "temp" / "taro");
    // Opening /dev/full succeeds and each write fails with ENOSPC, so the error shows up only when
    // data is stored. The link is named for batch 7 and upload 1, which works because the parser
    // keeps a batch number that is already set.
    std::filesystem::create_symlink("/dev/full", work.path() / "temp" / "taro" / "taro.7.1");
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "a.txt", "A"), upload("upload1", "b.txt", "B\r\nC"),
                                             upload("upload2", "c.txt", "D")})),
              1);
    EXPECT_EQ(connection->upload_failed, 1);
    EXPECT_LT(connection->open_file, 0);
    // The first upload was stored without trouble, but it goes as well.
    drop_uploaded_files(*connection);
    for (int n = 0; n < 3; ++n) {
        // symlink_status looks at the link itself and not at /dev/full behind it, so a link left
        // in the folder is noticed whatever it points to.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(
            work.path() / "temp" / "taro" / ("taro.7." + std::to_string(n))))) << n;
    }
    // The next post starts unmarked.
    reset_connection();
    log_in();
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "a.txt", "A")})), 1);
    EXPECT_EQ(connection->upload_failed, 0);
    EXPECT_EQ(read_upload(0), "A");
}

TEST_F(FormParserTest, UploadWithoutFileWritesNothing) {
    log_in();
    // A file box left empty is posted with an empty file name. It takes no number, so the counter
    // stays at 0.
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "", "")})), 1);
    EXPECT_EQ(connection->upload_counter, 0);
    EXPECT_FALSE(upload_exists(0));
}

TEST_F(FormParserTest, UploadsNeedALoggedInUser) {
    // The login name alone (from a URL or a refused Basic header) names no
    // folder.
    connection->login_name = "taro";
    // The post still succeeds without a user; only the upload is passed over.
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "a.txt", "A")})), 1);
    EXPECT_FALSE(std::filesystem::exists(work.path() / "temp" / "taro"));
    EXPECT_EQ(upload_file_path(*connection, 0), "");
}

TEST_F(FormParserTest, UploadFolderIsTheUsersOwnNotTheLoginName) {
    log_in();
    connection->login_name = "../../elsewhere";
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "a.txt", "A")})), 1);
    EXPECT_EQ(read_upload(0), "A");
}

TEST_F(FormParserTest, AtMostTenUploads) {
    log_in();
    std::vector<Part> parts;
    // Eleven uploads, numbered 0 to 10: the last is left out and the post still succeeds.
    for (int i = 0; i < 11; ++i) {
        parts.push_back(upload("upload" + std::to_string(i), "f" + std::to_string(i), "x"));
    }
    ASSERT_EQ(post_multipart(multipart_body(parts)), 1);
    EXPECT_EQ(connection->upload_counter, 10);
    EXPECT_TRUE(upload_exists(9));
    EXPECT_FALSE(upload_exists(10));
}

TEST_F(FormParserTest, MacFileNamesArePercentDecoded) {
    log_in();
    // "Macintosh" in the User-Agent switches the decoding on. Under another browser "%20" is part
    // of the name and stays.
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "na%20me.txt", "x")}),
                             "Mozilla/4.0 (Macintosh)"),
              1);
    EXPECT_STREQ(connection->upload_names[0], "na me.txt");
    reset_connection();
    log_in();
    ASSERT_EQ(post_multipart(multipart_body({upload("upload0", "na%20me.txt", "x")})), 1);
    EXPECT_STREQ(connection->upload_names[0], "na%20me.txt");
}

TEST_F(FormParserTest, WrittenMailKeepsCharactersPostedAsReferences) {
    // The browser posts what Shift_JIS cannot hold as "&#N;": the mail
    // fields, the text and the upload names get the characters back (as
    // character marks), before they are cut to their room.
    log_in();
    // A mark such as ESC #1F600; takes 8 bytes, so the recipients come to 280 + 16 = 296 and stay
    // within their 299.
    std::string long_to(280, 'a');
    ASSERT_EQ(post_multipart(multipart_body({field("send_subject", "Re: &#128512; caf&#233; &amp; &#38;"),
                                             field("send_to", long_to + "&#128512;&#128512;"),
                                             field("message", "&#20013;&#25991;&#12354;\r\n&#x1F44D;"),
                                             upload("upload0", "&#128206;.txt", "x")})),
              1);
    // 128512 is 1F600 in hexadecimal. "&amp;" and "&#38;" stay as typed, since "&" is a character
    // that Shift_JIS can hold.
    EXPECT_EQ(slot(0), "Re: \x1B#1F600; caf\x1B#E9; &amp; &#38;");
    EXPECT_EQ(slot(1), long_to + "\x1B#1F600;\x1B#1F600;");
    // The first three references are characters that Shift_JIS has, so they come back as plain
    // bytes. The hexadecimal form "&#x1F44D;" is understood too and becomes a mark.
    EXPECT_EQ(quote(), "中文あ\r\n\x1B#1F44D;\r\n");
    EXPECT_STREQ(connection->upload_names[0], "\x1B#1F4CE;.txt");
    reset_connection();
    // Here the "&" of the reference has to be escaped itself, or it would end the field.
    ASSERT_EQ(post_urlencoded("send_subject=%26%23128512%3B&message=%26%23233%3B"), 1);
    EXPECT_EQ(slot(0), "\x1B#1F600;");
    EXPECT_EQ(quote(), "\x1B#E9;\r\n");
}

TEST_F(FormParserTest, PartHeadersIgnoreCase) {
    log_in();
    // The field name also stands without quotes here.
    Part part{"content-disposition: FORM-DATA; NAME=send_subject", "S"};
    ASSERT_EQ(post_multipart(multipart_body({part})), 1);
    EXPECT_EQ(slot(0), "S");
}

}  // namespace
}  // namespace qavo

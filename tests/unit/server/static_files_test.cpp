/*
 * Checks how the rest of a request line becomes an open file under the html folder, and which
 * headers then go out. The fixture lays out a small folder tree, and `lookup` turns each request
 * into the content found, so that tables of cases can be compared as text. The path tried last is
 * checked as well, which fixes the order of the attempts. Further tests cover names that lead out
 * of the folder, names too long for the path buffer, content types, and the background picture,
 * whose path comes from the settings.
 */
#include "server/static_files.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "unit/support/page_fixture.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

class StaticFilesTest : public PageFixture {
protected:
    StaticFilesTest() {
        folder.put("html/index.html", "top");
        folder.put("html/help/index.html", "help");
        folder.put("html/manual/index.htm", "manual");
        folder.put("html/pics/logo.GIF", "GIF89a");
        folder.put("html/doc.pdf", "%PDF");
        folder.put("html/a b.txt", "blank");
        folder.put("html/\x83\x5C", "so");  // a name whose trail byte is "\\"
        // Lies beside the html folder, not in it, as the target for the requests that try to climb
        // out.
        folder.put("secret.txt", "secret");
    }

    // The content of what `request` opens, or "-" when nothing opens.
    std::string lookup(const char* request) {
        // Fills `tried` even when nothing opens, so a test can see where the search ended.
        int fd = open_static_file(request, tried);
        if (fd < 0) return "-";
        // Enough for the short contents used here; a longer file would be cut to 64 bytes.
        char bytes[64];
        ssize_t n = ::read(fd, bytes, sizeof bytes);
        ::close(fd);
        return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    ScopedWorkFolder folder;
    // Holds the last path tried, in backslash form, whatever the file system uses.
    FixedText<kRequestPathCapacity> tried;
};

TEST_F(StaticFilesTest, LookupOrder) {
    struct Case {
        const char* request;
        const char* content;
        const char* tried_last;
    };
    // The name itself is tried first, then `index.html` and `index.htm` below it, so
    // `missing.html` ends at `html\missing.html\index.htm`. Only the " HTTP/1.0" at the end is cut
    // off, which keeps the blank in `a b.txt`. A query is not cut off either: `?lang=eng` is
    // looked up as part of the name.
    const Case cases[] = {
        {"help/ HTTP/1.0", "help", "html\\help\\index.html"},
        {"help HTTP/1.0", "help", "html\\help\\index.html"},  // "html\help" is a folder, not a file
        {"manual", "manual", "html\\manual\\index.htm"},
        {"pics/logo.GIF HTTP/1.0", "GIF89a", "html\\pics\\logo.GIF"},
        {"a b.txt HTTP/1.0", "blank", "html\\a b.txt"},
        {" HTTP/1.0", "top", "html\\index.html"},
        {"\x83\x5C HTTP/1.0", "so", "html\\\x83\x5C"},
        {"missing.html HTTP/1.0", "-", "html\\missing.html\\index.htm"},
        {"help/?lang=eng HTTP/1.0", "-", "html\\help\\?lang=eng\\index.htm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup(c.request), c.content) << c.request;
        EXPECT_EQ(tried.view(), c.tried_last) << c.request;
    }
}

TEST_F(StaticFilesTest, NamesOutsideTheHtmlFolderAreNeverOpened) {
    // Covers climbing with both kinds of slash, absolute names and colons. `help/../../secret.txt`
    // shows that a parent step is refused in the middle of a name too.
    for (const char* request : {"../secret.txt HTTP/1.0", "help/../../secret.txt", "..", "help\\..\\..\\secret.txt",
                                "/secret.txt", "\\secret.txt", "C:secret.txt", "help/x:y"}) {
        EXPECT_EQ(lookup(request), "-") << request;
    }
    // An element that merely contains dots is an ordinary name.
    folder.put("html/..notes", "dots");
    EXPECT_EQ(lookup("..notes"), "dots");
}

TEST_F(StaticFilesTest, OverlongNameIsNotCutIntoAnotherName) {
    std::string folders;
    // 145 times "d/" is 290 bytes, and "html\" makes 295. With "inde" the path is 299 bytes and
    // just fits; with "index.html" it is 305 and must fail rather than open the shorter name.
    for (int i = 0; i < 145; ++i) folders += "d/";
    // "html\\" and the request take 305 bytes; the first 299 would name ".../inde".
    folder.put("html/" + folders + "inde", "prefix");
    EXPECT_EQ(lookup((folders + "index.html").c_str()), "-");
    EXPECT_EQ(lookup((folders + "inde").c_str()), "prefix");
}

TEST_F(StaticFilesTest, ContentTypeByExtension) {
    struct Case {
        const char* path;
        const char* line;
    };
    // The extension counts from the last dot of the last path element, in either letter case and
    // after either kind of slash. So `dir.gif\file` and a bare `gif` have none and fall back to
    // the general type.
    const Case cases[] = {
        {"html\\a.jpeg", "Content-Type: image/jpeg\r\n"},
        {"html\\a.JPG", "Content-Type: image/jpeg\r\n"},
        {"html\\pics\\logo.GIF", "Content-Type: image/gif\r\n"},
        {"html\\help\\index.html", "Content-Type: text/html\r\n"},
        {"html\\x.Htm", "Content-Type: text/html\r\n"},
        {"html\\a b.txt", "Content-Type: text/plain\r\n"},
        {"html\\doc.pdf", "Content-Type: application/octet-stream\r\n"},
        {"html\\dir.gif\\file", "Content-Type: application/octet-stream\r\n"},
        {"/srv/pics/back.jpg", "Content-Type: image/jpeg\r\n"},
        {"gif", "Content-Type: application/octet-stream\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(static_content_type_line(c.path), c.line) << c.path;
}

TEST_F(StaticFilesTest, HeadersOfAnOpenFile) {
    folder.put("html/page.html", std::string(4096, 'p'));
    // These seconds are 5 March 2002, 10:20:30 GMT, the date expected in Last-Modified. They are
    // set after the file is written, since writing would change the time again.
    struct timeval times[2] = {{1015323630, 0}, {1015323630, 0}};
    ASSERT_EQ(::utimes("html/page.html", times), 0);

    // GET and HEAD must send the same headers, Content-Length included. Only the state differs:
    // GET goes on to send the file, HEAD is finished.
    for (std::int16_t code : {page_code::static_get, page_code::static_head}) {
        sink.clear();
        connection->open_file = open_static_file("page.html HTTP/1.0", connection->request_file_path);
        ASSERT_GE(connection->open_file, 0);
        connection->page_code = code;
        send_static_file_headers(*connection);
        EXPECT_EQ(sink.pieces.size(), 6u);
        EXPECT_EQ(sink.pieces[0], "HTTP/1.0 200 OK\r\n");
        EXPECT_EQ(sink.pieces[1].rfind("Date: ", 0), 0u);
        // Skips the status line and the Date line, whose value changes from run to run, and
        // compares the rest exactly.
        EXPECT_EQ(sink.text.substr(sink.pieces[0].size() + sink.pieces[1].size()),
                  "Connection: close\r\nContent-Type: text/html\r\n"
                  "Last-Modified: Tue, 5 Mar 2002 10:20:30 GMT\r\nContent-Length: 4096\r\n\r\n");
        EXPECT_EQ(get_request_state(*connection), code == page_code::static_get ? request_state::static_file_sending
                                                                                 : request_state::finished);
        ::close(connection->open_file);
        connection->open_file = -1;
    }
}

// The configured path is used as it stands, without the html folder in front, and comes back in
// `path` so that the content type can be taken from it.
TEST_F(StaticFilesTest, BackgroundPictureIsTheConfiguredFile) {
    folder.put("pictures/wall.gif", "GIF87a");
    settings().background_image = (folder.path() / "pictures/wall.gif").string();
    FixedText<kRequestPathCapacity> path;
    int fd = open_background_image(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path.view(), settings().background_image.view());
    EXPECT_EQ(static_content_type_line(path.view()), "Content-Type: image/gif\r\n");
    ::close(fd);

    settings().background_image = "";
    EXPECT_EQ(open_background_image(path), -1);
    settings().background_image = (folder.path() / "pictures").string();  // a folder
    EXPECT_EQ(open_background_image(path), -1);
}

}  // namespace
}  // namespace qavo

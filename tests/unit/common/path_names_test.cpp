#include "common/path_names.h"

#include <gtest/gtest.h>

#include <string>

namespace qavo {
namespace {

// Double-byte characters whose trail byte is 0x5C ("\\"): "表" 95 5C, "ソ" 83 5C.
const std::string kHyo = "\x95\x5C";
const std::string kSo = "\x83\x5C";

struct Case { std::string path; std::string expected; };

TEST(StripExtension, Cases) {
    const Case cases[] = {
        {"C:\\srv\\webmail.exe", "C:\\srv\\webmail"},
        {"C:\\a.b\\webmail.exe", "C:\\a.b\\webmail"},
        {"C:\\a.b\\webmail", "C:\\a.b\\webmail"},  // the folder's dot is not taken
        {"/opt/a.b/qavo", "/opt/a.b/qavo"},
        {"/opt/qavo.bin", "/opt/qavo"},
        {"archive.tar.gz", "archive.tar"},
        {"name.", "name"},
        {".profile", ".profile"},  // the first byte is never looked at
        {"..", "."},
        {"name", "name"},
        {"", ""},
        {"a.b" + kHyo, "a"},                  // 0x5C as a trail byte is no separator
        {"dir\\x." + kSo, "dir\\x"},
        {"dir\\" + kHyo + ".txt", "dir\\" + kHyo},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(strip_extension(c.path)), c.expected) << c.path;
    }
}

TEST(ExtensionOf, Cases) {
    const Case cases[] = {
        {"photo.JPG", "JPG"},
        {"dir\\name", ""},
        {"name", "name"},  // neither a separator nor a dot: all of it
        {"html\\index.html", "html"},
        {"html\\a.b\\readme", ""},
        {"back/picture.gif", "gif"},
        {"C:name", ""},
        {"archive.tar.gz", "gz"},
        {"name.", ""},
        {"dir\\.hidden", "hidden"},
        {".hidden", ".hidden"},  // the first byte is never looked at
        {"", ""},
        {"x" + kHyo, "x" + kHyo},             // 0x5C as a trail byte is no separator
        {"dir\\x" + kHyo, ""},
        {"a." + kHyo, kHyo},
        {kSo + ".txt", "txt"},
        {"a.\x83", "\x83"},                   // a lone lead byte at the end is one byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(extension_of(c.path)), c.expected) << c.path;
    }
}

TEST(FileNameOf, Cases) {
    const Case cases[] = {
        {"C:\\srv\\webmail.exe", "webmail.exe"},
        {"back/picture.jpg", "picture.jpg"},
        {"C:picture.jpg", "picture.jpg"},
        {"picture.jpg", "picture.jpg"},
        {"\\name", "name"},
        {"dir\\", ""},
        {"", ""},
        {"dir\\a" + kHyo + "b", "a" + kHyo + "b"},
        {"dir\\" + kSo, kSo},
        {kHyo + "name", kHyo + "name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(file_name_of(c.path)), c.expected) << c.path;
    }
}

TEST(DirectoryOf, Cases) {
    const Case cases[] = {
        {"C:\\srv\\webmail.exe", "C:\\srv"},
        {"user\\taro\\taro.adr", "user\\taro"},
        {"/usr/lib/qavo/qavo", "/usr/lib/qavo"},
        {"webmail.exe", "webmail.exe"},
        {"\\name", "\\name"},  // no separator after the first byte
        {"a\\b\\", "a\\b"},
        {"", ""},
        {"dir\\" + kHyo, "dir"},
        {"dir\\a" + kHyo + ".txt", "dir"},
        {"dir\\" + kSo + "\\file", "dir\\" + kSo},
        {kHyo + "name", kHyo + "name"},
        {"dir\\\x83", "dir"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(directory_of(c.path)), c.expected) << c.path;
    }
}

TEST(PathNames, SettingsFileBesideTheExecutable) {
    struct Program { std::string path; std::string settings; };
    const Program programs[] = {
        {"C:\\a.b\\webmail.exe", "C:\\a.b\\webmail.dat"},
        {"C:\\a.b\\webmail", "C:\\a.b\\webmail.dat"},
        {"/srv/mail.gw/qavo", "/srv/mail.gw/qavo.dat"},
        {"C:\\" + kHyo + "\\" + kSo, "C:\\" + kHyo + "\\" + kSo + ".dat"},
    };
    for (const Program& p : programs) {
        EXPECT_EQ(std::string(strip_extension(p.path)) + ".dat", p.settings) << p.path;
    }
}

}  // namespace
}  // namespace qavo

// The name and boundary parameters of a Content-Type, and the parameters of
// one part of a split message.
#include "mime/content_type_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qavo {
namespace {

struct NameCase {
    std::string parameters;  // the text after the subtype
    bool shift_jis_names;
    std::string expected;
    bool taken;
};

TEST(MimeParameters, NameOrBoundary) {
    const std::vector<NameCase> cases = {
        {"name=\"photo.jpg\"", false, "photo.jpg", true},
        {"name=photo.jpg", false, "photo.jpg", true},
        {"NAME=\"Photo.JPG\"", false, "Photo.JPG", true},
        {"name=photo.jpg; x-mac-type=0", false, "photo.jpg", true},
        {"charset=us-ascii; name=\"a.txt\"", false, "a.txt", true},
        // A quoted value runs to its closing quote, blanks included.
        {"name=\"Quarterly Report 2024.pdf\"", false, "Quarterly Report 2024.pdf", true},
        // An unquoted one ends at a blank or ";".
        {"name=Quarterly Report.pdf", false, "Quarterly", true},
        {"boundary=b1\tcharset=us-ascii", false, "b1", true},  // a tab is white space too
        {"name=\"unterminated value", false, "unterminated value", true},
        {"boundary=\"----=_NextPart_000_0012\"", false, "----=_NextPart_000_0012", true},
        {"boundary=simple", false, "simple", true},
        // "filename" is found at its "name".
        {"filename=\"report.doc\"", false, "report.doc", true},
        // The first key found decides; it must be exactly "name".
        {"name*=utf-8''x.txt; name=\"y.txt\"", false, "noname3.dat", false},
        {"charset=us-ascii", false, "noname3.dat", false},
        {"", false, "noname3.dat", false},
        {"name=", false, "noname3.dat", false},
        {"name=\"\"", false, "noname3.dat", false},
        // ISO-2022-JP and half-width katakana come out as full-width Shift_JIS.
        {"name=\"\x1b$B;qNA\x1b(B.pdf\"", false, "資料.pdf", true},
        {"name=\"\xB6\xDE.txt\"", true, "ガ.txt", true},
        // Shift_JIS names (a mailer known to write them) are not guessed.
        {"name=\"\x95\x5C.xls\"", true, "表.xls", true},
    };
    for (const NameCase& c : cases) {
        char text[512];
        std::snprintf(text, sizeof text, "%s", c.parameters.c_str());
        char target[260];
        bool taken = extract_name_parameter(text, c.shift_jis_names, 3, target, sizeof target);
        EXPECT_EQ(std::string(target), c.expected) << c.parameters;
        EXPECT_EQ(taken, c.taken) << c.parameters;
    }
}

TEST(MimeParameters, ValueIsCutAtItsWidthOnACharacter) {
    std::string long_name = "name=\"" + std::string(10, 'a') + "表表\"";
    char text[64];
    std::snprintf(text, sizeof text, "%s", long_name.c_str());
    char target[12];  // 11 bytes: ten letters, and no half of the first kanji
    extract_name_parameter(text, true, 0, target, sizeof target);
    EXPECT_EQ(std::string(target), std::string(10, 'a'));
}

TEST(MimeParameters, PartialParameters) {
    struct Case {
        std::string parameters;
        int number;
        int total;
        std::string id;
    };
    const std::vector<Case> cases = {
        {"id=\"abc@host\"; number=2; total=3", 2, 3, "\"abc@host\""},
        {"number=1;total=2;id=xyz", 1, 2, "xyz"},
        {"ID=\"a\"  NUMBER=5 TOTAL=9", 5, 9, "\"a\""},
        {"total=3", 0, 3, ""},
        {"number=-4; total=99999", 0, 32767, ""},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        PartialParameters found = read_partial_parameters(c.parameters);
        EXPECT_EQ(found.number, c.number) << c.parameters;
        EXPECT_EQ(found.total, c.total) << c.parameters;
        EXPECT_EQ(std::string(found.id.view()), c.id) << c.parameters;
    }
    // An item is read in up to 80 bytes.
    PartialParameters found = read_partial_parameters("id=" + std::string(100, 'x') + "; number=2");
    EXPECT_EQ(std::string(found.id.view()), std::string(77, 'x'));
    EXPECT_EQ(found.number, 2);
}

}  // namespace
}  // namespace qavo

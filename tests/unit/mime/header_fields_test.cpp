/*
 * Checks how single lines of a mail header are recognised and stored in a HeaderFields. The pick
 * helper starts from an empty HeaderFields and hands one line to pick_header_field, so tests of
 * what carries over between lines call pick_header_field twice on one object instead. Separate
 * tables try named_header_field, which tells the field a line begins, and newest_references, which
 * shortens a list of ids. Japanese literals here are Shift_JIS bytes, and the size checks depend
 * on that: a kanji counts as two bytes towards the limit of 299.
 */
#include "mime/header_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "text/mail_text_cut.h"

namespace qavo {
namespace {

HeaderFields pick(const std::string& line) {
    HeaderFields fields;
    pick_header_field(line.c_str(), fields);
    return fields;
}

TEST(HeaderFields, KnownNamesInAnyCaseWithTheirBlank) {
    // The member pointer lets one loop read a different Text in each row, so a row also proves
    // that the value went to the right member.
    struct Case {
        std::string line;
        HeaderField field;
        HeaderFields::Text HeaderFields::*text;
        std::string value;
    };
    // The blank after the colon is part of the match, so "Subject: " counts as seen with an empty
    // value. Content-ID loses its outer blanks and angle brackets, while Message-ID keeps "<1@x>"
    // as written.
    const Case cases[] = {
        {"Subject: hello", HeaderField::subject, &HeaderFields::subject, "hello"},
        {"SUBJECT: hello", HeaderField::subject, &HeaderFields::subject, "hello"},
        {"Subject: ", HeaderField::subject, &HeaderFields::subject, ""},
        {"Date: Tue, 5 Mar 2002 10:20:30 +0900", HeaderField::date, &HeaderFields::date,
         "Tue, 5 Mar 2002 10:20:30 +0900"},
        {"From: A <a@example.com>", HeaderField::from, &HeaderFields::from, "A <a@example.com>"},
        {"To: b@example.com", HeaderField::to, &HeaderFields::to, "b@example.com"},
        {"Reply-To: c@example.com", HeaderField::reply_to, &HeaderFields::reply_to,
         "c@example.com"},
        {"cc: d@example.com", HeaderField::cc, &HeaderFields::cc, "d@example.com"},
        {"Message-ID: <1@x>", HeaderField::message_id, &HeaderFields::message_id, "<1@x>"},
        {"In-Reply-To: <0@x>", HeaderField::in_reply_to, &HeaderFields::in_reply_to, "<0@x>"},
        {"References: <a@x> <b@x>", HeaderField::references, &HeaderFields::references,
         "<a@x> <b@x>"},
        {"Content-Type: text/plain; charset=iso-2022-jp", HeaderField::content_type,
         &HeaderFields::content_type, "text/plain; charset=iso-2022-jp"},
        {"Content-ID: <img1@x>", HeaderField::content_id, &HeaderFields::content_id, "img1@x"},
        {"Content-Id: img2", HeaderField::content_id, &HeaderFields::content_id, "img2"},
        {"Content-ID:  <img3@x> ", HeaderField::content_id, &HeaderFields::content_id, "img3@x"},
    };
    for (const Case& c : cases) {
        HeaderFields fields = pick(c.line);
        EXPECT_TRUE(fields.has(c.field)) << c.line;
        EXPECT_EQ((fields.*c.text).view(), c.value) << c.line;
        // seen holds one bit per field, at the position of its enumerator. Comparing the whole
        // mask also fails a line that marks a second field.
        EXPECT_EQ(fields.seen, 1u << static_cast<unsigned>(c.field)) << c.line;
    }
}

// The first line of a field names the field it begins: its name in any
// case right before the first colon, whatever follows the colon.
TEST(HeaderFields, AFirstLineNamesItsField) {
    // No blank is needed after the colon here, so "sUBJECT:x" is known. Rows with known false
    // carry {} as filler, since their field is not compared. The lines are std::string because one
    // holds a NUL: its explicit length of 10 keeps the bytes behind it.
    struct Case {
        std::string line;
        bool known;
        HeaderField field;
    };
    const Case cases[] = {
        {"Subject:", true, HeaderField::subject},
        {"sUBJECT:x", true, HeaderField::subject},
        {"To: a", true, HeaderField::to},
        {"CC:\tb", true, HeaderField::cc},
        {"Content-Disposition: attachment", true, HeaderField::content_disposition},
        {"content-transfer-encoding: base64", true, HeaderField::transfer_encoding},
        {"X-Mailer: m", true, HeaderField::x_mailer},
        {"Message-Id: <a@b>", true, HeaderField::message_id},
        {"Content-ID: <a@b>", true, HeaderField::content_id},
        {"References: <a@b>", true, HeaderField::references},
        {"Subjectx: s", false, {}},
        {"X-Subject: s", false, {}},
        {"Subject : s", false, {}},
        {"Subject", false, {}},
        {"", false, {}},
        {std::string("Subj\0ct: s", 10), false, {}},
        {"Content-Transfer-Encodings: x", false, {}},
        {"Received: from a by b; Subject: s", false, {}},
    };
    for (const Case& c : cases) {
        HeaderField field = HeaderField::subject;
        EXPECT_EQ(named_header_field(c.line, field), c.known) << c.line;
        if (c.known) {
            EXPECT_EQ(field, c.field) << c.line;
        }
    }
}

TEST(HeaderFields, OtherLinesAreIgnored) {
    // "Subject:hello" is refused for want of the blank after the colon, although
    // named_header_field would accept it.
    for (const char* line : {"Subject:hello", "Subjects: x", "X-Subject: x", "Received: from x",
                             "", "Subject", "Content-Type:text/plain"}) {
        EXPECT_EQ(pick(line).seen, 0u) << line;
    }
}

TEST(HeaderFields, SubjectHasHalfWidthKatakanaWidened) {
    // In Shift_JIS ｶ and the voiced mark ﾞ are two one-byte characters, which join into the single
    // two-byte ガ.
    EXPECT_EQ(pick("Subject: ｱｲ ｶﾞ").subject.view(), "アイ ガ");
}

TEST(HeaderFields, TransferEncodingComparedWithoutBlanks) {
    // decoding is 1 for base64, 2 for quoted-printable and 0 for neither. The word must match
    // whole, so "base64x" gives 0.
    struct Case {
        const char* line;
        int decoding;
    };
    const Case cases[] = {
        {"Content-Transfer-Encoding: base64", 1},
        {"Content-Transfer-Encoding: BASE64", 1},
        {"Content-Transfer-Encoding: base64 ", 1},
        {"Content-Transfer-Encoding:  base64", 1},
        {"Content-Transfer-Encoding: Quoted-Printable", 2},
        {"Content-Transfer-Encoding: quoted-printable  ", 2},
        {"Content-Transfer-Encoding: 7bit", 0},
        {"Content-Transfer-Encoding: base64x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pick(c.line).transfer_decoding, c.decoding) << c.line;
    }
    // A value that names neither leaves what an earlier field set.
    HeaderFields fields;
    pick_header_field("Content-Transfer-Encoding: base64", fields);
    pick_header_field("Content-Transfer-Encoding: 8bit", fields);
    EXPECT_EQ(fields.transfer_decoding, 1);
}

TEST(HeaderFields, MailerFlagForMicrosoftMailers) {
    EXPECT_TRUE(pick("X-Mailer: Microsoft Outlook 16.0").microsoft_mailer);
    EXPECT_TRUE(pick("x-mailer: MICROSOFT").microsoft_mailer);
    EXPECT_FALSE(pick("X-Mailer: Mozilla").microsoft_mailer);
    HeaderFields fields;
    pick_header_field("X-Mailer: Microsoft Outlook", fields);
    // A later mailer without the name does not clear the flag, unlike the subject, where the later
    // line wins.
    pick_header_field("X-Mailer: other", fields);
    EXPECT_TRUE(fields.microsoft_mailer);
}

TEST(HeaderFields, LaterFieldReplacesEarlier) {
    HeaderFields fields;
    pick_header_field("Subject: first", fields);
    pick_header_field("Subject: second", fields);
    EXPECT_EQ(fields.subject.view(), "second");
}

TEST(HeaderFields, LongValuesCutOnCharacters) {
    // ASCII: 299 bytes.
    EXPECT_EQ(pick("From: " + std::string(400, 'a')).from.size(), 299u);
    // Shift_JIS: never half a character (149 kanji take 298 bytes).
    std::string kanji;
    for (int i = 0; i < 200; ++i) {
        kanji += "漢";
    }
    // A 150th kanji would need bytes 299 and 300, one too many, so the cut falls back to 298.
    EXPECT_EQ(pick("To: " + kanji).to.view(), kanji.substr(0, 298));
    // ISO-2022-JP: whole pairs and a closed stretch.
    std::string jis = "\x1B$B";
    for (int i = 0; i < 200; ++i) {
        jis += "F|";
    }
    jis += "\x1B(B";
    // Copied within the same expression, because the HeaderFields that pick returns is destroyed
    // at its end.
    std::string to(pick("To: " + jis).to.view());
    ASSERT_LE(to.size(), 299u);
    EXPECT_EQ(to.substr(0, 3), "\x1B$B");
    EXPECT_EQ(to.substr(to.size() - 3), "\x1B(B");
    EXPECT_EQ((to.size() - 6) % 2, 0u);
    EXPECT_EQ(to.size(), 299u - 1);  // 146 pairs and the two sequences
    EXPECT_EQ(mail_text_end_mode(to), JisMode::ascii);
    // The subject is kept in Shift_JIS: 149 characters of 日.
    std::string subject(pick("Subject: " + jis).subject.view());
    std::string day = "日";
    std::string days;
    for (int i = 0; i < 149; ++i) {
        days += day;
    }
    EXPECT_EQ(subject, days);
}

// Numbers count upwards, so the last id is the newest. With three digits an id is 9 + 3 + 18 = 30
// bytes.
std::string ids(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += (text.empty() ? "" : " ") + std::string("<message.") + std::to_string(i) +
                "@mail.example.com>";
    }
    return text;
}

TEST(References, KeepTheNewestWholeIds) {
    // Each id is 29 or 30 bytes; 40 of them are far beyond 299.
    std::string all = ids(100, 40);
    std::string kept(pick("References: " + all).references.view());
    ASSERT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), 299u);
    EXPECT_EQ(kept.front(), '<');
    // What is kept must be the tail of the input, since ids are dropped from the old end at the
    // front.
    EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
    EXPECT_EQ(all[all.size() - kept.size() - 1], ' ');  // starts at an id
    // Nine ids take 9 * 30 + 8 = 278 bytes and a tenth would make 309. The input ends at 139, so
    // the nine newest begin at 131.
    EXPECT_EQ(kept, ids(131, 9));                        // 9 ids of 30 bytes and 8 blanks fit
}

TEST(References, NewestIdsTable) {
    struct Case {
        std::string value;
        std::size_t limit;
        std::string expected;
    };
    // A length equal to the limit still fits: the 11 bytes of "<a> <b> <c>" survive a limit of 11,
    // while 10 drops "<a>" and its blank and leaves 7.
    const Case cases[] = {
        {"<a> <b> <c>", 11, "<a> <b> <c>"},
        {"<a> <b> <c>", 10, "<b> <c>"},
        {"<a> <b> <c>", 7, "<b> <c>"},
        {"<a> <b> <c>", 6, "<c>"},
        {"<a><b><c>", 6, "<b><c>"},      // ids written without blanks
        {"<a>  <bb>", 5, "<bb>"},
        {"<verylongid>", 5, ""},          // not even the newest id fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(newest_references(c.value, c.limit), c.expected) << c.value << " / " << c.limit;
    }
}

}  // namespace
}  // namespace qavo

/*
 * Feeds header lines to a HeaderCollector and compares what it makes of them: the known fields,
 * decoded, in fields(), and the header as text, one unfolded field to a line, in dump(). Lines go
 * in through add_line(), the later pieces of an overlong line through add_rest_of_line(), and
 * finish() comes before the results are read; collect() and collect_received() wrap these two
 * sequences. The two results have limits of their own, 299 bytes for a long text field and 4095
 * for the dump, so a field left out of the dump can still be found in fields(). reset() readies a
 * collector for another header and can limit it to chosen fields, in which case it keeps no dump.
 */
#include "mime/header_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "text/mail_text_cut.h"
#include "mime/header_encoder.h"
#include "unit/support/iconv_reference.h"
#include "unit/support/long_header_lines.h"

namespace qavo {
namespace {

const std::string kYosan = "\x1B$BM=;;\x1B(B";  // 予算
const std::string kKaigi = "\x1B$B2q5D\x1B(B";  // 会議
// Base64 of exactly the ten bytes of kYosan, escapes included: three for ESC $ B, four for the two
// kanji, three for ESC ( B. Decoding the word must therefore give the constant back byte for byte.
const char kYosanWord[] = "=?ISO-2022-JP?B?GyRCTT07OxsoQg==?=";
const char kKaigiWord[] = "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=";

// The subject as it is kept: ISO-2022-JP text in Shift_JIS.
std::string shift_jis(const std::string& jis) {
    // A failed conversion gives a text that no case expects, so the comparison fails visibly
    // instead of matching an empty subject.
    return testing::iconv_convert(jis, "ISO-2022-JP", "CP932").value_or("(iconv failed)");
}

// The collector is large; keep it off the test's stack.
std::unique_ptr<HeaderCollector> collect(const std::vector<std::string>& lines) {
    auto collector = std::make_unique<HeaderCollector>();
    for (const std::string& line : lines) {
        collector->add_line(line);
    }
    // No further field line comes to show that the last field is complete, so finish() has to
    // close it. Without it the last field of each case could be missing from the results.
    collector->finish();
    return collector;
}

TEST(FieldLine, LetterAndColonOutsideTwoByteText) {
    struct Case {
        std::string line;
        bool field;
    };
    // A field line starts with a letter and has a colon in its single-byte text; the value may be
    // empty, as in "a:". Leading white space marks a continuation even when the line holds a
    // colon, and a digit cannot start a name here.
    const Case cases[] = {
        {"Subject: x", true},
        {"X-Spam:yes", true},
        {"a:", true},
        {" Subject: x", false},
        {"\tx: y", false},
        {"", false},
        {"no colon here", false},
        {"1abc: d", false},
        {"abc\x1B$B:!\x1B(B", false},        // the colon is half of a JIS character
        {"abc\x1B$B:!\x1B(B: x", true},
        {"\x1B$B:!\x1B(B", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_field_line(c.line), c.field) << c.line;
    }
}

// Lines are joined by dropping only the line end: "abc " and " def" keep both blanks and give "abc
// def". White space disappears only between two encoded words, where decoding joins them, so the
// expected texts depend on unfolding and decoding together.
TEST(HeaderCollector, UnfoldingTakesOnlyTheLineEnd) {
    struct Case {
        std::vector<std::string> lines;
        std::string subject;
    };
    const Case cases[] = {
        {{"Subject: budget", " review"}, "budget review"},
        {{"Subject: budget", "\treview"}, "budget\treview"},  // a tab stays a tab
        {{"Subject: on", "  Friday"}, "on  Friday"},
        {{"Subject: on", " \t Friday"}, "on \t Friday"},
        {{"Subject: abc", "  def"}, "abc  def"},
        {{"Subject: abc ", " def"}, "abc  def"},
        {{"Subject: abc", " ", " def"}, "abc  def"},
        {{"Subject: abc", "def"}, "abcdef"},  // a continuation without white space
        {{"Subject: a", " b", " c"}, "a b c"},
        // The value may begin on the continuation line.
        {{"Subject:", " hello"}, "hello"},
        // Two encoded words folded between them join; a word and text keep the blank.
        {{std::string("Subject: ") + kYosanWord, std::string(" ") + kKaigiWord}, kYosan + kKaigi},
        {{std::string("Subject: ") + kYosanWord, std::string("\t") + kKaigiWord}, kYosan + kKaigi},
        {{std::string("Subject: ") + kYosanWord, std::string(" \t  ") + kKaigiWord}, kYosan + kKaigi},
        {{std::string("Subject: ") + kYosanWord, std::string("\t") + kKaigiWord, "\treview"},
         kYosan + kKaigi + "\treview"},
        {{std::string("Subject: ") + kYosanWord, " review"}, kYosan + " review"},
        {{"Subject: budget", std::string(" ") + kYosanWord}, "budget " + kYosan},
        // Unencoded ISO-2022-JP stays as it came; a line that leaves its
        // stretch open is closed where it ends.
        {{"Subject: \x1B$BM=;;\x1B(B"}, kYosan},
        {{"Subject: \x1B$BM=;;", " \x1B$B2q5D\x1B(B"}, kYosan + " " + kKaigi},
        {{"Subject: \x1B$BM=;;", std::string(" ") + kKaigiWord}, kYosan + " " + kKaigi},
    };
    for (const Case& c : cases) {
        auto collector = collect(c.lines);
        // The expected subject is written once in ISO-2022-JP but appears in two forms: fields()
        // holds it converted to Shift_JIS, while the dump keeps the escape sequences of
        // ISO-2022-JP text.
        EXPECT_EQ(collector->fields().subject.view(), shift_jis(c.subject)) << c.lines[0];
        EXPECT_EQ(collector->dump(), "Subject: " + c.subject + "\n") << c.lines[0];
    }
}

TEST(HeaderCollector, RawEightBitSubjectAndFromAreConvertedByTheGuess) {
    using testing::from_utf8;
    const std::string kaigi = from_utf8(u8"会議のお知らせ", "CP932");
    const std::string yamada = from_utf8(u8"山田 太郎", "CP932");
    // Each case gives the bytes as they arrive and the Shift_JIS text to be kept. A character that
    // Shift_JIS cannot hold becomes ESC # with its hexadecimal code point and ";": the UTF-8 bytes
    // C3 A4 are U+00E4 and are kept as ESC #E4;. In the mixed case the blank between raw text and
    // an encoded word stays, since only one side of it is a word.
    const struct {
        const char* what;
        std::string subject, from;        // as they arrive
        std::string kept_subject, kept_from;
    } cases[] = {
        {"Shift_JIS", kaigi, yamada + " <yamada@example.jp>", kaigi, yamada + " <yamada@example.jp>"},
        {"EUC-JP", from_utf8(u8"会議のお知らせ", "EUC-JP"), from_utf8(u8"山田 太郎", "EUC-JP") + " <yamada@example.jp>",
         kaigi, yamada + " <yamada@example.jp>"},
        {"UTF-8", from_utf8(u8"会議のお知らせ", "UTF-8"), from_utf8(u8"山田 太郎", "UTF-8") + " <yamada@example.jp>",
         kaigi, yamada + " <yamada@example.jp>"},
        // One accented letter: UTF-8 still, not half-width katakana.
        {"UTF-8 with one letter", "S\xC3\xA4ying", "J\xC3\xBCrgen <j@example.de>", "S\x1B#E4;ying",
         "J\x1B#FC;rgen <j@example.de>"},
        // Raw text and an encoded word in one field.
        {"mixed", from_utf8(u8"Re: ", "UTF-8") + from_utf8(u8"会議", "EUC-JP") + " " + kYosanWord,
         "=?UTF-8?B?5bGx55Sw?= <yamada@example.jp>", from_utf8(u8"Re: 会議 予算", "CP932"),
         from_utf8(u8"山田", "CP932") + " <yamada@example.jp>"},
    };
    for (const auto& c : cases) {
        auto collector = collect({"Subject: " + c.subject, "From: " + c.from});
        EXPECT_EQ(collector->fields().subject.view(), c.kept_subject) << c.what;
        EXPECT_EQ(collector->fields().from.view(), c.kept_from) << c.what;
    }
}

// The white space that begins a continuation is all that separates two folded ids, so it is kept
// as it came, tab or blank. The following Subject line ends the field and must not run into it.
TEST(HeaderCollector, FoldedReferencesKeepSeparateIds) {
    auto collector = collect({"References: <a@x>", "\t<b@x>", " <c@x>", "Subject: s"});
    EXPECT_EQ(collector->fields().references.view(), "<a@x>\t<b@x> <c@x>");
    EXPECT_EQ(collector->fields().subject.view(), "s");
}

// White space right after the colon is rewritten as one blank, while tabs inside the value and at
// folds stay. dump_text() gives the same content as a NUL-terminated string.
TEST(HeaderCollector, DumpHoldsEachFieldOnOneLine) {
    auto collector = collect({"Received: from a", "\tby b", "X-Test:\tvalue\tx", "Subject: s"});
    EXPECT_EQ(collector->dump(), "Received: from a\tby b\nX-Test: value\tx\nSubject: s\n");
    EXPECT_STREQ(collector->dump_text(), "Received: from a\tby b\nX-Test: value\tx\nSubject: s\n");
}

// In the From field the first line has no value at all, so the tab that opens the continuation is
// dropped as the separator after the colon and does not become part of the value.
TEST(HeaderCollector, ATabAfterTheFieldNameStillSeparatesTheValue) {
    auto collector = collect({"Subject:\tplan", "From:", "\tTaro <taro@example.jp>"});
    EXPECT_EQ(collector->fields().subject.view(), "plan");
    EXPECT_EQ(collector->fields().from.view(), "Taro <taro@example.jp>");
    EXPECT_EQ(collector->dump(), "Subject: plan\nFrom: Taro <taro@example.jp>\n");
}

// With no field before it to continue, the line is kept in the dump with its leading blank, and
// the Subject after it still starts a field of its own.
TEST(HeaderCollector, FirstLineWithoutFieldStandsAlone) {
    auto collector = collect({" stray", "Subject: s"});
    EXPECT_EQ(collector->dump(), " stray\nSubject: s\n");
    EXPECT_EQ(collector->fields().subject.view(), "s");
}

TEST(HeaderCollector, EmptyContinuationAddsNothing) {
    auto collector = std::make_unique<HeaderCollector>();
    collector->add_line("Subject: a");
    // A default-constructed string_view has a null data pointer as well as length zero, so the
    // collector has to cope with both.
    collector->add_line(std::string_view{});
    collector->finish();
    EXPECT_EQ(collector->dump(), "Subject: a\n");
}

// collect() has already called finish(), so the call here is the second one and must not store the
// last field again.
TEST(HeaderCollector, FinishTwiceAddsNothing) {
    auto collector = collect({"Subject: s"});
    collector->finish();
    EXPECT_EQ(collector->dump(), "Subject: s\n");
}

// The header sets both kinds of state, a text field and the decoding number that base64 gives, so
// that leftovers of either would show. The same object must then collect a new header as if it
// were fresh.
TEST(HeaderCollector, ResetEmptiesEverything) {
    auto collector = collect({"Subject: s", "Content-Transfer-Encoding: base64"});
    EXPECT_FALSE(collector->empty());
    collector->reset();
    EXPECT_TRUE(collector->empty());
    EXPECT_EQ(collector->dump(), "");
    EXPECT_EQ(collector->fields().seen, 0u);
    EXPECT_EQ(collector->fields().transfer_decoding, 0);
    collector->add_line("Subject: t");
    collector->finish();
    EXPECT_EQ(collector->dump(), "Subject: t\n");
}

// Trace and signature headers as the big providers add them: many long
// lines, folded, before the fields that the list and the message show.
std::vector<std::string> provider_trace(std::size_t total_bytes) {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    // Adds two bytes for the CR LF that each line has in a mail, though the stored line has none.
    auto add = [&](std::string line) {
        bytes += line.size() + 2;
        lines.push_back(std::move(line));
    };
    // The size is looked at only before each block of six lines, which make two folded fields. The
    // result therefore reaches total_bytes and may pass it by part of a block.
    for (int n = 0; bytes < total_bytes; ++n) {
        add("Received: from relay" + std::to_string(n) +
            ".example.net (relay.example.net [192.0.2.1]) by mx.example.com");
        add("        with ESMTPS id abcdefghijklmnop for <user@example.com>;");
        add("        Tue, 5 Mar 2002 10:20:30 +0900");
        add("ARC-Seal: i=1; a=rsa-sha256; t=1015291230; cv=none; d=example.net;");
        add("        b=" + std::string(70, 'Q'));
        add("        " + std::string(76, 'R'));
    }
    return lines;
}

TEST(HeaderCollector, KnownFieldsFoundBehindLargeHeaders) {
    // Even the smallest trace is larger than the whole dump, so the known fields that follow have
    // to be picked up without depending on what the dump has room for.
    for (std::size_t size : {5000u, 20000u, 60000u}) {
        std::vector<std::string> lines = provider_trace(size);
        for (const char* line :
             {"Subject: =?ISO-2022-JP?B?GyRCTT07OxsoQg==?=", "From: Sender <s@example.net>",
              "Date: Tue, 5 Mar 2002 10:20:30 +0900", "To: user@example.com",
              "Cc: other@example.com", "Reply-To: r@example.net", "Message-ID: <m1@example.net>",
              "References: <r0@example.net>", "In-Reply-To: <r0@example.net>",
              "Content-Type: multipart/mixed;", "\tboundary=\"b1\"",
              "Content-ID: <c1@example.net>", "Content-Transfer-Encoding: base64",
              "X-Mailer: Microsoft Outlook"}) {
            lines.push_back(line);
        }
        auto collector = collect(lines);
        const HeaderFields& f = collector->fields();
        EXPECT_EQ(f.subject.view(), shift_jis(kYosan)) << size;
        EXPECT_EQ(f.from.view(), "Sender <s@example.net>");
        EXPECT_EQ(f.date.view(), "Tue, 5 Mar 2002 10:20:30 +0900");
        EXPECT_EQ(f.to.view(), "user@example.com");
        EXPECT_EQ(f.cc.view(), "other@example.com");
        EXPECT_EQ(f.reply_to.view(), "r@example.net");
        EXPECT_EQ(f.message_id.view(), "<m1@example.net>");
        EXPECT_EQ(f.references.view(), "<r0@example.net>");
        EXPECT_EQ(f.in_reply_to.view(), "<r0@example.net>");
        EXPECT_EQ(f.content_type.view(), "multipart/mixed;\tboundary=\"b1\"");  // unfolded as sent
        // The angle brackets are removed from a Content-ID, unlike the Message-ID and reference
        // ids above, which keep theirs.
        EXPECT_EQ(f.content_id.view(), "c1@example.net");
        // Base64 is recorded as 1; a header that names no transfer encoding leaves 0.
        EXPECT_EQ(f.transfer_decoding, 1);
        EXPECT_TRUE(f.microsoft_mailer);
        // The dump is cut at its capacity, whole fields only; it starts with
        // the first trace field.
        EXPECT_LT(collector->dump().size(), HeaderCollector::kDumpCapacity);
        EXPECT_EQ(collector->dump().substr(0, 23), "Received: from relay0.e");
        EXPECT_EQ(collector->dump().back(), '\n');
    }
}

// The size that counts is that of the unfolded field: either 3000-byte line would fit alone, but
// together they pass 4095 bytes. Leaving the field out does not end the dump, so the From after it
// is still written.
TEST(HeaderCollector, FieldTooLargeForTheDumpIsLeftOut) {
    auto collector =
        collect({"Subject: s", "X-Big: " + std::string(3000, 'x'), " " + std::string(3000, 'y'),
                 "From: f@example.com"});
    EXPECT_EQ(collector->dump(), "Subject: s\nFrom: f@example.com\n");
    EXPECT_EQ(collector->fields().from.view(), "f@example.com");
}

TEST(HeaderCollector, DumpFillsToItsCapacity) {
    // 4094 bytes and a line feed fill the dump exactly (4095 bytes and the NUL).
    std::string line = "X-Fill: " + std::string(4094 - 8, 'f');
    auto collector = collect({line, "Subject: s"});
    EXPECT_EQ(collector->dump(), line + "\n");
    EXPECT_EQ(collector->fields().subject.view(), "s");
    // One byte more makes the field and its line feed 4096 bytes, so it is dropped whole. That
    // leaves the room for Subject that the first header did not have.
    auto over = collect({line + "g", "Subject: s"});
    EXPECT_EQ(over->dump(), "Subject: s\n");
}

// The blank at the start of each continuation becomes the single blank between two ids once the
// field is unfolded, which the expected text in the test below relies on.
std::vector<std::string> folded_references(int count) {
    std::vector<std::string> lines = {"References: <id0.1015291230@host.example.com>"};
    for (int i = 1; i < count; ++i) {
        lines.push_back(" <id" + std::to_string(i) + ".1015291230@host.example.com>");
    }
    return lines;
}

TEST(HeaderCollector, LongReferencesKeepTheirNewestIds) {
    for (int count : {20, 150, 600}) {  // about 0.8, 6 and 25 KB
        std::vector<std::string> lines = folded_references(count);
        lines.push_back("Subject: s");
        auto collector = collect(lines);
        std::string kept(collector->fields().references.view());
        std::string newest = "<id" + std::to_string(count - 1) + ".1015291230@host.example.com>";
        // Has to stop the test on failure: if kept were shorter than newest, the subtraction in
        // the substr() call below would wrap round to a huge position and throw.
        ASSERT_GE(kept.size(), newest.size()) << count;
        EXPECT_LE(kept.size(), 299u);
        EXPECT_EQ(kept.substr(kept.size() - newest.size()), newest) << count;
        EXPECT_EQ(kept.front(), '<');
        // Whole ids, each followed by one blank, in order.
        std::string expected;
        int first = count;
        // Builds the expected text from the newest id backwards, putting older ids in front while
        // the whole stays within 299 bytes. With 20 ids, those numbered 12 to 19 have 34 bytes
        // each, so eight of them and seven blanks make 279; a ninth would make 314 and is left
        // out.
        while (first > 0) {
            std::string id = "<id" + std::to_string(first - 1) + ".1015291230@host.example.com>";
            std::string longer = expected.empty() ? id : id + " " + expected;
            if (longer.size() > 299) {
                break;
            }
            expected = longer;
            --first;
        }
        EXPECT_EQ(kept, expected) << count;
        EXPECT_EQ(collector->fields().subject.view(), "s");
    }
}

// Other than References, which keeps its end, an address field keeps its first 299 bytes and may
// stop in the middle of an address. The whole field is far beyond 4095 bytes, so the dump has only
// the Subject.
TEST(HeaderCollector, HugeFieldKeepsItsBeginning) {
    std::vector<std::string> lines = {"To: a0@example.com,"};
    for (int i = 1; i < 800; ++i) {
        lines.push_back(" a" + std::to_string(i) + "@example.com,");
    }
    lines.push_back("Subject: s");
    auto collector = collect(lines);
    std::string to(collector->fields().to.view());
    EXPECT_EQ(to.size(), 299u);
    EXPECT_EQ(to.substr(0, 30), "a0@example.com, a1@example.com");
    EXPECT_EQ(collector->dump(), "Subject: s\n");
}

TEST(HeaderCollector, SubjectIsCutOnTheCharactersTheReaderSees) {
    // An encoded Subject folded into many words, each with its own escape
    // sequences: the cut counts the Shift_JIS text, not the escapes.
    for (int words : {60, 200}) {
        std::vector<std::string> lines = {std::string("Subject: ") + kYosanWord};
        std::string jis = kYosan;
        for (int i = 0; i < words; ++i) {
            lines.push_back(std::string(" ") + kKaigiWord);
            jis += kKaigi;
        }
        std::string whole = shift_jis(jis);
        auto collector = collect(lines);
        std::string subject(collector->fields().subject.view());
        // 60 added words give 122 kanji, 244 bytes of Shift_JIS, which fit although their
        // ISO-2022-JP form takes 610. 200 added words give 402 bytes, which are cut to 298 and not
        // 299, because byte 299 would be the first half of a kanji.
        EXPECT_EQ(subject, whole.substr(0, std::min<std::size_t>(whole.size(), 298))) << words;
        EXPECT_EQ(mail_text_end_mode(subject), JisMode::ascii);
    }
}

TEST(HeaderCollector, SubjectsWrittenByOurOwnEncoderComeBackWhole) {
    // Subjects of up to 299 bytes of Shift_JIS, encoded and folded as the
    // system sends them, then read back as a received mail's header.
    auto repeat = [](const std::string& unit, std::size_t bytes) {
        // Adds whole units only, so no character is split: the three-byte unit of a kanji and a
        // letter fits 99 times into 299 bytes and gives 297. Every subject below stays within the
        // 299 bytes kept, so it must come back uncut.
        std::string text;
        while (text.size() + unit.size() <= bytes) {
            text += unit;
        }
        return text;
    };
    const std::string subjects[] = {
        repeat("漢", 120),
        repeat("漢字", 298),
        repeat("漢l", 120),
        repeat("漢l", 299),
        "Re: " + repeat("3月5日10時会議室B ", 280),
        repeat("予算 review ", 290),
    };
    for (const std::string& subject : subjects) {
        StringSink encoded;
        encode_header(("Subject: " + subject + "\r\n").c_str(), encoded);
        std::vector<std::string> lines;
        // Cuts the encoder's output at each CR LF and drops it, as add_line() takes lines without
        // their end; the white space that opens a folded line stays. Text after the last CR LF
        // would be lost, which is why the header given to the encoder ends in one.
        for (std::size_t start = 0, end; (end = encoded.text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(encoded.text.substr(start, end - start));
        }
        auto collector = collect(lines);
        EXPECT_EQ(collector->fields().subject.view(), subject) << encoded.text;
    }
}

TEST(HeaderCollector, KeepsContentTypeAndDispositionAsTheyArrived) {
    auto c = collect({"Content-Type: application/pdf;",
                      "\tname*0*=utf-8''%E5%A0%B1; name*1=\".pdf\"",
                      "Content-Disposition: attachment;",
                      " filename=\"=?UTF-8?B?5aCx?=.pdf\"",
                      "Subject: =?UTF-8?B?5aCx?="});
    const HeaderFields& f = c->fields();
    // The raw values are unfolded but not decoded: the percent-encoded bytes and the encoded word
    // in the file name stay as sent, so that whoever reads the parameters can still decode them.
    // Both stand for the same character, E5 A0 B1 in UTF-8, that the Subject holds decoded.
    EXPECT_EQ(f.raw_content_type.view(), "application/pdf;\tname*0*=utf-8''%E5%A0%B1; name*1=\".pdf\"");
    EXPECT_EQ(f.raw_content_disposition.view(), "attachment; filename=\"=?UTF-8?B?5aCx?=.pdf\"");
    EXPECT_TRUE(f.has(HeaderField::content_disposition));
    // The decoded texts are as before; a UTF-8 word is converted.
    EXPECT_EQ(f.content_type.view(), "application/pdf;\tname*0*=utf-8''%E5%A0%B1; name*1=\".pdf\"");
    EXPECT_EQ(f.subject.view(), "報");
    // An open stretch of a raw value is closed where the value is cut.
    auto j = collect({"Content-Type: text/plain; name=\"\x1B$BF|"});
    EXPECT_EQ(j->fields().raw_content_type.view(), "text/plain; name=\"\x1B$BF|\x1B(B");
}

TEST(HeaderCollector, ForeignSubjectsAndNames) {
    // A UTF-8 Subject split inside a character over two folded words, and a
    // raw UTF-8 From.
    auto c = collect({"Subject: =?UTF-8?B?5pel5pys?= =?UTF-8?B?6Kqe8J+Y?=",
                      " =?UTF-8?B?gA==?=",
                      "From: \xE5\xB1\xB1\xE7\x94\xB0 <taro@example.jp>"});
    // The second word ends with F0 9F 98 and the word on the next line holds only 80, the last
    // byte of the same character. The bytes of adjacent words must be joined across the fold
    // before conversion, or each half would turn into a replacement character.
    EXPECT_EQ(c->fields().subject.view(), "日本語\x1B#1F600;");
    EXPECT_EQ(c->fields().from.view(), "山田 <taro@example.jp>");
    // Text converted from UTF-8 is in Shift_JIS in the dump too; it has no ISO-2022-JP form to
    // keep.
    EXPECT_EQ(c->dump(), "Subject: 日本語\x1B#1F600;\nFrom: 山田 <taro@example.jp>\n");
}

// --- lines longer than the received line -------------------------------------

// The mail server's line reader hands on a line of more than 4095 bytes in
// pieces of 4095; the collector gets each piece after the first as the rest
// of its line.
constexpr std::size_t kPiece = 4095;

// Cuts lines the way the reader does: one of 9000 bytes arrives as 4095, 4095 and 810, and one of
// exactly 4095 bytes causes no second call. The cuts ignore the content, so they can fall inside
// an encoded word, an escape sequence or a character.
std::unique_ptr<HeaderCollector> collect_received(const std::vector<std::string>& lines) {
    auto collector = std::make_unique<HeaderCollector>();
    for (const std::string& line : lines) {
        collector->add_line(std::string_view(line).substr(0, kPiece));
        for (std::size_t at = kPiece; at < line.size(); at += kPiece) {
            collector->add_rest_of_line(std::string_view(line).substr(at, kPiece));
        }
    }
    collector->finish();
    return collector;
}

TEST(HeaderCollector, ALongSubjectInPiecesIsOneField) {
    for (const LongSubject& c : long_subjects()) {
        // Makes sure the line really arrives in three pieces or more and is too large for the
        // dump; a shorter line would let the checks below pass without exercising either.
        ASSERT_GE(c.line.size(), 10000u) << c.what;
        auto collector = collect_received({c.line, "From: f@example.com", "To: t@example.com"});
        const HeaderFields& f = collector->fields();
        EXPECT_EQ(f.subject.view(), c.subject) << c.what;
        EXPECT_EQ(mail_text_end_mode(f.subject.view()), JisMode::ascii) << c.what;
        EXPECT_EQ(f.from.view(), "f@example.com") << c.what;
        EXPECT_EQ(f.to.view(), "t@example.com") << c.what;
        // Too large for the dump, so left out, and nothing of it leaks into it.
        EXPECT_EQ(collector->dump(), "From: f@example.com\nTo: t@example.com\n") << c.what;
        // The same as the line taken whole.
        auto whole = collect({c.line, "From: f@example.com", "To: t@example.com"});
        EXPECT_EQ(whole->fields().subject.view(), f.subject.view()) << c.what;
        EXPECT_EQ(whole->dump(), collector->dump()) << c.what;
    }
}

TEST(HeaderCollector, ALongReferencesLineInPiecesKeepsItsNewestIdsAndTheFieldsAfterIt) {
    int count = 0;
    // Sets count to the number of ids it wrote, so the newest one is reference_id(count - 1) and
    // can be asked for only after this call.
    std::string line = long_references_line(count);
    auto collector =
        collect_received({"Subject: s", line, "From: f@example.com", "In-Reply-To: <r@x>", "Cc: c@example.com"});
    const HeaderFields& f = collector->fields();
    std::string kept(f.references.view());
    std::string newest = reference_id(count - 1);
    ASSERT_GE(kept.size(), newest.size());
    EXPECT_LE(kept.size(), 299u);
    EXPECT_EQ(kept.front(), '<');
    EXPECT_EQ(kept.substr(kept.size() - newest.size()), newest);
    EXPECT_EQ(f.subject.view(), "s");
    EXPECT_EQ(f.from.view(), "f@example.com");
    EXPECT_EQ(f.in_reply_to.view(), "<r@x>");
    EXPECT_EQ(f.cc.view(), "c@example.com");
    EXPECT_EQ(collector->dump(), "Subject: s\nFrom: f@example.com\nIn-Reply-To: <r@x>\nCc: c@example.com\n");
}

// With no line to continue, the piece is taken as the start of a line, so its field is recognized
// and not lost.
TEST(HeaderCollector, ARestOfLineWithNothingBeforeItStartsAField) {
    auto collector = std::make_unique<HeaderCollector>();
    collector->add_rest_of_line("Subject: s");
    collector->finish();
    EXPECT_EQ(collector->fields().subject.view(), "s");
}

// A mail list keeps only the fields it asks for: they come out exactly as
// a full collection picks them, whatever stands between them (long trace
// fields in pieces, names that only look like known ones, a tab after the
// colon); the other known fields are not taken, and no dump is kept. Asked
// for every field, the same collection picks all that a full one does.
TEST(HeaderCollector, KeepingOnlyChosenFieldsPicksThemTheSame) {
    std::vector<std::string> lines = provider_trace(20000);
    int count = 0;
    for (std::string line :
         {std::string("Subject: ") + kYosanWord + " " + kKaigiWord, std::string("From: Sender <s@example.net>"),
          std::string("X-Subject: not this one"), std::string("Subjectx: nor this"), std::string("Subject:x"),
          std::string("DKIM-Signature: v=1; a=rsa-sha256; d=example.net;"), "	b=" + std::string(9000, 'Z'),
          std::string("date:	Tue, 5 Mar 2002 10:20:30 +0900"), std::string("To: user@example.com"),
          std::string("Cc: other@example.com"), std::string("Reply-To: r@example.net"),
          std::string("Message-ID: <m1@example.net>"), long_references_line(count),
          std::string("In-Reply-To: <r0@example.net>"), std::string("CONTENT-TYPE: multipart/mixed;"),
          std::string("\tboundary=\"b1\"; name=\"=?ISO-2022-JP?B?GyRCTT07OxsoQg==?=\""),
          std::string("Content-Disposition: attachment; filename*=UTF-8''%E4%BA%88"),
          std::string("Content-ID: <c1@example.net>"), std::string("Content-Transfer-Encoding: base64"),
          std::string("X-Mailer: Microsoft Outlook"), std::string("X-Trailer: " + std::string(5000, 't'))}) {
        lines.push_back(line);
    }
    auto everything = collect_received(lines);
    const HeaderFields& a = everything->fields();
    // texts and named list the same fields in the same order, because the last loop pairs them by
    // index. A field added to one has to be added to the other at the same place.
    const HeaderFields::Text HeaderFields::*texts[] = {
        &HeaderFields::subject,    &HeaderFields::date,        &HeaderFields::from,
        &HeaderFields::to,         &HeaderFields::cc,          &HeaderFields::reply_to,
        &HeaderFields::message_id, &HeaderFields::references,  &HeaderFields::in_reply_to,
        &HeaderFields::content_type, &HeaderFields::content_id};
    const HeaderField named[] = {HeaderField::subject,    HeaderField::date,       HeaderField::from,
                                 HeaderField::to,         HeaderField::cc,         HeaderField::reply_to,
                                 HeaderField::message_id, HeaderField::references, HeaderField::in_reply_to,
                                 HeaderField::content_type, HeaderField::content_id};
    auto picked = std::make_unique<HeaderCollector>();
    // Runs the same lines through one reused collector, so each call also shows that reset()
    // clears what the call before it left. The result refers to that collector's own fields and
    // has to be examined before the next call changes them.
    auto collect_picked = [&](HeaderFieldSet chosen) -> const HeaderFields& {
        picked->reset(chosen);
        for (const std::string& line : lines) {
            picked->add_line(std::string_view(line).substr(0, kPiece));
            for (std::size_t at = kPiece; at < line.size(); at += kPiece) {
                picked->add_rest_of_line(std::string_view(line).substr(at, kPiece));
            }
        }
        picked->finish();
        EXPECT_TRUE(picked->dump().empty());
        return picked->fields();
    };

    // Every bit is set, yet the lambda still expects an empty dump: giving a choice at all is what
    // turns the dump off, not which fields are chosen.
    const HeaderFields& b = collect_picked(~HeaderFieldSet{0});
    for (auto text : texts) {
        // Requires a value in the full collection, so that the comparison below cannot pass merely
        // because both sides are empty.
        EXPECT_FALSE((a.*text).empty());
        EXPECT_EQ((a.*text).view(), (b.*text).view());
    }
    // The lines also hold a later "Subject:x", which is a valid field with the same name. The
    // first one stands, neither replaced nor extended.
    EXPECT_EQ(a.subject.view(), shift_jis(kYosan + kKaigi));
    EXPECT_EQ(a.raw_content_type.view(), b.raw_content_type.view());
    EXPECT_EQ(a.raw_content_disposition.view(), b.raw_content_disposition.view());
    EXPECT_FALSE(b.raw_content_disposition.empty());
    EXPECT_EQ(a.transfer_decoding, b.transfer_decoding);
    EXPECT_EQ(a.microsoft_mailer, b.microsoft_mailer);
    EXPECT_TRUE(b.microsoft_mailer);
    EXPECT_EQ(a.seen, b.seen);
    EXPECT_FALSE(everything->dump().empty());

    // Content-Disposition, Content-Transfer-Encoding and X-Mailer are left out on purpose, though
    // the lines contain all three. Their results must keep the values of an empty header: an empty
    // text, 0 and false.
    HeaderFieldSet some = field_bit(HeaderField::subject) | field_bit(HeaderField::date) |
                          field_bit(HeaderField::content_type) | field_bit(HeaderField::references);
    const HeaderFields& c = collect_picked(some);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        bool chosen = (some & field_bit(named[i])) != 0;
        // A field that was not chosen must be empty and unmarked in has(), even though its line
        // went through the collector.
        EXPECT_EQ((c.*texts[i]).view(), chosen ? (a.*texts[i]).view() : std::string_view()) << i;
        EXPECT_EQ(c.has(named[i]), chosen) << i;
    }
    // The raw value has no bit of its own here; it comes with the choice of content_type.
    EXPECT_EQ(c.raw_content_type.view(), a.raw_content_type.view());
    EXPECT_TRUE(c.raw_content_disposition.empty());
    EXPECT_EQ(c.transfer_decoding, 0);
    EXPECT_FALSE(c.microsoft_mailer);

    // The next reset without a choice keeps everything again.
    picked->reset();
    picked->add_line("X-Other: kept");
    picked->finish();
    EXPECT_EQ(picked->dump(), "X-Other: kept\n");
}

}  // namespace
}  // namespace qavo

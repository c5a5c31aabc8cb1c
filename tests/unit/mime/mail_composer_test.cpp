/*
 * Checks the text that MailComposer produces for SMTP's DATA command, and how PostedMail fills an
 * OutgoingMail from a connection. The compose helper calls next() until it reports the end and
 * gathers the pieces in a StringSink. Tests then compare bytes directly, or undo the dot-stuffing
 * with received_message and let Python's email package read the mail, so that an independent
 * parser judges it. Ordinary Japanese literals are Shift_JIS, and ESC, "#", hex digits and ";"
 * stand for a Unicode character by its number. Composing changes its input: the text can be
 * converted in place, and an attached file is gone afterwards.
 */
#include "mime/mail_composer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "platform/files.h"
#include "config/server_settings.h"
#include "config/user_record.h"
#include "mime/body_encoder.h"
#include "http/connection.h"
#include "smtp/posted_mail.h"
#include "unit/support/scoped_work_folder.h"

namespace qavo {
namespace {

// u8 literals are UTF-8 whatever the encoding of ordinary literals, so they can be compared with
// the UTF-8 that Python answers.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A linear congruential generator: unsigned arithmetic wraps, so the same n and seed give the same
// bytes on each run. Bits 16 to 23 are used because the low bits of such a generator repeat in
// short cycles.
std::string pattern_bytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// The whole DATA text of a mail, and how many pieces it came in.
struct Composed {
    std::string data;
    int pieces = 0;
    int keep_alives = 0;
};

Composed compose(OutgoingMail& mail) {
    Composed result;
    StringSink sink;
    MailComposer composer(mail, sink);
    int done = 0;
    // next() returns 0 while more is to come. The bound on pieces makes a composer that never
    // finishes end in a failed comparison instead of a hanging test.
    while (done == 0 && result.pieces < 1000000) {
        done = composer.next();
        ++result.pieces;
        // Asked once after each piece, so the sum is the number of pieces after which a keep-alive
        // was due.
        result.keep_alives += composer.keep_alive_due() ? 1 : 0;
    }
    result.data = sink.text;
    return result;
}

// What a receiving server makes of the DATA text: the terminating line
// taken off and the dot-stuffing undone.
std::string received_message(const std::string& data) {
    EXPECT_TRUE(data.ends_with("\r\n.\r\n"));
    // Only the three bytes ".\r\n" go; the line end before them stays as part of the message.
    std::string body = data.substr(0, data.size() - 3);
    std::string message;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find("\r\n", start);
        // The end includes the line's own CRLF. A last line without one runs to the end of the
        // body.
        end = end == std::string::npos ? body.size() : end + 2;
        std::string line = body.substr(start, end - start);
        // One dot of a leading pair is removed, so "..dot" becomes ".dot" and ".." becomes the
        // single "." that the text held.
        message += line.starts_with("..") ? line.substr(1) : line;
        start = end;
    }
    return message;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    // Two digits make one byte, "0d" giving a carriage return; a single digit left over at the end
    // is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Parses a message with Python's email package (the modern policy). Each
// answer is a key and the hex of its UTF-8 text (attachment data: of its
// bytes); keys that repeat (files) keep their order.
std::multimap<std::string, std::string> parse_with_python(const std::string& message) {
    std::string path = ::testing::TempDir() + "qavo_mail_XXXXXX";
    // mkstemp replaces the XXXXXX inside path itself, so from here on path names the file that was
    // created.
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    close(fd);
    // Values are printed in hex so that line breaks, tabs or binary data in them cannot disturb
    // the one "key, tab, value" line per answer. A missing Cc is printed as an empty value, and
    // Bcc only as yes or no.
    const std::string script =
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
        "def out(key, value):\n"
        "    sys.stdout.write(key + '\\t' + value.encode('utf-8').hex() + '\\n')\n"
        "out('subject', str(m['subject']))\n"
        "out('from', str(m['from']))\n"
        "out('to', str(m['to']))\n"
        "out('cc', str(m['cc'] or ''))\n"
        "out('bcc', 'yes' if 'bcc' in m else 'no')\n"
        "out('type', m.get_content_type())\n"
        "body = m.get_body(preferencelist=('plain',))\n"
        "out('charset', body.get_content_charset())\n"
        "out('text', body.get_content().replace('\\r\\n', '\\n'))\n"
        "for part in m.iter_attachments():\n"
        "    out('file', part.get_filename())\n"
        "    out('file_type', part.get_content_type())\n"
        "    sys.stdout.write('data\\t' + part.get_payload(decode=True).hex() + '\\n')\n";
    std::string script_path = path + ".py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before python3 opens it.
    std::ofstream(script_path) << script;
    std::string command = "python3 " + script_path + " " + path;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        // The output is read to its end before pclose waits for the process; a child blocked on a
        // full pipe would otherwise never exit.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        // An exception in the script gives a nonzero exit status, so a mail that Python fails to
        // process is reported here.
        EXPECT_EQ(pclose(pipe), 0) << "python3 failed";
    } else {
        ADD_FAILURE() << "python3 did not start";
    }
    std::remove(path.c_str());
    std::remove(script_path.c_str());
    std::multimap<std::string, std::string> answers;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        std::size_t tab = line.find('\t');
        answers.emplace(line.substr(0, tab), from_hex(line.substr(tab + 1)));
    }
    return answers;
}

// For keys that occur once. "<missing>" sets a key that was never printed apart from one whose
// value is empty, as cc can be.
std::string answer(const std::multimap<std::string, std::string>& answers, const std::string& key) {
    auto it = answers.find(key);
    return it == answers.end() ? std::string("<missing>") : it->second;
}

// A multimap keeps equal keys in the order of insertion, so the values line up with the
// attachments: the first file name belongs to the first data.
std::vector<std::string> answers_of(const std::multimap<std::string, std::string>& answers,
                                    const std::string& key) {
    std::vector<std::string> values;
    auto range = answers.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
    return values;
}

// Gives each test a small valid ASCII mail, of which it changes only what it is about. The mail
// points into text_buffer, so text has to be changed through set_text, which keeps pointer, length
// and terminator in step.
class Composer : public ::testing::Test {
protected:
    Composer() {
        mail.subject = "Hi";
        mail.sender_name = "Taro";
        mail.sender_address = "taro@example.jp";
        mail.to = "hanako@example.jp";
        mail.boundary = "XyZ";
        set_text("Hello\r\n");
    }
    // The text and its NUL must fit in kQuoteCapacity bytes. The copy goes to a writable buffer
    // because composing may rewrite the text where it lies.
    void set_text(const std::string& text) {
        std::memcpy(text_buffer.get(), text.data(), text.size());
        text_buffer[text.size()] = '\0';
        mail.text = text_buffer.get();
        mail.text_length = text.size();
    }

    std::unique_ptr<char[]> text_buffer{new char[kQuoteCapacity]};
    OutgoingMail mail;
    ScopedWorkFolder work;
};

TEST_F(Composer, PlainMailWithDotStuffedText) {
    // The line holding a lone "." is the critical one: sent as it is, it would end the DATA text
    // and lose the line "end".
    set_text("line one\r\n.dot\r\n.\r\nend\r\n");
    EXPECT_EQ(compose(mail).data,
              "Subject: Hi\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=US-ASCII\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "X-Mailer: Qavo Version 1.52\r\n"
              "\r\n"
              "line one\r\n"
              "..dot\r\n"
              "..\r\n"
              "end\r\n"
              "\r\n.\r\n");
}

TEST_F(Composer, TextThatBeginsWithADotAndEmptyText) {
    // The first byte of the text is at a line start too, although the bytes before it come from
    // the headers and not from the text.
    set_text(".start\r\n");
    EXPECT_TRUE(compose(mail).data.ends_with("\r\n\r\n..start\r\n\r\n.\r\n"));
    set_text("");
    // With no text, the blank line that ends the headers is followed directly by the closing CRLF,
    // dot and CRLF.
    EXPECT_TRUE(compose(mail).data.ends_with("X-Mailer: Qavo Version 1.52\r\n\r\n\r\n.\r\n"));
}

TEST_F(Composer, JapaneseTextGoesOutInIso2022Jp) {
    set_text("本日\r\n");
    std::string data = compose(mail).data;
    EXPECT_NE(data.find("Content-Type: text/plain; charset=ISO-2022-JP\r\n"), std::string::npos);
    EXPECT_TRUE(data.ends_with("\r\n\r\n\x1B$BK\\F|\x1B(B\r\n\r\n.\r\n"));
}

TEST_F(Composer, TextPostedInIso2022JpIsConvertedAndLabelledByWhatItHolds) {
    set_text("\x1B$B4A\x1B(B\r\n");  // one kanji in JIS: no Shift_JIS byte until converted
    std::string data = compose(mail).data;
    // The conversion is done in the caller's buffer and the length follows it: 10 bytes with two
    // escape sequences become the 4 bytes of one kanji and a line end.
    EXPECT_EQ(std::string(mail.text, mail.text_length), "漢\r\n");
    EXPECT_NE(data.find("charset=ISO-2022-JP"), std::string::npos);
    EXPECT_TRUE(data.ends_with("\r\n\r\n\x1B$B4A\x1B(B\r\n\r\n.\r\n"));
}

TEST_F(Composer, LongTextComesInPiecesThatSplitNoCharacter) {
    // The single "a" puts the kanji at odd offsets, so a cut at an even offset would fall inside
    // one. The loop stops at 40001 bytes, and the line end makes 40003.
    std::string text = "a";
    while (text.size() < 40000) text += "漢字";
    text += "\r\n";
    set_text(text);
    StringSink reference;
    // Encoding the whole text in one go gives the reference. Equal output shows that the cuts
    // between pieces add no escape sequences and lose no bytes.
    encode_body(text.data(), text.size(), reference);
    Composed composed = compose(mail);
    EXPECT_EQ(composed.pieces, 1 + 3 + 1);  // headers, three pieces of text, the end
    // The first empty line ends the headers, so the body starts four bytes after the place found.
    std::string body = composed.data.substr(composed.data.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, reference.text + "\r\n.\r\n");
}

TEST_F(Composer, MultipartStructureWithTheFormBoundary) {
    work.put("temp/taro/taro.0", "abc");
    MailAttachment file{"temp\\taro\\taro.0", "a.txt"};
    // The span only refers to file, which therefore has to live until compose returns.
    mail.attachments = std::span<const MailAttachment>(&file, 1);
    // The CRLF before a "--XyZ" line belongs to the boundary, hence the empty line after
    // "Hello\r\n", which has a line end of its own. "YWJj" is base64 for "abc".
    EXPECT_EQ(compose(mail).data,
              "Subject: Hi\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "X-Mailer: Qavo Version 1.52\r\n"
              "\r\n"
              "--XyZ\r\n"
              "Content-Type: text/plain; charset=US-ASCII\r\n"
              "\r\n"
              "Hello\r\n"
              "\r\n"
              "--XyZ\r\n"
              "Content-Type: application/octet-stream; name=\"a.txt\"\r\n"
              "Content-Disposition: attachment; filename=\"a.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
              "YWJj\r\n"
              "\r\n"
              "--XyZ--\r\n.\r\n");
    // The upload is removed once it has been sent, so a second compose of this mail would no
    // longer find it.
    EXPECT_FALSE(file_exists(file.file_path));
}

TEST_F(Composer, KeepAliveIsDueEveryHundredBlocksOfAFile) {
    work.put("temp/taro/taro.0", pattern_bytes(kAttachmentBlockBytes * 100, 1));
    work.put("temp/taro/taro.1", pattern_bytes(kAttachmentBlockBytes * 50, 2));
    MailAttachment files[] = {{"temp\\taro\\taro.0", "a.bin"}, {"temp\\taro\\taro.1", "b.bin"}};
    mail.attachments = files;
    Composed composed = compose(mail);
    // 100 and 50 full blocks, 150 in all, reach the mark of a hundred only once.
    EXPECT_EQ(composed.keep_alives, 1);
    // headers, text, then per file its head, its blocks (one more, empty,
    // after a whole number of blocks) and its end, and the closing piece
    EXPECT_EQ(composed.pieces, 1 + 1 + (1 + 101 + 1) + (1 + 51 + 1) + 1);
}

TEST_F(Composer, ParsedBackByPythonEmail) {
    mail.subject = "週報と写真";
    mail.sender_name = "山田太郎";
    mail.to = "花子 <hanako@example.jp>, jiro@example.jp";
    mail.cc = "saburo@example.jp";
    mail.bcc = "boss@example.jp";
    mail.reply_message_id = "<m2@example.jp>";
    mail.reply_references = "<m1@example.jp> <m2@example.jp>";
    mail.add_date_field = true;
    mail.add_message_id_field = true;
    mail.moment.local.year = 2024;
    mail.moment.bias_minutes = -540;
    mail.moment.stamp = 1718000000;
    mail.socket_number = 7;
    mail.boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
    // A lone "." and a line that already begins with two dots test the stuffing in both
    // directions, and the half-width katakana tests the widening that ISO-2022-JP needs.
    set_text("今週の報告です。\r\n.\r\n..two dots\r\nｶﾞｲﾄﾞ\r\n");
    std::string photo = pattern_bytes(10000, 7);
    // 3001 is 3 * 1000 + 1, so the base64 ends in a padded group.
    std::string report = pattern_bytes(3001, 8);
    // The first 256 bytes take the values 0 to 255 in turn, so that no byte value is left to the
    // chance of the pattern.
    for (int i = 0; i < 256; ++i) report[static_cast<std::size_t>(i)] = static_cast<char>(i);
    work.put("temp/taro/taro.0", photo);
    work.put("temp/taro/taro.1", report);
    MailAttachment files[] = {{"temp\\taro\\taro.0", "photo.jpg"}, {"temp\\taro\\taro.1", "報告書.pdf"}};
    mail.attachments = files;

    auto answers = parse_with_python(received_message(compose(mail).data));
    EXPECT_EQ(answer(answers, "subject"), utf8(u8"週報と写真"));
    EXPECT_EQ(answer(answers, "from"), utf8(u8"山田太郎 <taro@example.jp>"));
    EXPECT_EQ(answer(answers, "to"), utf8(u8"花子 <hanako@example.jp>, jiro@example.jp"));
    EXPECT_EQ(answer(answers, "cc"), "saburo@example.jp");
    // Bcc receivers must not show up in the headers, or the others would learn of them.
    EXPECT_EQ(answer(answers, "bcc"), "no");
    EXPECT_EQ(answer(answers, "type"), "multipart/mixed");
    EXPECT_EQ(answer(answers, "charset"), "iso-2022-jp");
    // Only one line end follows the last line, because in a multipart the CRLF before the boundary
    // is not part of the text.
    EXPECT_EQ(answer(answers, "text"), utf8(u8"今週の報告です。\n.\n..two dots\nガイド\n"));
    EXPECT_EQ(answers_of(answers, "file"), (std::vector<std::string>{"photo.jpg", utf8(u8"報告書.pdf")}));
    EXPECT_EQ(answers_of(answers, "file_type"),
              (std::vector<std::string>{"image/jpeg", "application/octet-stream"}));
    std::vector<std::string> data = answers_of(answers, "data");
    // An ASSERT, because the lines below index both entries and must not run with fewer.
    ASSERT_EQ(data.size(), 2u);
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not 10000 bytes
    // of binary data.
    EXPECT_TRUE(data[0] == photo) << "the photo differs";
    EXPECT_TRUE(data[1] == report) << "the report differs";
}

TEST_F(Composer, PlainJapaneseMailParsedBackByPythonEmail) {
    mail.subject = "Re: ご案内";
    mail.cc = "";
    set_text("了解しました\r\n");
    auto answers = parse_with_python(received_message(compose(mail).data));
    EXPECT_EQ(answer(answers, "subject"), utf8(u8"Re: ご案内"));
    EXPECT_EQ(answer(answers, "type"), "text/plain");
    // The line end in front of the closing "." follows the text's own.
    EXPECT_EQ(answer(answers, "text"), utf8(u8"了解しました\n\n"));
    EXPECT_EQ(answer(answers, "cc"), "");
}

TEST_F(Composer, MailThatIso2022JpCannotCarryGoesOutInUtf8) {
    mail.subject = "\x1B#1F600;";
    set_text("Hi \x1B#1F600;\r\n");
    // One character outside ISO-2022-JP moves subject and text to UTF-8, while the ASCII sender
    // stays unencoded. The text is 3 + 4 + 2 = 9 bytes, which makes 12 base64 characters without
    // padding. The closing CRLF serves as the end of that base64 line, so no empty line appears.
    EXPECT_EQ(compose(mail).data,
              "Subject: =?UTF-8?B?8J+YgA==?=\r\n"
              "From: Taro <taro@example.jp>\r\n"
              "To: hanako@example.jp\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "X-Mailer: Qavo Version 1.52\r\n"
              "\r\n"
              "SGkg8J+YgA0K"
              "\r\n.\r\n");
}

TEST_F(Composer, WaveDashTypedAsAReferenceStaysIso2022JpAndReadsBackExactly) {
    // Browsers on some systems type U+301C for "〜" and post it as a
    // reference: JIS 0x2141, which readers take as that very character.
    mail.subject = "10\x1B#301C;12";
    set_text("10\x1B#301C;12 \x1B#2212;1\r\n");
    std::string data = compose(mail).data;
    EXPECT_NE(data.find("charset=ISO-2022-JP"), std::string::npos);
    // U+301C becomes the pair "!A" and U+2212 the pair "!]", each between its own escape sequences
    // because ASCII follows.
    EXPECT_NE(data.find("\r\n\r\n10\x1B$B!A\x1B(B12 \x1B$B!]\x1B(B1\r\n"), std::string::npos) << data;
    auto answers = parse_with_python(received_message(data));
    const std::string subject = utf8(u8"10\u301C12");
    const std::string text = utf8(u8"10\u301C12 \u22121\n\n");
    EXPECT_EQ(answer(answers, "subject"), subject);
    EXPECT_EQ(answer(answers, "text"), text);
}

TEST_F(Composer, Utf8TextPartOfAMultipartNamesItsEncoding) {
    work.put("temp/taro/taro.0", "abc");
    MailAttachment file{"temp\\taro\\taro.0", "\x1B#1F600;.txt"};
    mail.attachments = std::span<const MailAttachment>(&file, 1);
    set_text("\x87\x40\r\n");  // ①
    std::string data = compose(mail).data;
    // The multipart header keeps 7bit even for a UTF-8 mail, since the parts inside are base64 and
    // so plain ASCII.
    EXPECT_NE(data.find("Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n"
                        "Content-Transfer-Encoding: 7bit\r\n"),
              std::string::npos);
    // The text is E2 91 A0 0D 0A in UTF-8, five bytes, hence one "=" of padding. In the file name
    // only the emoji is encoded; ".txt" stays readable.
    EXPECT_NE(data.find("--XyZ\r\n"
                        "Content-Type: text/plain; charset=UTF-8\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "\r\n"
                        "4pGgDQo=\r\n"
                        "--XyZ\r\n"
                        "Content-Type: application/octet-stream; name=\"=?UTF-8?B?8J+YgA==?=.txt\"\r\n"
                        "Content-Disposition: attachment; filename=\"=?UTF-8?B?8J+YgA==?=.txt\"\r\n"),
              std::string::npos)
        << data;
}

TEST_F(Composer, Utf8MailParsedBackByPythonEmail) {
    // Characters outside ISO-2022-JP anywhere: an emoji, an accented
    // letter, a Chinese one, a NEC and an IBM extension; half-width
    // katakana kept; a text long enough for many base64 lines and for
    // pieces that cut characters in the middle.
    mail.subject = "Re: 会議\x1B#1F600; caf\x1B#E9;";
    mail.sender_name = "\xFB\xFC\x8B\xB4 太郎";  // 髙橋
    mail.to = "\x1B#AE40;\x1B#CCA0;\x1B#C218; <kim@example.kr>, jiro@example.jp";
    mail.cc = "";
    // 10 bytes per repeat: the text takes four pieces.
    constexpr int kRepeats = 5000;
    std::string text = "了解しました\x1B#1F44D;\r\n> 元の文\x1B#7B80;\r\n① ｶﾞｲﾄﾞ\r\n";
    // The half-width katakana is expected unchanged, unlike in the ISO-2022-JP mail above, where
    // it comes back widened.
    std::string expected = utf8(u8"了解しました👍\n> 元の文简\n① ｶﾞｲﾄﾞ\n");
    for (int i = 0; i < kRepeats; ++i) {
        // Text and expectation grow together, so a piece cut inside a reference or a character
        // would show as a difference.
        text += "行\x1B#1F600;";
        expected += utf8(u8"行😀");
    }
    text += "\r\n";
    expected += "\n";
    set_text(text);
    work.put("temp/taro/taro.0", "data");
    MailAttachment file{"temp\\taro\\taro.0", "\x1B#1F4CE;資料 caf\x1B#E9;.txt"};
    mail.attachments = std::span<const MailAttachment>(&file, 1);
    auto answers = parse_with_python(received_message(compose(mail).data));
    const std::string file_name = utf8(u8"📎資料 café.txt");
    EXPECT_EQ(answers_of(answers, "file"), std::vector<std::string>{file_name});
    const std::string subject = utf8(u8"Re: 会議😀 café");
    const std::string to = utf8(u8"김철수 <kim@example.kr>, jiro@example.jp");
    EXPECT_EQ(answer(answers, "subject"), subject);
    EXPECT_EQ(answer(answers, "from"), utf8(u8"髙橋 太郎 <taro@example.jp>"));
    EXPECT_EQ(answer(answers, "to"), to);
    // Python returns the charset in lower case, whatever the header wrote.
    EXPECT_EQ(answer(answers, "charset"), "utf-8");
    EXPECT_TRUE(answer(answers, "text") == expected) << "the text differs";
}

TEST(PostedMail, TakesTheFormValuesUploadsAndUserOfTheConnection) {
    ScopedWorkFolder work;
    std::unique_ptr<Connection> connection(new Connection);
    UserRecord user;
    user.pop3_user = "taro";
    user.name = "Taro";
    user.mail_address = "taro@example.jp";
    user.reply_message_id = "<m2@example.jp>";
    user.reply_references = "<m1@example.jp> <m2@example.jp>";
    connection->user = &user;
    connection->login_flag = 1;
    std::strcpy(connection->form_slots[0], "Subject");
    std::strcpy(connection->form_slots[1], "hanako@example.jp");
    std::strcpy(connection->form_slots[2], "jiro@example.jp");
    std::strcpy(connection->form_slots[3], "boss@example.jp");
    // The slot holds the delimiter as it stands in a form body, with two leading dashes, which the
    // mail's boundary must not have: the composer writes its own in front.
    std::strcpy(connection->form_slots[form_slot::boundary], "--XyZ");
    std::strcpy(connection->quote, "Hello\r\n");
    // The length is given apart from the text and must match it: "Hello\r\n" is 7 bytes.
    connection->posted_text_length = 7;
    connection->upload_counter = 2;
    connection->upload_batch = 7;
    std::strcpy(connection->upload_names[0], "a.txt");
    std::strcpy(connection->upload_names[1], "b.gif");
    connection->mail_socket = 9;
    ServerSettings settings;
    settings.add_date_field = true;
    MailMoment moment;
    moment.stamp = 100;

    PostedMail posted(*connection, settings, moment);
    // A reference into posted, not a copy, so it is valid only as long as posted lives.
    OutgoingMail& mail = posted.mail();
    EXPECT_EQ(mail.subject, "Subject");
    EXPECT_EQ(mail.to, "hanako@example.jp");
    EXPECT_EQ(mail.cc, "jiro@example.jp");
    EXPECT_EQ(mail.bcc, "boss@example.jp");
    EXPECT_STREQ(posted.bcc(), "boss@example.jp");
    EXPECT_EQ(std::string(mail.text, mail.text_length), "Hello\r\n");
    EXPECT_EQ(mail.sender_name, "Taro");
    EXPECT_EQ(mail.sender_address, "taro@example.jp");
    EXPECT_EQ(mail.reply_message_id, "<m2@example.jp>");
    EXPECT_EQ(mail.reply_references, "<m1@example.jp> <m2@example.jp>");
    EXPECT_EQ(mail.boundary, "XyZ");
    ASSERT_EQ(mail.attachments.size(), 2u);
    // The path is built from the POP3 user name, the batch and the index: user "taro", batch 7 and
    // the first upload give "taro.7.0" in the folder "temp\\taro".
    EXPECT_EQ(mail.attachments[0].file_path, "temp\\taro\\taro.7.0");
    EXPECT_EQ(mail.attachments[0].file_name, "a.txt");
    EXPECT_EQ(mail.attachments[1].file_path, "temp\\taro\\taro.7.1");
    EXPECT_EQ(mail.attachments[1].file_name, "b.gif");
    EXPECT_TRUE(mail.add_date_field);
    // Only the date setting was switched on, so this shows that the two flags are not mixed up.
    EXPECT_FALSE(mail.add_message_id_field);
    EXPECT_EQ(mail.moment.stamp, 100);
    EXPECT_EQ(mail.socket_number, 9u);

    // Without a logged-in user no upload file is named.
    connection->login_flag = 0;
    PostedMail anonymous(*connection, settings, moment);
    EXPECT_TRUE(anonymous.mail().attachments.empty());
}

}  // namespace
}  // namespace qavo

/*
 * Compares the mail form, character for character, with a page built from expected pieces. The
 * constants and small functions at the top each give one part, and a test joins them in the order
 * in which the form is written, from the script and form tag down to the buttons and links. Tests
 * change the user, the settings or the connection, fill in an answered or posted mail, and call
 * form to render one use. The later tests send markup, cut characters and JIS text through the
 * same fields and expect them to stay text.
 */
#include "page_kit/write_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/connection.h"
#include "http/form_parser.h"
#include "unit/support/page_fixture.h"

namespace qavo {
namespace {

const std::string kSuffix = "?user=taro?check=42";

// add_to appends the chosen address book entries to a field with commas between them, and add_cc
// replaces the Cc field by the hidden field base. The form, field and function names in here must
// match those in the tags and in onClick, or the buttons do nothing.
const std::string kScript =
    "<script language=\"JavaScript\">\r\n"
    "<!--\r\n"
    "function add_to(flag) {\r\n"
    "  var inp; var sel;\r\n"
    "  sel = document.mail.book_to;\r\n"
    "  if(flag == 1) {\r\n"
    "     inp = document.mail.send_to;\r\n"
    "  } else if(flag == 2) {\r\n"
    "     inp = document.mail.send_cc;\r\n"
    "  } else {\r\n"
    "     inp = document.mail.send_bcc;\r\n"
    "  }\r\n"
    "  for(i = 0 ; i < sel.options.length ; i++) {\r\n"
    "    if(sel.options[i].selected == true) {\r\n"
    "      if(inp.value != \"\") {\r\n"
    "        inp.value = inp.value + \",\"\r\n"
    "      }\r\n"
    "      inp.value = inp.value + sel.options[i].text;\r\n"
    "    }\r\n"
    "  }\r\n"
    "}\r\n"
    "function add_cc() {\r\n"
    "  document.mail.send_cc.value = document.mail.base.value\r\n"
    "}\r\n"
    "// --></script>";

// A browser sends the content of file fields only from a multipart/form-data form, so this tag
// goes with the attachment lines and the plain tag with a browser that gets none.
const std::string kMultipartFormTag =
    "<form name=\"mail\" method=\"post\" enctype=\"multipart/form-data\" "
    "action=\"/mail/write/index.html" + kSuffix + "\">\r\n<pre>";
const std::string kPlainFormTag =
    "<form name=\"mail\" method=\"post\" action=\"/mail/write/index.html" + kSuffix + "\">\r\n<pre>";

std::string to_line(const std::string& value, const char* label = "宛先     ") {
    return std::string(label) + ": <input type=text name=\"send_to\" value=\"" + value +
           "\" size=60 maxlength=300>\r\n";
}
// A new form or a reply leaves out the value attribute of an empty Cc or Bcc, while To and Subject
// have one even when empty. With posted values cc_line("") applies instead, which keeps the empty
// attribute.
const std::string kEmptyCcLine = "Cc       : <input type=text name=\"send_cc\" size=60 maxlength=300>\r\n";
const std::string kEmptyBccLine = "Bcc      : <input type=text name=\"send_bcc\" size=60 maxlength=300>\r\n";
std::string cc_line(const std::string& value) {
    return "Cc       : <input type=text name=\"send_cc\" value=\"" + value + "\" size=60 maxlength=300>\r\n";
}
std::string bcc_line(const std::string& value) {
    return "Bcc      : <input type=text name=\"send_bcc\" value=\"" + value + "\" size=60 maxlength=300>\r\n";
}
std::string subject_line(const std::string& value) {
    return "件名     : <input type=text name=\"send_subject\" value=\"" + value + "\" size=60 maxlength=300>\r\n";
}
std::string text_area(const std::string& content, int rows = 10, int columns = 80) {
    return "本文     : <br><textarea rows=" + std::to_string(rows) + " cols=" + std::to_string(columns) +
           " name=\"message\">" + content + "</textarea>";
}
// The hidden field base follows the file fields and is written even when it is empty. Neither is
// there for a browser without flags.
std::string uploads_and_base(const std::string& base, int uploads = 1) {
    std::string text = "\r\n";
    for (int i = 1; i <= uploads; ++i) {
        text += "添付ファイル名: <input type=\"file\" name=\"upload" + std::to_string(i) +
                "\" size=40 maxlength=300>\r\n";
    }
    return text + "<input type=\"hidden\" name=\"base\" value=\"" + base + "\">";
}
const std::string kButtons =
    "\r\n<input type=\"submit\" value=\"送信\">  <input type=\"reset\" value=\"やり直し\"></pre></form>";
const std::string kLinks = "<hr><center><pre><a href=\"/mail/book/index.html" + kSuffix +
                           "\">アドレス帳</a>    <a href=\"/mail/sent/index.html" + kSuffix +
                           "\">送信済メール一覧</a></pre>";
// Brings its own line end, so the reply tests spell out the Cc input in front of it without one
// instead of using kEmptyCcLine.
const std::string kReplyToAllButton = " <input type=\"button\" value=\"全員に返信\" onClick=\"add_cc()\">\r\n";

class WriteFormTest : public PageFixture {
protected:
    // The options are filled in first and then changed one by one; the other way round the call
    // could undo the changes. The flags describe a browser that gets script and attachments, so
    // tests for an old browser set them to 0.
    WriteFormTest() : user(add_user("taro", "secret", "Taro")) {
        configuration().shared_book.clear();
        set_new_user_options(user);
        user.cc_flag = 1;
        user.bcc_flag = 1;
        user.mail_address = "me@example.jp";
        user.signature = "--\r\nTaro";
        connection->user = &user;
        connection->login_flag = 1;
        connection->link_suffix = kSuffix;
        connection->browser_flags = browser_flag::mozilla2 | browser_flag::version4;
    }
    // The shared address book is cleared at both ends of a test, so entries put in by one test
    // cannot bring lists and script into the next.
    ~WriteFormTest() override { configuration().shared_book.clear(); }

    std::string form(WriteFormUse use) {
        sink.clear();
        write_mail_form(*connection, use);
        return sink.text;
    }

    // Sets the headers and text of the mail being answered, but not reply_to, which a test sets
    // itself if it wants one. The text is cut to kQuoteCapacity, terminator included.
    void answer(const char* from, const char* to, const char* cc, const char* subject, const char* text) {
        connection->from = from;
        connection->to = to;
        connection->cc = cc;
        connection->subject = subject;
        std::snprintf(connection->quote, kQuoteCapacity, "%s", text);
    }

    // Puts the values where a posted form leaves them. The message goes into quote, the same
    // buffer that answer fills, so the later of the two calls decides the text.
    void post(const char* to, const char* cc, const char* bcc, const char* subject, const char* text) {
        std::snprintf(connection->form_slots[posted_slot::to], form_slot::capacity, "%s", to);
        std::snprintf(connection->form_slots[posted_slot::cc], form_slot::capacity, "%s", cc);
        std::snprintf(connection->form_slots[posted_slot::bcc], form_slot::capacity, "%s", bcc);
        std::snprintf(connection->form_slots[posted_slot::subject], form_slot::capacity, "%s", subject);
        std::snprintf(connection->quote, kQuoteCapacity, "%s", text);
    }

    UserRecord& user;
};

TEST_F(WriteFormTest, NewMailWithoutAddressBookHasNoScript) {
    // There is no list to choose from and nobody to reply to, so the script has no use and is left
    // out. A line end separates the signature from the empty text.
    EXPECT_EQ(form(WriteFormUse::new_mail),
              kMultipartFormTag + to_line("") + kEmptyCcLine + kEmptyBccLine + subject_line("") +
                  text_area("\r\n--\r\nTaro") + uploads_and_base("") + kButtons + kLinks);
}

TEST_F(WriteFormTest, NewMailOffersThePrefilledRecipientAndTheAddressBooks) {
    // The empty entries between and behind the commas give no option. The user's two entries come
    // before the shared one, and their angle brackets are escaped.
    user.address_book = "Hanako <hanako@example.jp>,,Jiro <jiro@example.jp>,";
    configuration().shared_book = "<office@example.jp>";
    connection->prefilled_recipient = "friend@example.jp";
    EXPECT_EQ(form(WriteFormUse::new_mail),
              kScript + kMultipartFormTag + to_line("friend@example.jp") + kEmptyCcLine + kEmptyBccLine +
                  "           <select name=\"book_to\"><option>Hanako &lt;hanako@example.jp&gt;"
                  "<option>Jiro &lt;jiro@example.jp&gt;<option>&lt;office@example.jp&gt;</select>"
                  "<input type=\"button\" value=\"宛先に追加\" onClick=\"add_to(1)\">"
                  " <input type=\"button\" value=\"CC に追加\" onClick=\"add_to(2)\">"
                  " <input type=\"button\" value=\"BCC に追加\" onClick=\"add_to(3)\">\r\n\r\n" +
                  subject_line("") + text_area("\r\n--\r\nTaro") + uploads_and_base("") + kButtons + kLinks);
}

TEST_F(WriteFormTest, OldBrowserGetsOneListPerFieldAndNoAttachments) {
    connection->browser_flags = 0;
    configuration().shared_book = "Office <office@example.jp>";
    // The empty option in front means that no address is chosen at first. Each list has the name
    // of the input above it, so the form posts that name twice.
    const std::string options = "<option><option>Office &lt;office@example.jp&gt;</select>\r\n";
    EXPECT_EQ(form(WriteFormUse::new_mail),
              kPlainFormTag + to_line("") + "宛先     : <select name=\"send_to\">" + options + kEmptyCcLine +
                  "Cc       : <select name=\"send_cc\">" + options + kEmptyBccLine +
                  "Bcc      : <select name=\"send_bcc\">" + options + subject_line("") +
                  text_area("\r\n--\r\nTaro") + kButtons + kLinks);
}

TEST_F(WriteFormTest, PlainFormOptionWritesThePlainListsForScriptBrowsersToo) {
    // The browser still gets multipart and attachments; plain_form changes just the lists, and
    // with no add_to buttons the script goes too. A bcc_flag of 0 takes away both the Bcc input
    // and its list.
    user.plain_form = 1;
    user.bcc_flag = 0;
    user.address_book = "a@example.jp";
    const std::string options = "<option><option>a@example.jp</select>\r\n";
    EXPECT_EQ(form(WriteFormUse::new_mail),
              kMultipartFormTag + to_line("") + "宛先     : <select name=\"send_to\">" + options + kEmptyCcLine +
                  "Cc       : <select name=\"send_cc\">" + options + subject_line("") +
                  text_area("\r\n--\r\nTaro") + uploads_and_base("") + kButtons + kLinks);
}

TEST_F(WriteFormTest, ReplyQuotesTheMessageAndOffersReplyToAll) {
    user.quotation = "> ";
    // The user's address in To is left out, so jiro from Cc is the whole base list. The three
    // lines of text each get the mark, the blank one too, and the line end at the close begins no
    // fourth.
    answer("Hanako <hanako@example.jp>", "me@example.jp", "jiro@example.jp", "[ml:7] Re: lunch",
           "Shall we?\r\n\r\nHanako\r\n");
    EXPECT_EQ(form(WriteFormUse::reply),
              kScript + kMultipartFormTag + to_line("hanako@example.jp", "返信宛先 ") +
                  "Cc       : <input type=text name=\"send_cc\" size=60 maxlength=300>" + kReplyToAllButton +
                  kEmptyBccLine + subject_line("Re: lunch") +
                  text_area("&gt; Shall we?\r\n&gt; \r\n&gt; Hanako\r\n\r\n--\r\nTaro") + uploads_and_base("jiro@example.jp") +
                  kButtons + kLinks);
}

TEST_F(WriteFormTest, OldBrowserReplyKeepsTheReplyToAllButtonWithoutScriptOrBase) {
    user.quotation = "";
    user.signature = "";
    connection->browser_flags = 0;
    answer("hanako@example.jp", "me@example.jp", "jiro@example.jp", "lunch", "");
    EXPECT_EQ(form(WriteFormUse::reply),
              kPlainFormTag + to_line("hanako@example.jp", "返信宛先 ") +
                  "Cc       : <input type=text name=\"send_cc\" size=60 maxlength=300>" + kReplyToAllButton +
                  kEmptyBccLine + subject_line("Re: lunch") + text_area("") + kButtons + kLinks);
}

TEST_F(WriteFormTest, ReplyToTheUserAndTheSenderOnlyHasNoReplyToAll) {
    user.quotation = ">";
    // Reply-To decides the recipient, but the sender in To counts as nobody new, so there is no
    // button and no script. base still holds hanako, because that list leaves out the user alone.
    connection->reply_to = "list@example.jp";
    answer("hanako@example.jp (Hanako)", "me@example.jp, hanako@example.jp", "", "lunch", "a\nb");
    EXPECT_EQ(form(WriteFormUse::reply),
              kMultipartFormTag + to_line("list@example.jp", "返信宛先 ") + kEmptyCcLine + kEmptyBccLine +
                  subject_line("Re: lunch") + text_area("&gt;a\n&gt;b\r\n--\r\nTaro") +
                  uploads_and_base("hanako@example.jp") + kButtons + kLinks);
}

TEST_F(WriteFormTest, ReplyWithoutQuotationMarkLeavesOnlyTheSignature) {
    // When the user may not change the quotation, the fixed one applies. An empty mark means no
    // quoting at all: the message itself is absent from the text area, not just its marks.
    settings().may_change_quotation = false;
    settings().fixed_quotation = "";
    user.quotation = "> ";  // not the user's to choose
    answer("hanako@example.jp", "me@example.jp", "", "lunch", "Shall we?\r\n");
    std::string page = form(WriteFormUse::reply);
    EXPECT_NE(page.find(text_area("\r\n--\r\nTaro")), std::string::npos) << page;
}

TEST_F(WriteFormTest, QuotationMarkFromTheAdministrator) {
    settings().may_change_quotation = false;
    settings().fixed_quotation = "| ";
    user.quotation = "> ";
    user.signature = "";
    answer("hanako@example.jp", "me@example.jp", "", "lunch", "one\ntwo\n");
    std::string page = form(WriteFormUse::reply);
    EXPECT_NE(page.find(text_area("| one\n| two\n")), std::string::npos) << page;
}

TEST_F(WriteFormTest, WithoutCcInputNeitherCcLineNorItsListNorItsButtons) {
    user.cc_flag = 0;
    user.quotation = "";
    user.address_book = "a@example.jp";
    answer("hanako@example.jp", "me@example.jp", "jiro@example.jp", "x", "");
    std::string page = form(WriteFormUse::reply);
    EXPECT_EQ(page.find("name=\"send_cc\""), std::string::npos);
    EXPECT_EQ(page.find("add_to(2)\">"), std::string::npos);
    EXPECT_EQ(page.find("onClick=\"add_cc()\""), std::string::npos);
    EXPECT_NE(page.find(kScript), std::string::npos);  // add_cc is still defined
    EXPECT_NE(page.find("onClick=\"add_to(3)\""), std::string::npos);

    connection->browser_flags = 0;
    page = form(WriteFormUse::reply);
    // The search minds case: "Bcc" contains "cc" but not "Cc", so the Bcc line does not disturb
    // it.
    EXPECT_EQ(page.find("Cc"), std::string::npos);
    EXPECT_NE(page.find("<select name=\"send_bcc\">"), std::string::npos);
}

TEST_F(WriteFormTest, OptionsFixedByTheAdministrator) {
    settings().may_change_cc_flag = false;
    settings().fixed_cc_flag = false;
    settings().may_change_bcc_flag = false;
    settings().fixed_bcc_flag = true;
    settings().may_change_row_count = false;
    settings().fixed_row_count = 20;
    settings().may_change_column_count = false;
    settings().fixed_column_count = 72;
    settings().may_change_upload_no = false;
    settings().fixed_upload_no = 3;
    settings().may_change_signature = false;
    // The user's flags are the opposite of the fixed ones, so the page shows which of them count:
    // Bcc is there and Cc is not. The signature set in the fixture is left out as well.
    user.cc_flag = 1;
    user.bcc_flag = 0;
    EXPECT_EQ(form(WriteFormUse::new_mail), kMultipartFormTag + to_line("") + kEmptyBccLine + subject_line("") +
                                                text_area("", 20, 72) + uploads_and_base("", 3) + kButtons +
                                                kLinks);
}

TEST_F(WriteFormTest, UsersOwnRowsColumnsAndAttachmentCount) {
    user.row_count = 5;
    user.column_count = 40;
    user.upload_no = 12;  // no more than ten fields
    std::string page = form(WriteFormUse::new_mail);
    EXPECT_NE(page.find(text_area("\r\n--\r\nTaro", 5, 40)), std::string::npos);
    EXPECT_NE(page.find("name=\"upload10\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"upload11\""), std::string::npos);
}

TEST_F(WriteFormTest, AddressErrorShowsThePostedValuesAgain) {
    // The recipient is shown just as it was posted, so the user can correct it. The signature
    // follows the posted text as in a new mail.
    post("bad#address", "cc@example.jp", "bcc@example.jp", "Hello", "Dear Hanako,\r\nsee you.");
    EXPECT_EQ(form(WriteFormUse::address_error),
              kMultipartFormTag + to_line("bad#address") + cc_line("cc@example.jp") + bcc_line("bcc@example.jp") +
                  subject_line("Hello") + text_area("Dear Hanako,\r\nsee you.\r\n--\r\nTaro") +
                  uploads_and_base("") + kButtons + kLinks);
}

TEST_F(WriteFormTest, SentMailViewShowsTheLoggedMailWithoutLinks) {
    connection->page_code = page_code::sent_mail;
    connection->to = "hanako@example.jp";
    // The user's own address stays in Cc here; it is left out of the list for a reply to all, not
    // when a logged mail is shown.
    connection->cc = "me@example.jp, jiro@example.jp";
    connection->bcc = "boss@example.jp";
    connection->subject = "Re: lunch";
    std::snprintf(connection->quote, kQuoteCapacity, "%s", "> Shall we?\r\nYes.");
    EXPECT_EQ(form(WriteFormUse::sent_mail),
              kMultipartFormTag + to_line("hanako@example.jp") + cc_line("me@example.jp, jiro@example.jp") +
                  bcc_line("boss@example.jp") + subject_line("Re: lunch") +
                  text_area("&gt; Shall we?\r\nYes.\r\n--\r\nTaro") + uploads_and_base("") + kButtons);
}

TEST_F(WriteFormTest, EnglishPageKeepsTheJapaneseListLabel) {
    connection->language = Language::english;
    connection->browser_flags = 0;
    user.cc_flag = 0;
    user.bcc_flag = 0;
    user.signature = "";
    user.address_book = "a@example.jp";
    connection->link_suffix = "?lang=eng";
    EXPECT_EQ(form(WriteFormUse::new_mail),
              "<form name=\"mail\" method=\"post\" action=\"/mail/write/index.html?lang=eng\">\r\n<pre>"
              "To       : <input type=text name=\"send_to\" value=\"\" size=60 maxlength=300>\r\n"
              "宛先     : <select name=\"send_to\"><option><option>a@example.jp</select>\r\n"
              "Subject  : <input type=text name=\"send_subject\" value=\"\" size=60 maxlength=300>\r\n"
              "Text     : <br><textarea rows=10 cols=80 name=\"message\"></textarea>"
              "\r\n<input type=\"submit\" value=\"Send\">  <input type=\"reset\" value=\"Redo\"></pre></form>"
              "<hr><center><pre><a href=\"/mail/book/index.html?lang=eng\">Address Book</a>    "
              "<a href=\"/mail/sent/index.html?lang=eng\">Go to the list of mail sent</a></pre>");
    // The browser flags are still 0 and the language English, so this looks at the label alone: a
    // reply says "Return To" in place of "To".
    answer("a@example.jp", "", "", "", "");
    EXPECT_NE(form(WriteFormUse::reply).find("Return To: <input type=text name=\"send_to\""), std::string::npos);
}

// --- mail texts stay text ---------------------------------------------------

TEST_F(WriteFormTest, ValuesCannotLeaveTheirAttributes) {
    struct Case {
        const char* subject;
        const char* value;
    };
    const Case cases[] = {
        {"\"><script>alert(1)</script>", "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"&quot;", "&amp;quot;"},
        // A lead byte cut off from its trail byte would take the closing quote.
        {"x\x82", "x"},
        {"\x82\"", "&quot;"},
        {"件名", "件名"},
    };
    for (const Case& c : cases) {
        // One value goes into both To and Subject, to check two fields in one page. Where the mail
        // itself contains an entity, its ampersand is escaped, so the browser shows the characters
        // of the mail and not a quote.
        post(c.subject, "", "", c.subject, "");
        std::string page = form(WriteFormUse::address_error);
        EXPECT_NE(page.find(subject_line(c.value)), std::string::npos) << c.subject << "\n" << page;
        EXPECT_NE(page.find(to_line(c.value)), std::string::npos) << c.subject;
        EXPECT_NE(page.find(cc_line("")), std::string::npos) << c.subject;
    }
}

TEST_F(WriteFormTest, PrefilledRecipientCannotLeaveItsAttribute) {
    connection->prefilled_recipient = "\"onfocus=\"alert(1)";
    EXPECT_NE(form(WriteFormUse::new_mail).find(to_line("&quot;onfocus=&quot;alert(1)")), std::string::npos);
}

TEST_F(WriteFormTest, AnsweredHeadersInJisBecomeShiftJisValues) {
    user.quotation = "";
    // "件名" in ISO-2022-JP, and a JIS character whose bytes are '"' and '!'.
    answer("\x1b$B;3ED\x1b(B <yamada@example.jp>", "me@example.jp", "", "\x1b$B7oL>\x1b(B \x1b$B\"!\x1b(B", "");
    std::string page = form(WriteFormUse::reply);
    EXPECT_NE(page.find(to_line("yamada@example.jp", "返信宛先 ")), std::string::npos) << page;
    // The last character is the byte pair 0x22 0x21 in JIS. Escaping before the conversion would
    // take 0x22 for a quote; converting first gives "◆".
    EXPECT_NE(page.find(subject_line("Re: 件名 ◆")), std::string::npos) << page;
}

TEST_F(WriteFormTest, JisSubjectWithoutItsClosingEscapeEndsInsideTheValue) {
    user.quotation = "";
    answer("a@example.jp", "", "", "\x1b$B7oL>", "");
    // The value ends with both characters although the two-byte stretch is still open, and the
    // closing quote is written as itself rather than read as part of a pair.
    EXPECT_NE(form(WriteFormUse::reply).find(subject_line("Re: 件名")), std::string::npos);
}

TEST_F(WriteFormTest, TextAreaContentStaysText) {
    struct Case {
        const char* text;
        const char* content;
    };
    const Case cases[] = {
        {"</textarea><script>x</script>", "&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"&lt; stays", "&amp;lt; stays"},
        // Blank runs stay blanks, even for a version-4 browser with folding.
        {"a  b", "a  b"},
        // A text cut inside a double-byte character, or inside a JIS stretch
        // that was never closed, ends before the page's own tags.
        {"abc\x82", "abc"},
        {"\x1b$B7oL>", "件名"},
        {"\x1b$B7", ""},
        {"\x1b$", ""},
    };
    user.folding = 1;
    for (const Case& c : cases) {
        // The signature behind the text shows that what follows a cut character or an open JIS
        // stretch still arrives whole.
        post("", "", "", "", c.text);
        EXPECT_NE(form(WriteFormUse::address_error).find(text_area(std::string(c.content) + "\r\n--\r\nTaro")),
                  std::string::npos)
            << c.text;
    }
}

TEST_F(WriteFormTest, QuotedTextStaysText) {
    user.quotation = "<q> ";
    user.signature = "";
    // The mark is escaped like the mail's text. The open JIS stretch of the second line ends
    // before the next mark, which would otherwise be read as byte pairs, and the half character of
    // the third line is dropped.
    answer("a@example.jp", "", "", "", "</textarea>\n\x1b$B7oL>\n\x1b$B7");
    EXPECT_NE(form(WriteFormUse::reply).find(text_area("&lt;q&gt; &lt;/textarea&gt;\n&lt;q&gt; 件名\n&lt;q&gt; ")),
              std::string::npos);
}

TEST_F(WriteFormTest, AddressBookEntriesStayText) {
    connection->browser_flags = 0;
    user.cc_flag = 0;
    user.bcc_flag = 0;
    // The comma divides the two entries. The lone lead byte behind "cut" is dropped, or a browser
    // could pair it with the "<" of the next tag.
    user.address_book = "</select><script>x</script>,cut\x82";
    EXPECT_NE(form(WriteFormUse::new_mail)
                  .find("<select name=\"send_to\"><option><option>&lt;/select&gt;&lt;script&gt;x&lt;/script&gt;"
                        "<option>cut</select>\r\n"),
              std::string::npos);
}

TEST_F(WriteFormTest, SignatureStaysText) {
    user.signature = "<b>Taro</b>";
    EXPECT_NE(form(WriteFormUse::new_mail).find(text_area("\r\n&lt;b&gt;Taro&lt;/b&gt;")), std::string::npos);
}

TEST_F(WriteFormTest, ReplyAllListIsEscapedInTheHiddenField) {
    user.quotation = "";
    answer("a@example.jp", "me@example.jp, \"x\"y@example.jp", "", "", "");
    std::string page = form(WriteFormUse::reply);
    // The extraction starts the address after the last double quote.
    EXPECT_NE(page.find("name=\"base\" value=\"y@example.jp\">"), std::string::npos) << page;
    answer("a@example.jp", "me@example.jp, b&c@example.jp", "", "", "");
    // A browser turns the entity back into "&" when it reads the value, so add_cc puts the real
    // address into the Cc field.
    EXPECT_NE(form(WriteFormUse::reply).find("name=\"base\" value=\"b&amp;c@example.jp\">"), std::string::npos);
}

TEST_F(WriteFormTest, NoUserNoForm) {
    connection->user = nullptr;
    // Options, address book and signature come from the user record; without one nothing is
    // written, not even the form tag.
    EXPECT_EQ(form(WriteFormUse::new_mail), "");
}

}  // namespace
}  // namespace qavo

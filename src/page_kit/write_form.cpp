/*
 * Writes the HTML form for composing a mail, whether new, an answer, a sent mail taken up again or
 * a post with an address error. The settings are first copied under the lock; then the reply texts
 * and the starting values are worked out, and only then is the markup written, in page order. The
 * browser flag and the user's plain-form setting choose between one address list with script
 * buttons and a separate list for each recipient field. The script reaches the fields by name, so
 * the names in the script and in the markup must change together.
 */
#include "page_kit/write_form.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/global_lock.h"
#include "text/japanese_text.h"
#include "config/configuration.h"
#include "config/effective_option.h"
#include "config/user_record.h"
#include "http/connection.h"
#include "http/form_parser.h"
#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"
#include "page_kit/form_text.h"
#include "page_kit/reply_helpers.h"

namespace qavo {

namespace {

// Catalogue indexes used here.
constexpr int kTextAddressBook = 2;
constexpr int kTextTo = 16;
constexpr int kTextSubject = 17;
constexpr int kTextMessage = 18;
constexpr int kTextAttachedFile = 19;
constexpr int kTextSend = 20;
constexpr int kTextRedo = 54;
constexpr int kTextAddToTo = 87;
constexpr int kTextAddToCc = 88;
constexpr int kTextAddToBcc = 89;
constexpr int kTextReturnTo = 90;
constexpr int kTextSentList = 151;
constexpr int kTextReplyToAll = 157;

constexpr int kFieldSize = 60;
// The maxlength of both the text fields and the file fields.
constexpr int kFieldLength = 300;
constexpr int kFileFieldSize = 40;
// Upper bound for the configured number of file fields, which are named upload1 to upload10.
constexpr int kMaxUploadFields = 10;

// The user's and the administrator's values the form is written with,
// copied under the GlobalLock: the settings and address-book pages replace
// them while other connections write forms.
struct FormSettings {
    bool cc_enabled = false;
    bool bcc_enabled = false;
    int rows = 0;
    int columns = 0;
    int upload_fields = 0;
    FixedText<8> quotation;
    FixedText<500> signature;  // empty where signatures are not allowed
    // Used to leave the user out of the reply-all list.
    FixedText<80> own_address;
    bool plain_form = false;
    std::string personal_book;
    std::string shared_book;

    // False when both books are empty; no address list is written then.
    bool has_book() const { return !personal_book.empty() || !shared_book.empty(); }
};

// Everything is copied while the guard is held and returned by value, so the form can be written
// to the connection afterwards without holding the lock. A new setting that the form needs should
// be read here, not during writing.
FormSettings form_settings(const UserRecord& user) {
    GlobalLockGuard guard(global_lock());
    const Configuration& config = configuration();
    const ServerSettings& settings = config.settings;
    FormSettings form;
    form.cc_enabled = effective_option(settings, user, UserOption::cc_flag) != 0;
    form.bcc_enabled = effective_option(settings, user, UserOption::bcc_flag) != 0;
    form.rows = effective_option(settings, user, UserOption::row_count);
    form.columns = effective_option(settings, user, UserOption::column_count);
    int uploads = effective_option(settings, user, UserOption::upload_no);
    // Brings the configured number into 0 to 10: -1 gives 0, 25 gives 10.
    form.upload_fields = uploads < 0 ? 0 : uploads > kMaxUploadFields ? kMaxUploadFields : uploads;
    form.quotation = effective_quotation(settings, user);
    // The signature stays empty when it may not be changed, and write_text_area then adds nothing
    // after the text.
    if (settings.may_change_signature) form.signature = user.signature.view();
    form.own_address = user.mail_address.view();
    form.plain_form = user.plain_form != 0;
    form.personal_book = user.address_book;
    form.shared_book = config.shared_book;
    return form;
}

// A header text of the answered message in Shift_JIS.
ReplyText shift_jis_header(const FixedText<300>& header) {
    // The conversion works in place on this copy, so the connection keeps the header as it was. It
    // may change the length, hence the recount.
    ReplyText text = header.view();
    convert_to_shift_jis(text.data(), text.size(), kShiftJisKind);
    text.recount();
    return text;
}

// What an answer to the message the connection holds starts with.
struct ReplyStart {
    ReplyText to;
    ReplyText subject;
    // Filled for an answer only; in the other uses it is empty, and so is the hidden field.
    ReplyAllText all;  // the reply-all list, the hidden "base" value
    bool all_adds_anybody = false;  // shows the "Reply to all" button
};

// The headers are converted before anything is searched in them, because the reply helpers expect
// Shift_JIS. The answered address comes from Reply-To or From, while the reply-all results are
// drawn from To and Cc.
ReplyStart reply_start(const Connection& connection, std::string_view own_address) {
    ReplyText from = shift_jis_header(connection.from);
    ReplyText reply_to = shift_jis_header(connection.reply_to);
    ReplyText to = shift_jis_header(connection.to);
    ReplyText cc = shift_jis_header(connection.cc);
    ReplyStart start;
    reply_address(reply_to, from, start.to);
    reply_subject(shift_jis_header(connection.subject), start.subject);
    start.all_adds_anybody = reply_all_adds_anybody(to, cc, from, own_address);
    reply_all_list(to, cc, own_address, start.all);
    return start;
}

// The starting values of the form's fields.
struct FormValues {
    // These are views, not copies: they point into the connection and the ReplyStart, which must
    // both outlive them and stay unchanged until the form is written.
    std::string_view to, cc, bcc, subject, text;
};

std::string_view quote_text(const Connection& connection) {
    // The length is bounded by the buffer's capacity, so a text that fills it without a terminator
    // is not read past its end.
    return std::string_view(connection.quote, strnlen(connection.quote, kQuoteCapacity));
}

std::string_view posted(const Connection& connection, int slot) {
    const char* value = connection.form_slots[slot];
    return std::string_view(value, strnlen(value, form_slot::capacity));
}

// Chooses where the starting values come from; a field not set here stays an empty view. An answer
// leaves Cc and Bcc empty, even when answering all would add somebody: those addresses reach Cc
// only through the button.
FormValues form_values(const Connection& connection, WriteFormUse use, const ReplyStart& reply) {
    FormValues values;
    switch (use) {
    case WriteFormUse::new_mail:
        values.to = connection.prefilled_recipient.view();
        break;
    case WriteFormUse::reply:
        values.to = reply.to.view();
        values.subject = reply.subject.view();
        values.text = quote_text(connection);
        break;
    case WriteFormUse::address_error:
        values.to = posted(connection, posted_slot::to);
        values.cc = posted(connection, posted_slot::cc);
        values.bcc = posted(connection, posted_slot::bcc);
        values.subject = posted(connection, posted_slot::subject);
        // Unlike the recipients and the subject, the message text does not come from a form slot
        // but from the connection's quote buffer, as in the answer and sent-mail cases.
        values.text = quote_text(connection);
        break;
    case WriteFormUse::sent_mail:
        // The headers can go in unconverted, since write_attribute_text converts each value to
        // Shift_JIS as it writes it.
        values.to = connection.to.view();
        values.cc = connection.cc.view();
        values.bcc = connection.bcc.view();
        values.subject = connection.subject.view();
        values.text = quote_text(connection);
        break;
    }
    return values;
}

// add_to() appends each selected entry of book_to to a recipient field, 1 for To, 2 for Cc and
// anything else for Bcc, with a comma before it if the field is not empty. add_cc() instead
// replaces whatever Cc holds with the hidden "base" value. Both depend on the form being named
// "mail".
void write_script(Connection& connection) {
    write_text(connection,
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
               "// -->"
               "</script>");
}

// The entries of an address-book text, cut at commas; empty ones skipped.
void write_book_entries(Connection& connection, std::string_view book) {
    while (!book.empty()) {
        std::size_t comma = book.find(',');  // never half of a Shift_JIS character
        std::string_view entry = book.substr(0, comma);
        book.remove_prefix(comma == std::string_view::npos ? book.size() : comma + 1);
        if (entry.empty()) continue;
        write_text(connection, "<option>");
        write_element_text(connection, entry);
    }
}

// The first three are the lists of the plain form, one under each recipient field; `combined` is
// the single list of the script form.
enum class BookList { to, cc, bcc, combined };

// The select list of address-book entries: the user's own, then the shared
// ones. The combined list of the script form has the buttons that copy the
// chosen entry into a recipient field; the plain form has one list per
// field, whose chosen entry the form parser appends to the typed value.
void write_book_list(Connection& connection, const FormSettings& form, BookList list) {
    if (!form.has_book()) return;
    if (list == BookList::combined) {
        write_text(connection, "           <select name=\"book_to\">");
    } else {
        // The Japanese label serves English pages too.
        const char* label = list == BookList::to ? "宛先" : list == BookList::cc ? "Cc" : "Bcc";
        const char* name = list == BookList::to ? "to" : list == BookList::cc ? "cc" : "bcc";
        // The empty first option lets the user pick nothing, as a browser preselects the first
        // one. The combined list needs none, because its entries are copied only when a button is
        // pressed. Four columns plus five blanks put the colon in the tenth column, in line with
        // the other labels.
        write_formatted(connection, "%-4s     : <select name=\"send_%s\"><option>", label, name);
    }
    write_book_entries(connection, form.personal_book);
    write_book_entries(connection, form.shared_book);
    write_text(connection, "</select>");
    if (list == BookList::combined) {
        write_formatted(connection, "<input type=\"button\" value=\"%s\" onClick=\"add_to(1)\">",
                        page_text(connection, kTextAddToTo));
        // add_to(2) writes into send_cc, which exists only when Cc is enabled, so the button
        // depends on the same setting as the field. The Bcc button below follows the same rule.
        if (form.cc_enabled) {
            write_formatted(connection, " <input type=\"button\" value=\"%s\" onClick=\"add_to(2)\">",
                            page_text(connection, kTextAddToCc));
        }
        if (form.bcc_enabled) {
            write_formatted(connection, " <input type=\"button\" value=\"%s\" onClick=\"add_to(3)\">",
                            page_text(connection, kTextAddToBcc));
        }
        write_text(connection, "\r\n");
    }
    write_text(connection, "\r\n");
}

// "LABEL: <input type=text name="NAME" value="VALUE" size=60 maxlength=300>"
// without its line end; without value= when `value` is null.
void write_text_field(Connection& connection, const char* label, const char* name, const std::string_view* value) {
    // The label and the name are written as they are, without escaping, so they must be fixed or
    // catalogue texts. Only the value, which can come from a mail or a post, goes through
    // write_attribute_text.
    write_formatted(connection, "%s<input type=text name=\"%s\"", label, name);
    if (value != nullptr) {
        write_text(connection, " value=\"");
        write_attribute_text(connection, *value);
        write_text(connection, "\"");
    }
    write_formatted(connection, " size=%d maxlength=%d>", kFieldSize, kFieldLength);
}

void write_text_area(Connection& connection, const FormSettings& form, WriteFormUse use,
                     const FormValues& values) {
    write_formatted(connection, "%-9s: <br><textarea rows=%d cols=%d name=\"message\">",
                    page_text(connection, kTextMessage), form.rows, form.columns);
    if (use == WriteFormUse::reply) {
        // Without a quotation mark the answered text is not quoted at all.
        if (!form.quotation.empty()) {
            // write_element_text puts the mark only before lines after the first, so the first
            // line gets its mark here. With the mark "> ", a text of two lines "a" and "b" becomes
            // "> a" and "> b".
            write_element_text(connection, form.quotation);
            write_element_text(connection, values.text, form.quotation);
        }
    } else {
        // For a new mail the text is empty, and the area starts with the signature, if there is
        // one.
        write_element_text(connection, values.text);
    }
    if (!form.signature.empty()) {
        // Starts the signature on a new line instead of running it on after the text.
        write_text(connection, "\r\n");
        write_element_text(connection, form.signature);
    }
    write_text(connection, "</textarea>");
}

}  // namespace

void write_mail_form(Connection& connection, WriteFormUse use) {
    // Without a user there are no settings to write the form with, so nothing at all is written.
    if (connection.user == nullptr) return;
    FormSettings form = form_settings(*connection.user);
    ReplyStart reply;
    // In the other uses `reply` keeps its defaults: no reply-all button and an empty hidden list.
    if (use == WriteFormUse::reply) reply = reply_start(connection, form.own_address);
    // `values` may point into `reply`, so `reply` must not be changed or go out of scope before
    // the last field is written.
    FormValues values = form_values(connection, use, reply);
    bool version2 = (connection.browser_flags & browser_flag::mozilla2) != 0;
    // The two conditions are separate on purpose of the markup: a plain form in a browser with the
    // flag still gets the multipart encoding and the file fields, but one address list per
    // recipient field instead of the combined one.
    bool script_form = version2 && !form.plain_form;
    // Cc and Bcc carry a value attribute only where earlier input or a stored mail is shown again;
    // otherwise they are written without one.
    bool values_shown = use == WriteFormUse::address_error || use == WriteFormUse::sent_mail;
    const char* suffix = connection.link_suffix.c_str();

    // The script is written only if there is an address list or a reply-all button that could call
    // it.
    if (script_form && (form.has_book() || reply.all_adds_anybody)) write_script(connection);
    // File fields need the multipart encoding to send their contents, so it depends on the same
    // flag as the upload fields further down. Other browsers post the form in the default
    // encoding.
    write_formatted(connection,
                    version2 ? "<form name=\"mail\" method=\"post\" enctype=\"multipart/form-data\" "
                               "action=\"/mail/write/index.html%s\">\r\n"
                             : "<form name=\"mail\" method=\"post\" action=\"/mail/write/index.html%s\">\r\n",
                    suffix);
    write_text(connection, "<pre>");

    char label[64];
    // The label is padded to nine columns so that the colons line up inside the <pre> block, and
    // cut to what the buffer holds. The buffer is used again for the subject label, after this
    // field has been written.
    std::snprintf(label, sizeof label, "%-9s: ",
                  page_text(connection, use == WriteFormUse::reply ? kTextReturnTo : kTextTo));
    write_text_field(connection, label, "send_to", &values.to);
    write_text(connection, "\r\n");
    if (!script_form) write_book_list(connection, form, BookList::to);

    if (form.cc_enabled) {
        write_text_field(connection, "Cc       : ", "send_cc", values_shown ? &values.cc : nullptr);
        // The button belongs inside the Cc block because add_cc() writes into send_cc, which is
        // missing when Cc is disabled.
        if (reply.all_adds_anybody && use != WriteFormUse::sent_mail) {
            write_formatted(connection, " <input type=\"button\" value=\"%s\" onClick=\"add_cc()\">\r\n",
                            page_text(connection, kTextReplyToAll));
        } else {
            write_text(connection, "\r\n");
        }
        if (!script_form) write_book_list(connection, form, BookList::cc);
    }
    if (form.bcc_enabled) {
        write_text_field(connection, "Bcc      : ", "send_bcc", values_shown ? &values.bcc : nullptr);
        write_text(connection, "\r\n");
        if (!script_form) write_book_list(connection, form, BookList::bcc);
    }
    // The combined list serves all recipient fields and so comes once, after the last of them.
    if (script_form) write_book_list(connection, form, BookList::combined);

    std::snprintf(label, sizeof label, "%-9s: ", page_text(connection, kTextSubject));
    write_text_field(connection, label, "send_subject", &values.subject);
    write_text(connection, "\r\n");

    write_text_area(connection, form, use, values);

    if (version2) {
        write_text(connection, "\r\n");
        // The numbering starts at 1; with no upload fields configured the loop writes nothing, and
        // the hidden field still follows.
        for (int i = 1; i <= form.upload_fields; ++i) {
            write_formatted(connection, "%s: <input type=\"file\" name=\"upload%d\" size=%d maxlength=%d>\r\n",
                            page_text(connection, kTextAttachedFile), i, kFileFieldSize, kFieldLength);
        }
        // Carries the reply-all list in the page for add_cc(), so pressing the button needs no new
        // request. The addresses come from a mail's headers and are escaped like any other value.
        write_text(connection, "<input type=\"hidden\" name=\"base\" value=\"");
        write_attribute_text(connection, reply.all);
        write_text(connection, "\">");
    }
    write_formatted(connection,
                    "\r\n<input type=\"submit\" value=\"%s\">  <input type=\"reset\" value=\"%s\"></pre></form>",
                    page_text(connection, kTextSend), page_text(connection, kTextRedo));
    // The links to the address book and the sent list are left out when the form shows a sent
    // mail.
    if (use != WriteFormUse::sent_mail) {
        write_formatted(connection,
                        "<hr><center><pre><a href=\"/mail/book/index.html%s\">%s</a>    "
                        "<a href=\"/mail/sent/index.html%s\">%s</a></pre>",
                        suffix, page_text(connection, kTextAddressBook), suffix,
                        page_text(connection, kTextSentList));
    }
}

}  // namespace qavo

/*
 * Writes the script that edits the address book in the browser. Its functions keep the book as the
 * option texts of document.mail.list, one entry each; iplus joins them with commas into the hidden
 * message field on submit, and ireset rebuilds them from the hidden base field. An edit takes two
 * steps: iedit moves the selected entry into the text fields and notes its place in keep, and iadd
 * puts it back there. Form and field names must match those the page writes.
 */
#include "pages/address_book_script.h"

#include <string>

#include "http/response_writer.h"
#include "page_kit/common_page_pieces.h"

namespace qavo {

namespace {

// This text and the next go into alert calls between double quotes, so a double quote, backslash
// or line break in them would break the script.
constexpr int kTextNoMailAddress = 70;
constexpr int kTextBadName = 119;
// Must be the text that captions the bedit button on the page: iedit compares the two, and with a
// difference the first press would already call iadd.
constexpr int kTextEdit = 143;
constexpr int kTextEditBack = 144;

// An entry is real when the list holds more than one option or its only
// option holds "<" (the placeholder does not).
constexpr const char* kMoveFunctions =
    "var keep = -1;\r\n"
    "function iup() {\r\n"
    " var l = document.mail.list;\r\n"
    " for (var i = 1; i < l.length; i++) {\r\n"
    "  if (l.options[i].selected) {\r\n"
    "   var t = l.options[i].text;\r\n"
    "   l.options[i].text = l.options[i - 1].text;\r\n"
    "   l.options[i - 1].text = t;\r\n"
    "   l.options[i - 1].selected = true;\r\n"
    "   l.options[i].selected = false;\r\n"
    "  }\r\n"
    " }\r\n"
    " iback();\r\n"
    "}\r\n"
    "function idown() {\r\n"
    " var l = document.mail.list;\r\n"
    " for (var i = l.length - 2; i >= 0; i--) {\r\n"
    "  if (l.options[i].selected) {\r\n"
    "   var t = l.options[i].text;\r\n"
    "   l.options[i].text = l.options[i + 1].text;\r\n"
    "   l.options[i + 1].text = t;\r\n"
    "   l.options[i + 1].selected = true;\r\n"
    "   l.options[i].selected = false;\r\n"
    "  }\r\n"
    " }\r\n"
    " iback();\r\n"
    "}\r\n";

// "%s": the captions of the edit button (edit, back).
constexpr const char* kEditFunctions =
    "function iedit() {\r\n"
    " var f = document.mail, l = f.list;\r\n"
    " if (l.length < 1 || (l.length == 1 && l.options[0].text.indexOf(\"<\") < 0)) return;\r\n"
    " if (f.bedit.value == \"%s\") {\r\n"
    "  var i = l.selectedIndex;\r\n"
    "  if (i < 0) return;\r\n"
    "  var t = l.options[i].text, n, a;\r\n"
    "  var k = t.indexOf(\" <\");\r\n"
    "  if (k >= 0) { n = t.substring(0, k); a = t.substring(k + 2); }\r\n"
    "  else { k = t.indexOf(\"<\"); n = t.substring(0, k); a = t.substring(k + 1); }\r\n"
    "  k = a.indexOf(\">\");\r\n"
    "  if (k >= 0) a = a.substring(0, k);\r\n"
    "  f.book_name.value = n;\r\n"
    "  f.book_mail_address.value = a;\r\n"
    "  keep = i;\r\n"
    "  f.bedit.value = \"%s\";\r\n"
    "  idelete(0);\r\n"
    " } else {\r\n"
    "  iadd(keep);\r\n"
    " }\r\n"
    "}\r\n"
    "function iback() {\r\n"
    " keep = -1;\r\n"
    " document.mail.bedit.value = \"%s\";\r\n"
    "}\r\n";

// Sorting by address puts the address in front of the name, sorts, and
// puts it back.
constexpr const char* kListFunctions =
    "function isort(f) {\r\n"
    " var l = document.mail.list;\r\n"
    " if (l.length > 1 || (l.length == 1 && l.options[0].text.indexOf(\"<\") >= 0)) {\r\n"
    "  var s = new Array(), i, t, k;\r\n"
    "  for (i = 0; i < l.length; i++) {\r\n"
    "   t = l.options[i].text;\r\n"
    "   if (f == 1) { k = t.indexOf(\"<\"); if (k > 0) t = t.substring(k) + t.substring(0, k); }\r\n"
    "   s[i] = t;\r\n"
    "  }\r\n"
    "  s.sort();\r\n"
    "  for (i = 0; i < l.length; i++) {\r\n"
    "   t = s[i];\r\n"
    "   if (f == 1) { k = t.indexOf(\">\"); if (k >= 0) t = t.substring(k + 1) + t.substring(0, k + 1); }\r\n"
    "   l.options[i].text = t;\r\n"
    "  }\r\n"
    " }\r\n"
    " iback();\r\n"
    "}\r\n"
    "function iplus() {\r\n"
    " var l = document.mail.list, t = \"\";\r\n"
    " for (var i = 0; i < l.length; i++) {\r\n"
    "  if (i > 0) t += \",\";\r\n"
    "  t += l.options[i].text;\r\n"
    " }\r\n"
    " document.mail.message.value = t;\r\n"
    "}\r\n"
    "function ireset() {\r\n"
    " var l = document.mail.list, p = document.mail.base.value.split(\",\");\r\n"
    " l.length = 0;\r\n"
    " for (var i = 0; i < p.length; i++) {\r\n"
    "  if (p[i] != \"\") l.options[l.length] = new Option(p[i]);\r\n"
    " }\r\n"
    " if (l.length == 0) l.options[0] = new Option(\"%s\");\r\n"
    "}\r\n"
    "function idelete(p) {\r\n"
    " var l = document.mail.list, i = l.selectedIndex;\r\n"
    " if (i >= 0) {\r\n"
    "  for (var j = i; j < l.length - 1; j++) l.options[j].text = l.options[j + 1].text;\r\n"
    "  if (l.length > 1) l.length = l.length - 1;\r\n"
    "  else l.options[0].text = \"%s\";\r\n"
    " }\r\n"
    " if (p == -1) iback();\r\n"
    "}\r\n";

// "%s": the alerts for a bad address and a bad name. Names and addresses
// may not hold the bytes that separate entries or mark their address.
constexpr const char* kAddFunction =
    "function iadd(p) {\r\n"
    " var f = document.mail, l = f.list;\r\n"
    " var n = f.book_name.value, a = f.book_mail_address.value, i;\r\n"
    " if (a.indexOf(\"@\") < 0 || a.indexOf(\"<\") >= 0 || a.indexOf(\">\") >= 0 || a.indexOf(\",\") >= 0) {\r\n"
    "  alert(\"%s\");\r\n"
    "  return;\r\n"
    " }\r\n"
    " for (i = 0; i < 6; i++) {\r\n"
    "  if (n.indexOf(\"<>(),@\".charAt(i)) >= 0) {\r\n"
    "   alert(\"%s\");\r\n"
    "   return;\r\n"
    "  }\r\n"
    " }\r\n"
    " if (l.length == 1 && l.options[0].text.indexOf(\"<\") < 0) l.length = 0;\r\n"
    " l.options[l.length] = new Option(\"\");\r\n"
    " if (p < 0 || p >= l.length) p = l.length - 1;\r\n"
    " for (i = l.length - 1; i > p; i--) l.options[i].text = l.options[i - 1].text;\r\n"
    " l.options[p].text = n == \"\" ? \"<\" + a + \">\" : n + \" <\" + a + \">\";\r\n"
    " f.book_name.value = \"\";\r\n"
    " f.book_mail_address.value = \"\";\r\n"
    " iback();\r\n"
    "}\r\n";

}  // namespace

void write_address_book_script(Connection& connection) {
    const char* edit = page_text(connection, kTextEdit);
    const char* back = page_text(connection, kTextEditBack);
    // Copied into a string to have zero-terminated text for "%s".
    const std::string placeholder(kEmptyBookPlaceholder);
    // The comment opener keeps browsers that do not know the script tag from showing the code; the
    // closing line starts with "//" so that the script skips it.
    write_text(connection, "<script language=\"JavaScript\">\r\n<!--\r\n");
    // iup walks the list from the top and idown from the bottom, so a moved entry is not met again
    // and moves one place per press.
    write_text(connection, kMoveFunctions);
    // Editing B in the list A, B, C sets keep to 1 and leaves A, C; idelete(0) does not reset
    // keep. The second press calls iadd(1), which shifts C to place 2 and writes the entry at 1.
    write_formatted(connection, kEditFunctions, edit, back, edit);
    // The placeholder goes to ireset and then to idelete, for a list that has become empty. In
    // isort(1) "Ann <a@b>" is sorted as "<a@b>Ann " and turned back afterwards.
    write_formatted(connection, kListFunctions, placeholder.c_str(), placeholder.c_str());
    // The arguments follow the order of the tests in iadd, address before name. An empty name
    // gives "<a@b>", the name Ann "Ann <a@b>".
    write_formatted(connection, kAddFunction, page_text(connection, kTextNoMailAddress),
                    page_text(connection, kTextBadName));
    write_text(connection, "// --></script>\r\n");
}

}  // namespace qavo

/*
 * Collects the server's offers from the EHLO reply, one line per take_line call. Flags are only
 * ever switched on here, so the caller must start with a fresh object for each new EHLO.
 */
#include "smtp/smtp_extensions.h"

#include <strings.h>

namespace qavo {

namespace {

bool same_word(std::string_view word, std::string_view expected) {
    // Comparing sizes first keeps strncasecmp inside both views, which need not end in NUL.
    return word.size() == expected.size() && ::strncasecmp(word.data(), expected.data(), word.size()) == 0;
}

// The next word of `text` (blank-separated), removed from it.
std::string_view next_word(std::string_view& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    std::size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return word;
}

}  // namespace

void SmtpExtensions::take_line(std::string_view line) {
    // Three digits, a separator and at least one keyword character; the separator itself is not
    // checked, so "250-" and "250 " both pass.
    if (line.size() < 5 || line.substr(0, 3) != "250") {
        return;
    }
    std::string_view rest = line.substr(4);
    std::string_view keyword = next_word(rest);
    if (same_word(keyword, "STARTTLS")) {
        starttls = true;
        return;
    }
    // "AUTH=LOGIN PLAIN" yields LOGIN from the keyword itself and PLAIN from the loop below.
    bool old_form = keyword.size() > 5 && same_word(keyword.substr(0, 5), "AUTH=");
    if (!old_form && !same_word(keyword, "AUTH")) {
        return;
    }
    if (old_form) {
        take_mechanism(keyword.substr(5));
    }
    for (std::string_view mechanism = next_word(rest); !mechanism.empty(); mechanism = next_word(rest)) {
        take_mechanism(mechanism);
    }
}

void SmtpExtensions::take_mechanism(std::string_view mechanism) {
    auth_plain = auth_plain || same_word(mechanism, "PLAIN");
    auth_login = auth_login || same_word(mechanism, "LOGIN");
    auth_cram_md5 = auth_cram_md5 || same_word(mechanism, "CRAM-MD5");
}

}  // namespace qavo

// Which URLs an HTML mail may keep, and the rewrite of "cid:" URLs to the
// attachment files of the message.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

enum class MailUrlUse {
    link,   // a link the reader may follow: http, https, mailto, "#name"
    image,  // something the page loads: http, https, cid, data:image/...
};

struct MailLinks {
    std::string_view login_name;   // the attachment folder of the reader
    std::string_view link_suffix;  // the query text every internal link carries
};

// Checks a decoded URL and writes back the form to use: blanks and control
// bytes at its ends and tabs and line ends inside it removed, as a browser
// reads it, so "java\tscript:" cannot pass as something else. A "cid:" URL
// of an image becomes "/mail/~<login>/<content id><suffix>". Network-path
// URLs ("//host/x") count as http. Anything else (javascript:, vbscript:,
// data: other than images, file:, relative paths that would point into
// this server) is refused: false.
bool clean_mail_url(std::string& url, MailUrlUse use, const MailLinks& links);

}  // namespace qavo

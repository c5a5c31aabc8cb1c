// The name a browser gives a downloaded attachment. The link carries the
// stored name's CP932 bytes percent-encoded, which browsers would read as
// UTF-8 when they make a file name of the URL; the answer names the file
// itself, in the RFC 5987 form every current browser reads.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

// "Content-Disposition: attachment; filename*=UTF-8''<name>\r\n" for a
// stored (CP932) file name: the name in UTF-8, every byte other than a
// letter, a digit or one of "!#$&+-.^_`|~" as "%XX".
std::string download_disposition_line(std::string_view cp932_name);

}  // namespace qavo

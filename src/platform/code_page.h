// Conversion between the system's Shift_JIS (CP932) texts and UTF-8, for
// the terminal, the GUI and tests. Goes through glibc iconv.
#pragma once

#include <string>
#include <string_view>

namespace qavo {

// Bytes that cannot be converted are replaced by "?" (for the terminal only;
// mail and pages never go through here).
std::string cp932_to_utf8(std::string_view cp932);
std::string utf8_to_cp932(std::string_view utf8);
// For texts typed by the administrator: false when the text is not valid
// UTF-8 or holds a character that CP932 cannot write.
bool utf8_to_cp932_exact(std::string_view utf8, std::string& cp932);

}  // namespace qavo

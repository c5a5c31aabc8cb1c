/*
 * Builds the APOP login line by hashing the greeting's timestamp, then the password, and putting
 * the hex digest behind the user name.
 */
#include "pop3/apop_command.h"

#include "common/md5.h"

namespace qavo {

std::string_view apop_timestamp(std::string_view greeting) {
    if (greeting.size() <= 3) {
        return {};
    }
    // The search starts at index 3, so in "+OK hi <1@h>" it finds index 7 and returns "<1@h>".
    std::size_t open = greeting.find('<', 3);
    return open == std::string_view::npos ? std::string_view() : greeting.substr(open);
}

FixedText<160> apop_command(std::string_view greeting, std::string_view user, std::string_view password) {
    Md5 digest;
    // Empty pieces are left out: an empty view may have no bytes to point at.
    for (std::string_view piece : {apop_timestamp(greeting), password}) {
        if (!piece.empty()) {
            digest.update(piece);
        }
    }
    char hex[33];
    md5_hex(digest.finish(), hex);
    FixedText<160> command("APOP ");
    // Cut at a line end, the name cannot start a second command.
    command += command_argument(user);
    command += " ";
    command += std::string_view(hex, 32);
    command += "\r\n";
    return command;
}

std::string_view command_argument(std::string_view text) {
    std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace qavo

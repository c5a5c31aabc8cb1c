// The mail-server line reader fed a server's bytes in pieces of every size,
// with a handler that holds bytes back from full pieces of long lines and
// may end the conversation at some line. The property: joined again, the
// pieces handed on are exactly the input's complete lines without their
// carriage returns and NUL bytes, up to the line that ended it. The first
// byte chooses the piece size, the second how many bytes a full piece holds
// back, the third the line that ends the conversation (0: none).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http/connection.h"
#include "mail/mail_server_line_reader.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

using namespace qavo;

class JoiningHandler final : public ServerLineHandler {
public:
    JoiningHandler(std::size_t held, std::size_t stop_at) : held_(held), stop_at_(stop_at) {}

    bool take_line(Connection& connection) override {
        auto length = static_cast<std::size_t>(connection.line_length);
        require(length < kLineCapacity && connection.line[length] == '\0');
        require(connection.line_is_rest == in_line_);
        current_.append(connection.line, length);
        in_line_ = connection.line_goes_on;
        if (in_line_) {
            return true;
        }
        lines.push_back(current_);
        current_.clear();
        return lines.size() != stop_at_;
    }
    std::size_t held_for_next_piece(const Connection&) const override { return held_; }

    std::vector<std::string> lines;

private:
    std::size_t held_;
    std::size_t stop_at_;
    std::string current_;
    bool in_line_ = false;
};

// The complete lines of `text` as the reader must hand them on.
std::vector<std::string> expected_lines(std::string_view text, std::size_t stop_at) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
            if (lines.size() == stop_at) {
                break;
            }
        } else if (c != '\r' && c != '\0') {
            current.push_back(c);
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    std::size_t piece = data[0] * 37u % 8192 + 1;
    JoiningHandler handler(data[1] * 17u, data[2]);
    std::string_view text = input_text(data + 3, size - 3);
    auto connection = std::make_unique<Connection>();
    std::size_t taken = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::string_view bytes = text.substr(at, piece);
        if (!assemble_server_lines(*connection, bytes.data(), bytes.size(), handler, &taken)) {
            break;
        }
    }
    require(handler.lines == expected_lines(text, data[2]));
    require(taken >= handler.lines.size());
    return 0;
}

// The settings file as the start-up reads it: its header into the server
// settings and the key, then every user block behind it into the user
// list (an address book in its own file is looked for in the fuzz folder's
// user directory, where there is none). What a load may leave is checked:
// no more users than whole blocks, and their texts within their limits.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "config/configuration.h"
#include "config/host_hooks.h"
#include "config/settings_file.h"
#include "config/user_accounts.h"
#include "fuzz_check.h"
#include "fuzz_folder.h"
#include "fuzz_input.h"

namespace {

using namespace qavo;

class SilentReporter final : public MessageReporter {
public:
    void report(MessageCaption, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderSize) {
        return 0;
    }
    static const std::string user_directory = (fuzz_folder() / "user").string();
    HeaderBlock header;
    std::memcpy(header.data(), data, kHeaderSize);
    Configuration config;
    config.location.user_directory = user_directory;
    SilentReporter reporter;
    if (read_settings_header(header, config.settings, config.key, user_directory, reporter) ==
        HeaderReadResult::unusable) {
        return 0;
    }
    std::string_view blocks = qavo::input_text(data + kHeaderSize, size - kHeaderSize);
    if (read_user_blocks(config, blocks, reporter) < 0) {
        return 0;
    }
    require(user_count(config.users) <= blocks.size() / kUserBlockSize);
    for (const auto& user : config.users.records) {
        require(user->pop3_user.size() < 40 && user->signature.size() < 500 && user->upload_no >= 1);
    }
    return 0;
}

// MD5 message digest (RFC 1321), as the POP3 APOP login needs it: the
// digest of the greeting's timestamp followed by the password, sent as 32
// lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qavo {

using Md5Digest = std::array<std::uint8_t, 16>;

// Incremental digest: feed the pieces in order, then take the result once.
class Md5 {
public:
    Md5();
    void update(const void* data, std::size_t length);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Pads the message and returns its digest; the object is spent after.
    Md5Digest finish();

private:
    void transform(const std::uint8_t block[64]);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0;  // bytes fed so far
    std::uint8_t buffer_[64];
};

Md5Digest md5(std::string_view text);

// 32 lower-case hexadecimal digits and a NUL.
void md5_hex(const Md5Digest& digest, char (&hex)[33]);

}  // namespace qavo

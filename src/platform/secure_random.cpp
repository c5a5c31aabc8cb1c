#include "platform/secure_random.h"

#include <sys/random.h>

#include <cstddef>

namespace qavo {

std::uint64_t secure_random_u64() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        }
        // got < 0: only EINTR can happen for 8 bytes from the blocking
        // pool; ask again.
    }
    return value;
}

}  // namespace qavo

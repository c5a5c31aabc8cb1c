// Random numbers a remote party cannot predict, from the kernel's pool
// (getrandom), for values that prove a login.
#pragma once

#include <cstdint>

namespace qavo {

// 64 bits from the kernel's random pool; waits for the pool at boot.
std::uint64_t secure_random_u64();

}  // namespace qavo

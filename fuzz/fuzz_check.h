// A property a fuzz target checks: when it does not hold the target aborts,
// which libFuzzer reports as a crash and keeps the input for.
#pragma once

#include <cstdlib>

namespace qavo {

inline void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace qavo

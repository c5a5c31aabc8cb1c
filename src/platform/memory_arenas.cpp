/*
 * Caps the allocator at kArenas arenas unless MALLOC_ARENA_MAX exists, even with an empty value.
 */
#include "platform/memory_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace qavo {

namespace {

constexpr int kArenas = 2;

}  // namespace

void limit_memory_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        ::mallopt(M_ARENA_MAX, kArenas);
    }
}

}  // namespace qavo

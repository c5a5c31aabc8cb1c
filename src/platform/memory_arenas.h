// How the C library's allocator keeps memory for the program's threads.
#pragma once

namespace qavo {

// Every browser connection has threads of its own, and the allocator
// would give busy threads arenas of their own, up to eight per processor:
// each arena keeps what it once held, so the resident memory rose with the
// highest number of threads that ever met at once and stayed there. Two
// arenas keep it flat under load (the threads mostly wait for sockets, so
// they seldom wait for each other's allocations). Called before any thread
// starts; a value set by the environment (MALLOC_ARENA_MAX) is left alone.
void limit_memory_arenas();

}  // namespace qavo

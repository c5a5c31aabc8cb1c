#include "http/connection.h"

#include <sys/mman.h>

// (<chrono> itself cannot be included here: one of its literals has no
// Shift_JIS form; <condition_variable> brings the duration types.)


namespace qavo {

namespace {

// The storage of a record is mapped anonymously: it arrives zero-filled and
// a page costs memory only once it is written, so an idle connection holds
// little more than the few pages its reader touches.
void* map_storage(std::size_t size) noexcept {
    void* storage = ::mmap(nullptr, size + alignof(std::max_align_t), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (storage == MAP_FAILED) {
        return nullptr;
    }
    // The mapped length is kept in front of the record for the unmapping.
    auto* header = static_cast<std::size_t*>(storage);
    *header = size + alignof(std::max_align_t);
    return static_cast<char*>(storage) + alignof(std::max_align_t);
}

struct PageThreadSignal {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
};

PageThreadSignal& page_thread_signal() {
    static PageThreadSignal signal;
    return signal;
}

}  // namespace

void* Connection::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return map_storage(size);
}

void* Connection::operator new(std::size_t size) {
    void* storage = map_storage(size);
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    return storage;
}

void Connection::operator delete(void* storage) noexcept {
    if (storage == nullptr) {
        return;
    }
    char* start = static_cast<char*>(storage) - alignof(std::max_align_t);
    ::munmap(start, *reinterpret_cast<std::size_t*>(start));
}

Connection::Connection() {
    // The raw buffers are not cleared as a whole (see map_storage); a record
    // made some other way still starts with every text empty.
    line[0] = command[0] = scratch[0] = decoded_line[0] = receive_area[0] = '\0';
    quote[0] = base64_carry[0] = '\0';
    for (auto& slot : form_slots) {
        slot[0] = '\0';
    }
    for (auto& name : upload_names) {
        name[0] = '\0';
    }
    output.attach_socket(&browser_socket);
}

void set_request_state(Connection& connection, std::int16_t state) {
    {
        std::lock_guard<std::mutex> guard(connection.state_mutex);
        connection.request_state.store(state);
    }
    connection.state_changed.notify_all();
    wake_page_thread();
}

std::int16_t wait_request_state(Connection& connection, std::int16_t a, std::int16_t b,
                                int timeout_ms) {
    std::unique_lock<std::mutex> guard(connection.state_mutex);
    connection.state_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        std::int16_t state = connection.request_state.load();
        return state == a || state == b;
    });
    return connection.request_state.load();
}

std::uint64_t page_thread_generation() {
    PageThreadSignal& signal = page_thread_signal();
    std::lock_guard<std::mutex> guard(signal.mutex);
    return signal.generation;
}

void wake_page_thread() {
    PageThreadSignal& signal = page_thread_signal();
    {
        std::lock_guard<std::mutex> guard(signal.mutex);
        ++signal.generation;
    }
    signal.changed.notify_all();
}

void wait_page_thread_wakeup(std::uint64_t seen_generation, int timeout_ms) {
    PageThreadSignal& signal = page_thread_signal();
    std::unique_lock<std::mutex> guard(signal.mutex);
    signal.changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                            [&] { return signal.generation != seen_generation; });
}

}  // namespace qavo

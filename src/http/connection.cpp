#include "http/connection.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/socket_options.h"

// (<chrono> itself cannot be included here: one of its literals has no
// Shift_JIS form; <condition_variable> brings the duration types.)


namespace qavo {

namespace {

// In front of every record: the length of its mapping.
struct StorageHeader {
    std::size_t mapped_length;
};
static_assert(sizeof(StorageHeader) <= alignof(std::max_align_t));

StorageHeader& header_of(const void* storage) {
    return *reinterpret_cast<StorageHeader*>(
        const_cast<char*>(static_cast<const char*>(storage)) - alignof(std::max_align_t));
}

// The storage of a record is mapped anonymously: it arrives zero-filled and
// a page costs memory only once it is written, so an idle connection holds
// little more than the few pages its reader touches.
void* map_storage(std::size_t size) noexcept {
    std::size_t length = size + alignof(std::max_align_t);
    void* mapping =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    void* storage = static_cast<char*>(mapping) + alignof(std::max_align_t);
    header_of(storage) = {length};
    return storage;
}

// Makes the storage of a gone record as a fresh mapping is: what it held
// for its last browser (mail text, posted forms) never shows through in the
// next one, and its pages go back to the system, so a server that served a
// crowd once does not keep the crowd's memory. The first page, which holds
// the header, is cleared by hand; the rest reads as zeros again.
bool release_storage_pages(void* storage) noexcept {
    char* mapping = static_cast<char*>(storage) - alignof(std::max_align_t);
    std::size_t length = header_of(storage).mapped_length;
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t first = length < page ? length : page;
    std::memset(storage, 0, first - alignof(std::max_align_t));
    return length <= page || ::madvise(mapping + page, length - page, MADV_DONTNEED) == 0;
}

// Storage of records that have gone, kept emptied for the next ones:
// mapping and unmapping for every browser connection costs more than
// reusing the mapping. The few kept last are emptied by hand and keep their
// pages, so a new connection writes into memory that is there instead of
// taking a fault for each page its reader touches (tens of microseconds
// before its request is read); the others give their pages back
// (release_storage_pages), so a crowd's memory still goes with the crowd.
class StorageCache {
public:
    static constexpr std::size_t kBlocks = 64;
    static constexpr std::size_t kWarmBlocks = kRecordsKeptWarm;

    void* take() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (warm_count_ != 0) {
            return warm_[--warm_count_];
        }
        if (cold_count_ != 0) {
            return cold_[--cold_count_];
        }
        return nullptr;
    }
    // Empties the storage and keeps it; false when there is no room (the
    // caller unmaps it).
    bool keep(void* storage) {
        if (warm_room()) {
            clear_storage(storage);
            std::lock_guard<std::mutex> guard(mutex_);
            if (warm_count_ < kWarmBlocks) {
                warm_[warm_count_++] = storage;
                return true;
            }
            return push_cold(storage);
        }
        if (!release_storage_pages(storage)) {
            return false;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return push_cold(storage);
    }

private:
    bool warm_room() {
        std::lock_guard<std::mutex> guard(mutex_);
        return warm_count_ < kWarmBlocks;
    }
    bool push_cold(void* storage) {
        if (cold_count_ == kBlocks) {
            return false;
        }
        cold_[cold_count_++] = storage;
        return true;
    }
    static void clear_storage(void* storage) {
        std::memset(storage, 0, header_of(storage).mapped_length - alignof(std::max_align_t));
    }

    std::mutex mutex_;
    void* warm_[kWarmBlocks] = {};
    void* cold_[kBlocks] = {};
    std::size_t warm_count_ = 0;
    std::size_t cold_count_ = 0;
};

StorageCache& storage_cache() {
    static StorageCache cache;
    return cache;
}

void* new_storage(std::size_t size) noexcept {
    void* storage = storage_cache().take();
    return storage != nullptr ? storage : map_storage(size);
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
    return new_storage(size);
}

void* Connection::operator new(std::size_t size) {
    void* storage = new_storage(size);
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    return storage;
}

void Connection::operator delete(void* storage) noexcept {
    if (storage == nullptr) {
        return;
    }
    if (storage_cache().keep(storage)) {
        return;
    }
    ::munmap(static_cast<char*>(storage) - alignof(std::max_align_t),
             header_of(storage).mapped_length);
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

void finish_response(Connection& connection) {
    end_sending_side(connection.browser_socket);
    set_request_state(connection, request_state::finished);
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

// The storage of connection records: a record's storage is reused for the
// next browser, holding nothing of the last one, and the memory a gone
// record used goes back to the system.
#include "http/connection.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qavo {
namespace {

// Pages of [begin, end) that are resident, whole pages inside only.
std::size_t resident_pages(const char* begin, const char* end) {
    std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (to <= from) return 0;
    std::vector<unsigned char> pages((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return SIZE_MAX;
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

bool all_zero(const char* bytes, std::size_t length) {
    return std::all_of(bytes, bytes + length, [](char c) { return c == 0; });
}

TEST(ConnectionStorage, AGoneRecordLeavesNoTextAndNoResidentPages) {
    Connection* first = new Connection;
    // A browser's mail text and forms fill the raw buffers.
    std::memset(first->receive_area, 'x', sizeof first->receive_area);
    std::memset(first->quote, 'q', sizeof first->quote);
    std::memset(first->form_slots, 'f', sizeof first->form_slots);
    std::memset(first->base64_carry, 'b', sizeof first->base64_carry);
    const char* begin = reinterpret_cast<const char*>(first);
    const char* end = begin + sizeof(Connection);
    ASSERT_GT(resident_pages(begin, end), 10u);
    delete first;
    EXPECT_EQ(resident_pages(begin, end), 0u);

    Connection* second = new Connection;
    ASSERT_EQ(static_cast<const void*>(second), static_cast<const void*>(begin));  // the storage is reused
    EXPECT_TRUE(all_zero(second->receive_area, sizeof second->receive_area));
    EXPECT_TRUE(all_zero(second->quote, sizeof second->quote));
    EXPECT_TRUE(all_zero(&second->form_slots[0][0], sizeof second->form_slots));
    EXPECT_TRUE(all_zero(second->base64_carry, sizeof second->base64_carry));
    delete second;
}

}  // namespace
}  // namespace qavo

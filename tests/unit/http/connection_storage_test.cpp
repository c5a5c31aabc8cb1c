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

// Records filled as a browser's mail text and forms fill them.
Connection* filled_record() {
    Connection* record = new Connection;
    std::memset(record->receive_area, 'x', sizeof record->receive_area);
    std::memset(record->quote, 'q', sizeof record->quote);
    std::memset(record->form_slots, 'f', sizeof record->form_slots);
    std::memset(record->base64_carry, 'b', sizeof record->base64_carry);
    return record;
}

bool holds_nothing(const Connection& record) {
    return all_zero(record.receive_area, sizeof record.receive_area) && all_zero(record.quote, sizeof record.quote) &&
           all_zero(&record.form_slots[0][0], sizeof record.form_slots) &&
           all_zero(record.base64_carry, sizeof record.base64_carry);
}

// Every gone record's storage comes back empty; beyond the few kept warm,
// a gone record holds no resident pages.
TEST(ConnectionStorage, AGoneRecordLeavesNoTextAndOnlyTheWarmOnesKeepPages) {
    constexpr std::size_t kRecords = kRecordsKeptWarm + 3;
    // Records held meanwhile take whatever storage earlier tests left kept.
    std::vector<Connection*> held;
    for (int i = 0; i < 80; ++i) {
        held.push_back(new Connection);
    }
    std::vector<Connection*> records;
    for (std::size_t i = 0; i < kRecords; ++i) {
        records.push_back(filled_record());
    }
    std::vector<const char*> storages;
    for (Connection* record : records) {
        const char* begin = reinterpret_cast<const char*>(record);
        ASSERT_GT(resident_pages(begin, begin + sizeof(Connection)), 10u);
        storages.push_back(begin);
        delete record;
    }
    std::size_t without_pages = 0;
    for (const char* begin : storages) {
        without_pages += resident_pages(begin, begin + sizeof(Connection)) == 0 ? 1 : 0;
    }
    EXPECT_GE(without_pages, kRecords - kRecordsKeptWarm);

    std::vector<Connection*> again;
    for (std::size_t i = 0; i < kRecords; ++i) {
        again.push_back(new Connection);
        const char* begin = reinterpret_cast<const char*>(again.back());
        EXPECT_NE(std::find(storages.begin(), storages.end(), begin), storages.end());  // the storage is reused
        EXPECT_TRUE(holds_nothing(*again.back())) << i;
    }
    for (Connection* record : again) {
        delete record;
    }
    for (Connection* record : held) {
        delete record;
    }
}

}  // namespace
}  // namespace qavo

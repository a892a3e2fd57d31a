#include "core/sqlite/RowKeySet.h"

#include <climits>

namespace {

// Marks a free slot; a key of this value is kept beside the table.
constexpr int64_t kFree = INT64_MIN;

} // namespace

size_t RowKeySet::SlotOf(int64_t key) const {
    // Fibonacci hashing spreads keys that follow each other over the table; the table's
    // size is a power of two, at most half full.
    const size_t mask = slots.size() - 1;
    size_t i = size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots[i] != kFree && slots[i] != key)
        i = (i + 1) & mask;
    return i;
}

void RowKeySet::Grow() {
    std::vector<int64_t> old(slots.empty() ? 32 : slots.size() * 2, kFree);
    old.swap(slots);
    for (int64_t key : old)
        if (key != kFree) slots[SlotOf(key)] = key;
}

bool RowKeySet::Insert(int64_t key) {
    if (key == kFree) {
        if (holdsFree) return false;
        holdsFree = true;
        ++count;
        return true;
    }
    if (2 * (count + 1) > slots.size()) Grow();
    const size_t i = SlotOf(key);
    if (slots[i] == key) return false;
    slots[i] = key;
    ++count;
    return true;
}

bool RowKeySet::Contains(int64_t key) const {
    if (key == kFree) return holdsFree;
    return !slots.empty() && slots[SlotOf(key)] == key;
}

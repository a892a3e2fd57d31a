#include "core/sqlite/RowKeySet.h"

#include <algorithm>
#include <climits>

namespace {

// Marks a free slot; a key of this value is kept beside the table.
constexpr int64_t kFree = INT64_MIN;
// Keys Reserve makes room for at most (32 MiB of slots).
constexpr size_t kMostReserved = size_t(1) << 21;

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

void RowKeySet::Grow(size_t size) {
    std::vector<int64_t> old(std::max(size, slots.empty() ? size_t(32) : slots.size() * 2), kFree);
    old.swap(slots);
    for (int64_t key : old)
        if (key != kFree) slots[SlotOf(key)] = key;
}

void RowKeySet::Reserve(size_t n) {
    n = std::min(n, kMostReserved);
    size_t size = 32;
    while (size < 2 * n)
        size *= 2;
    if (size > slots.size()) Grow(size);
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

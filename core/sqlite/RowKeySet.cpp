#include "core/sqlite/RowKeySet.h"

#include <algorithm>
#include <climits>

namespace {

// Marks a free slot; a key of this value is kept beside the table.
constexpr int64_t kFree = INT64_MIN;
// Keys Reserve makes room for at most (16 MiB of keys in order, 32 MiB of slots).
constexpr size_t kMostReserved = size_t(1) << 21;

size_t tableSizeFor(size_t keys) {
    size_t size = 32;
    while (size < 2 * keys)
        size *= 2;
    return size;
}

} // namespace

void RowKeySet::Reserve(size_t n) {
    n = std::min(n, kMostReserved);
    if (!hashed)
        rising.reserve(n);
    else if (tableSizeFor(n) > slots.size())
        Grow(tableSizeFor(n));
}

bool RowKeySet::Insert(int64_t key) {
    if (!hashed) {
        if (rising.empty() || key > rising.back()) {
            rising.push_back(key);
            ++count;
            return true;
        }
        if (key == rising.back()) return false;
        Hash();
    }
    return InsertHashed(key);
}

bool RowKeySet::Contains(int64_t key) const {
    if (!hashed) return std::binary_search(rising.begin(), rising.end(), key);
    if (key == kFree) return holdsFree;
    return !slots.empty() && slots[SlotOf(key)] == key;
}

void RowKeySet::Hash() {
    hashed = true;
    std::vector<int64_t> keys;
    keys.swap(rising);
    count = 0;
    Grow(tableSizeFor(std::max(keys.capacity(), keys.size() + 1)));
    for (int64_t key : keys)
        InsertHashed(key);
}

bool RowKeySet::InsertHashed(int64_t key) {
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

#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A set of row keys (rowids) in one open-addressed table: adding or finding a key costs a
// hash and a short probe, with no allocation per key, so that a read can remember every
// row it handed on at little more than the cost of stepping to it.
class RowKeySet {
  public:
    // Makes room for `n` keys at once (a read that knows how many rows to expect), up to
    // a few million: more grow the table as they come.
    void Reserve(size_t n);
    // Adds `key`; false when it was there already.
    bool Insert(int64_t key);
    bool Contains(int64_t key) const;
    size_t Size() const { return count; }

  private:
    // The slot holding `key`, or the free slot where it would go.
    size_t SlotOf(int64_t key) const;
    // Doubles the table, or makes it `size` slots (a power of two) when larger.
    void Grow(size_t size = 0);

    std::vector<int64_t> slots; // a free slot holds kFree
    bool holdsFree = false;     // the one key equal to kFree, kept beside the table
    size_t count = 0;
};

#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A set of row keys (rowids), so that a read can remember every row it handed on at
// little more than the cost of stepping to it. While the keys come in rising order (a
// walk by key, or a sort whose order follows the keys) they are kept in that order, one
// after another, and found by binary search; the first key out of order moves them all
// into an open-addressed table, where adding or finding a key costs a hash and a short
// probe. Neither allocates per key.
class RowKeySet {
  public:
    // Makes room for `n` keys at once (a read that knows how many rows to expect), up to
    // a few million: more make room as they come.
    void Reserve(size_t n);
    // Adds `key`; false when it was there already.
    bool Insert(int64_t key);
    bool Contains(int64_t key) const;
    size_t Size() const { return count; }

  private:
    // Moves the keys kept in order into the table.
    void Hash();
    bool InsertHashed(int64_t key);
    // The slot holding `key`, or the free slot where it would go.
    size_t SlotOf(int64_t key) const;
    // Doubles the table, or makes it `size` slots (a power of two) when larger.
    void Grow(size_t size = 0);

    bool hashed = false;
    std::vector<int64_t> rising; // the keys in order, until the first out of order
    std::vector<int64_t> slots;  // the table; a free slot holds kFree
    bool holdsFree = false;      // the one key equal to kFree, kept beside the table
    size_t count = 0;
};

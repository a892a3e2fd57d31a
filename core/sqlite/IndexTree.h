#pragma once
#include "core/sqlite/PageFormat.h"

#include <cstdint>
#include <functional>
#include <vector>

class ConnectionPages;

// The entries of one index b-tree (an index, or a table without a rowid, whose rows are
// its entries) read from the file's pages: once, from the root by child pointers, in the
// tree's order (each interior entry between the children on its two sides), each page at
// most once and no deeper than SQLite goes. A page's kind is what its header and cells
// hold together as, its type byte tried first: a type byte flipped between the two index
// kinds, or set to anything else, costs nothing while the page reads. The order is the
// tree's, not the keys': a key out of order is handed on where its page holds it.
class IndexTree {
  public:
    struct Outcome {
        // The root was read as a page of an index tree.
        bool read = false;
        // Entries handed on.
        int64_t entries = 0;
        // Entries that could not be read: a cell that does not lie whole on its page, or
        // the entries of a page that reads as no index page (its header's count where it
        // fits the page, else one) and of a child out of the file or met twice.
        int64_t lost = 0;
        // `lost` is a lower bound: a page was lost whose entries are not known.
        bool lostAtLeast = false;
    };
    using OnEntry = std::function<void(const std::vector<uint8_t>& page, const PageFormat::Cell& cell)>;

    // Hands each entry of the tree rooted at `root` to `onEntry` with the bytes of the page
    // that holds it, in the tree's order.
    static Outcome Walk(const ConnectionPages& pages, uint64_t root, const OnEntry& onEntry);

    // The kind of index page `number` reads as (PageFormat::kIndexLeaf or kIndexInterior)
    // by its header and cells, its type byte tried first; 0 when it reads as neither.
    static uint8_t KindOf(const ConnectionPages& pages, uint64_t number);

  private:
    struct Page;
    static bool Read(const std::vector<uint8_t>& bytes, uint64_t number, const ConnectionPages& pages,
                     Page& out);
    static bool ReadAs(const std::vector<uint8_t>& bytes, uint64_t number, uint8_t type,
                       const ConnectionPages& pages, Page& out);
    static void WalkPage(const ConnectionPages& pages, uint64_t number, int depth, std::vector<bool>& met,
                         const OnEntry& onEntry, Outcome& out);
};

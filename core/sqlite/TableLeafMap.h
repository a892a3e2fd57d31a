#pragma once
#include "core/sqlite/BtreePage.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <vector>

class ConnectionPages;

// The leaves of one table's b-tree as the file's bytes give them, in key order, each with
// the range of keys its parents allow it: what SQLite would reach, read without SQLite.
// A page that reads as no page of the tree (damaged beyond its type byte) stands for the
// whole range its parent gives it: an unknown part of the tree.
class TableLeafMap {
  public:
    struct Span {
        int64_t low = INT64_MIN;
        int64_t high = INT64_MAX;
        // The leaf; for an unknown part, the page that could not be read.
        uint64_t page = 0;
        // A leaf whose cells read (all of them when `sound`).
        bool leaf = false;
        bool sound = false;
        // SQLite reads this part wrongly: a page on its way (the leaf, or an interior page
        // above it) has cell pointers that were moved, so SQLite reads cells from wrong
        // places there. Its rows are to be read from the file's pages.
        bool misread = false;
        // The page its parent names is not this part's (a child pointer that was changed:
        // a page reached twice, or one none of whose keys lie in the part's range): the
        // leaf the part stands for may be any page no tree reaches.
        bool elsewhere = false;
        // The rows the page holds by its header, when the header fits the page and the
        // page is a leaf (as a leaf, or among leaves); -1 when not known.
        int64_t headerCells = -1;
        // An unknown part of the tree that may stand for more than one leaf (not a page
        // among leaves): leaves found outside every tree may be placed in it.
        bool subtree = false;
        // Those leaves, each wholly within the range and only this table's to hold.
        std::vector<uint64_t> placed;
        // An unknown part's children: as many as its page's header gives (-1: not known),
        // and those below which leaves were placed.
        int64_t children = -1;
        int64_t childrenFound = 0;
        // Rows of leaves the part names that it cannot take, as they would share keys:
        // lost.
        int64_t refusedRows = 0;
    };

    // The tree rooted at `root`, as the map of the file's pages walks it (see
    // PageMap::Parts). False when the root is 0 or a page of an index (a table without a
    // rowid).
    bool Build(const ConnectionPages& pages, uint64_t root);

    // Leaves that no tree of the file reaches and the freelist does not hold (the leaves
    // under a damaged interior page) are placed in this table's unknown parts: those
    // below the children the part's damaged page still names (see NamedChildren) whose
    // keys fall in the part's range and whose records have no more columns than the
    // table (`columns`), unless another damaged tree names them too and its table fits
    // their records as well.
    // Nothing is placed when the freelist cannot be read whole (a freed leaf would then
    // look cut off); a leaf not placed is no row of anything read.
    void PlaceCutOffLeaves(sqlite3* db, const ConnectionPages& pages, int columns);

    // The span whose range holds `key` (the first whose high is at least `key`); null past
    // the last.
    Span* SpanFrom(int64_t key);
    const std::vector<Span>& Spans() const { return spans; }
    // Whether a part of the tree is misread (see Span::misread).
    bool AnyMisread() const;
    // The keys SQLite reads from moved cell pointers: rows of no page.
    const std::vector<int64_t>& MisreadKeys() const { return misreadKeys; }

  private:
    struct Candidate;
    struct OtherDamage;
    bool HasSubtree() const;
    // Places in `span` (an unknown part) the leaves below the pages its damaged page
    // names (see PlaceCutOffLeaves); `treePages` marks every tree's pages.
    void PlaceBelow(const ConnectionPages& pages, Span& span, std::vector<bool>& treePages,
                    const std::vector<bool>& free, const std::vector<OtherDamage>& others, int columns);
    // The sound leaves below `page` (itself, or those of a sound interior page), each page
    // off every tree and the freelist, and marked in `treePages` once met.
    void LeavesBelow(const ConnectionPages& pages, uint64_t page, std::vector<bool>& treePages,
                     const std::vector<bool>& free, int depth, std::vector<Candidate>& out) const;
    // The children an interior page whose header is damaged still names: those of the
    // cells its pointers lead to, while they hold together, and its right child.
    static std::vector<uint64_t> NamedChildren(const std::vector<uint8_t>& bytes, uint64_t page,
                                               const BtreePage::Geometry& geometry);

    std::vector<Span> spans;
    std::vector<int64_t> misreadKeys;
    // Pages the walk reached (shared with the maps of the file's other tables when
    // placing cut-off leaves).
    std::vector<bool> reached;
};

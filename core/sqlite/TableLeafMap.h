#pragma once
#include "core/sqlite/BtreePage.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/RecoveredRows.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

class ConnectionPages;

// The leaves of one table's b-tree as the file's bytes give them, in key order, each with
// the range of keys its parents allow it: what SQLite would reach, read without SQLite.
// A page that reads as no page of the tree (damaged beyond its type byte) stands for the
// whole range its parent gives it: an unknown part of the tree.
class TableLeafMap {
  public:
    // A part of the tree (see PageMap::Part: its range, its page, whether it is a sound
    // leaf, misread, or an unknown part that may stand for more than one leaf), with what
    // placing cut-off leaves in it found.
    struct Span : PageMap::Part {
        // Leaves placed in an unknown part, each wholly within the range and only this
        // table's to hold.
        std::vector<uint64_t> placed;
        // The unknown part's children below which leaves were placed.
        int64_t childrenFound = 0;
        // The unknown part's page names no right child that a leaf was placed below (its
        // header's child pointer damaged): the rows of that child, one at least, are lost.
        bool rightChildLost = false;
        // Rows of leaves the part names that it cannot take, as they would share keys:
        // lost.
        int64_t refusedRows = 0;
        // A child of an interior page no tree reaches, above leaves placed in the part,
        // that reads as no page of a tree (the damage took that leaf): its page and the
        // keys the interior page gives it, within the part's range.
        struct LostChild {
            uint64_t page = 0;
            int64_t low = 0;
            int64_t high = 0;
        };
        std::vector<LostChild> lostChildren;
    };

    // The tree rooted at `root`, as the map of the file's pages walks it (see
    // PageMap::Parts). False when the root is 0 or a page of an index (a table without a
    // rowid).
    bool Build(const ConnectionPages& pages, uint64_t root);

    // Leaves that no tree of the file reaches and the freelist does not hold (the leaves
    // under a damaged interior page) are placed in this table's unknown parts: those
    // below the children the part's damaged page still names (see NamedChildren) whose
    // keys fall in the part's range and whose records have no more columns than the
    // table (`columns`) and are each one SQLite could have written to the table (see
    // RecoveredRows::StoredValues: a leaf of another table holding a value in the
    // table's rowid column, or a number in a column of text affinity, is not its), unless
    // another damaged tree names them too and its table fits their records as well.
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
    // Whether the walk took `page` for a page of the table's tree or of the schema's (a
    // leaf or an interior page), whatever its type byte says.
    bool TreePage(uint64_t page) const { return page < reached.size() && reached[page]; }

  private:
    struct Candidate;
    struct OtherDamage;
    bool HasSubtree() const;
    // Places in `span` (an unknown part) the leaves below the pages its damaged page
    // names (see PlaceCutOffLeaves); `treePages` marks every tree's pages. `anywhere`:
    // the leaves of every page no tree reaches, searched at the first part that may hold
    // any of them and kept for the next.
    void PlaceBelow(const ConnectionPages& pages, Span& span, std::vector<bool>& treePages,
                    const std::vector<bool>& free, const std::vector<OtherDamage>& others, int columns,
                    std::optional<std::vector<Candidate>>& anywhere);
    // Notes in each part with leaves placed the children of the interior pages above
    // those leaves that read as no page (see Span::lostChildren). `onTrees`: the pages of
    // every tree, before any leaf was placed.
    void NoteLostChildren(const ConnectionPages& pages, const std::vector<bool>& onTrees,
                          const std::vector<bool>& free);
    // The sound leaves below `page` (itself, or those of a sound interior page), each page
    // off every tree and the freelist, and marked in `treePages` once met (and added to
    // `met`).
    void LeavesBelow(const ConnectionPages& pages, uint64_t page, std::vector<bool>& treePages,
                     const std::vector<bool>& free, int depth, std::vector<Candidate>& out,
                     std::vector<uint64_t>& met) const;
    // The children an interior page whose header is damaged still names: those of the
    // cells its pointers lead to, while they hold together, and its right child. With
    // `lastKey`, the key of the last of those cells (INT64_MIN where none reads).
    static std::vector<uint64_t> NamedChildren(const std::vector<uint8_t>& bytes, uint64_t page,
                                               const BtreePage::Geometry& geometry,
                                               int64_t* lastKey = nullptr);

    std::vector<Span> spans;
    std::vector<int64_t> misreadKeys;
    // The root the tree was built from.
    uint64_t root = 0;
    // What SQLite stores in each column of the table's records (see
    // RecoveredRows::StoredValues), while leaves are placed; empty: not known.
    std::vector<RecoveredRows::Stored> stored;
    // Pages the walk reached (shared with the maps of the file's other tables when
    // placing cut-off leaves).
    std::vector<bool> reached;
};

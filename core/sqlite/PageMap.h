#pragma once
#include "core/sqlite/BtreePage.h"
#include "core/sqlite/PageFormat.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

class ConnectionPages;

// What every page of one database file is, decided once from its pages: each b-tree
// walked from its root by child pointers (never by key), each page reached once, its
// kind taken from its place in the tree and its content together (a type byte that says
// otherwise does not decide it); the overflow chains of the trees' cells and the
// freelist's pages owned as well. The readers of the file ask it what is live.
class PageMap {
  public:
    enum class Kind : uint8_t {
        Unreached, // no tree reaches it and the freelist does not hold it
        TableLeaf,
        TableInterior,
        IndexLeaf,
        IndexInterior,
        Overflow, // a page of the overflow chain of a cell of a tree
        FreelistTrunk,
        FreelistLeaf,
        Unreadable, // a tree names it, but it reads as no page of that tree
    };
    struct Page {
        Kind kind = Kind::Unreached;
        // The type byte says another kind, or none.
        bool typeDamaged = false;
        // A tree page whose header, cells and children all hold together.
        bool sound = false;
        // The root of the tree it belongs to (its cell's tree for an overflow page); 0 for
        // the freelist's pages and the pages no tree reaches.
        uint64_t owner = 0;
        // A table's page: the keys its parents allow below it.
        int64_t low = INT64_MIN;
        int64_t high = INT64_MAX;
    };
    // One part of a table's tree in key order: a leaf, or a page the tree names that
    // cannot be read as one (an unknown part, standing for the keys its parents give it).
    struct Part {
        uint64_t page = 0;
        int64_t low = INT64_MIN;
        int64_t high = INT64_MAX;
        // The rows its header counts, where that fits the page; -1 when not known.
        int64_t headerCells = -1;
        // The children its page's header gives an unknown part (-1: not known).
        int64_t children = -1;
        // A leaf whose cells read (all of them when `sound`).
        bool leaf = false;
        bool sound = false;
        // An unknown part that may stand for more than one leaf (not a page among
        // leaves).
        bool subtree = false;
        // SQLite reads this part wrongly: a page on its way (the leaf, or an interior page
        // above it) has cell pointers that were moved, so SQLite reads cells from wrong
        // places there. Its rows are to be read from the file's pages.
        bool misread = false;
        // The page its parent names is not this part's (a child pointer that was changed:
        // a page reached twice, or one none of whose keys lie in the part's range): the
        // leaf the part stands for may be any page no tree reaches.
        bool elsewhere = false;
        // A leaf its parent names in another part's place (leaves that swapped places):
        // SQLite reads its rows there, out of the keys' order.
        bool moved = false;
    };
    // Makes `part` an unknown part standing for a leaf found elsewhere.
    static void StandsElsewhere(Part& part);
    using Reader = std::function<bool(uint64_t page, std::vector<uint8_t>& out)>;

    // Maps the file of `geometry` whose pages `read` gives: the trees of page 1 and of
    // `roots`, the chains of their cells, the freelist the header `header` describes.
    // `onLeaf`, when given, is handed the bytes of each leaf as it is read. The roots of
    // `rowidTables` (see RowidTableRoots) are tables keyed by their rowid: each
    // is walked as a table's tree whatever its type byte says (one that says index is
    // damaged); a root not among them whose page reads as an index's is an index's tree.
    using LeafVisitor = std::function<void(uint64_t page, const std::vector<uint8_t>& bytes)>;
    void Build(const BtreePage::Geometry& geometry, const PageFormat::FileHeader& header,
               std::vector<uint64_t> roots, const Reader& read, const LeafVisitor* onLeaf = nullptr,
               std::vector<uint64_t> rowidTables = {});
    // Whether the pages `Build` is handed are read through a mended header (SQLite cannot
    // read the file as it stands): a chain's last page that links on is then not taken
    // as its cell's. The builds from a connection ask the connection.
    void SetHeaderMended(bool mended) { headerMended = mended; }
    // The same for a connection's database, its roots from its schema. False when its
    // pages cannot be read.
    bool Build(const ConnectionPages& pages, sqlite3* db);
    // The same for the trees of `roots` only, the pages read as the header lays them
    // out (its reserved bytes taken as they are); with `mendLayout`, read whole where
    // they hold together only so, as the build for the whole file reads them (see Usable).
    bool Build(const ConnectionPages& pages, const std::vector<uint64_t>& roots, bool mendLayout = false);
    // The root pages the schema of `db` lists (tables and indexes).
    static std::vector<uint64_t> SchemaRoots(sqlite3* db);
    // The root pages of the tables with a rowid the schema of `db` lists, sorted (not a
    // table WITHOUT ROWID, whose tree is an index's), the schema's own page 1 among them.
    // Only page 1 when the schema cannot say.
    static std::vector<uint64_t> RowidTableRoots(sqlite3* db);
    // Whether the schema of `db` names `root` as the root of a table with a rowid.
    static bool IsRowidTable(sqlite3* db, uint64_t root);

    // The page's entry; an Unreached one for a page out of the file.
    Page At(uint64_t page) const;
    // Its kind alone (At's), without its key range: for the walks that ask it of every page.
    Kind KindOf(uint64_t page) const { return page < pages.size() ? pages[page].kind : Kind::Unreached; }
    uint64_t PageCount() const { return pages.empty() ? 0 : pages.size() - 1; }
    // The parts of the table's tree rooted at `root`, in key order. Below a page that
    // does not hold together (itself a part), and past a child whose keys run to the
    // end, no parts are given, though the pages there are the tree's.
    const std::vector<Part>& Parts(uint64_t root) const;
    // The pages the parts of `root`'s tree were read from, the interior pages above them
    // included.
    const std::vector<uint64_t>& PartPages(uint64_t root) const;
    // The keys SQLite reads for the table of `root` from moved cell pointers or from a page
    // a changed child pointer leads to: rows of no page of that table.
    const std::vector<int64_t>& MisreadKeys(uint64_t root) const;
    // The keys of leaves of the table of `root` that lie outside the range the leaf's
    // parents allow (a rowid rewritten on its leaf): SQLite meets them in the leaf's
    // place, out of the table's order.
    const std::vector<int64_t>& OutOfPlaceKeys(uint64_t root) const;
    // The leaves of the tree rooted at `root`, left to right.
    const std::vector<uint64_t>& Leaves(uint64_t root) const;
    // A tree holds a page that does not read as its kind, a child out of the file or a
    // page reached twice.
    bool Damaged() const { return damaged; }
    // A chain of a tree's cell ends before the pages its payload fills.
    bool ChainsBroken() const { return chainsBroken; }
    // The freelist reads whole and holds as many pages as the header counts.
    bool FreelistComplete() const { return freelistComplete; }
    // The same up to the cut of a file cut short (see PageFormat::Freelist): the freed
    // pages it gives are all those before the cut. True too when complete.
    bool FreelistCompleteBeforeCut() const { return freelistCompleteBeforeCut; }
    // The file is shorter than the pages its header counts: pages past its end were cut
    // off (or the count was changed), and a pointer past the end is no sign of damage.
    bool CutShort() const { return geometry.pagesBeforeCut > geometry.pageCount; }
    // The bytes of each page the trees were read with: the header's, or the whole page
    // where they hold together only so (the header's reserved bytes damaged).
    uint32_t Usable() const { return geometry.usable; }

    static bool IsTree(Kind k) { return k >= Kind::TableLeaf && k <= Kind::IndexInterior; }
    static bool IsLeaf(Kind k) { return k == Kind::TableLeaf || k == Kind::IndexLeaf; }
    // The type byte of a tree page's kind; 0 for any other.
    static uint8_t TypeByte(Kind k);

  private:
    struct Chain {
        uint64_t first = 0;
        uint64_t pages = 0; // the pages its payload fills
        uint64_t owner = 0;
        uint64_t leaf = 0; // the table leaf of its cell (0: an index's page)
    };
    void Walk(const BtreePage::Geometry& geometry, const PageFormat::FileHeader& header,
              const std::vector<uint64_t>& roots);
    // The tree pages that hold together (see Page::sound).
    uint64_t SoundTreePages() const;
    // A leaf of `root` met again from another parent whose range holds its keys where
    // the range it was taken with does not: the page belongs here, and the part that
    // took it first stands for a leaf found elsewhere. True when it was moved.
    bool TakeLeafMetAgain(uint64_t page, uint64_t root, int64_t low, int64_t high, int depth);
    // Leaves of `root` met where none of their keys belong, each taken into the part
    // whose range holds its keys where that part's own page was met out of place as well
    // (leaves that swapped places): see Displaced.
    void LeavesOfOtherPlaces(uint64_t root);
    // The leaves of `root`'s tree lie at one depth: a leaf at another depth than most
    // leaves is not the child its parent had (see Part::elsewhere).
    void LeavesOffTheirDepth(uint64_t root);
    // A freed page a changed child pointer names may hold old keys the part's range
    // allows: where a leaf no tree reaches (the one the pointer named before) fits that
    // range too, that leaf is the part's (see Part::elsewhere) and the freed page stays
    // the freelist's. The leaves taken from freed pages are handed to the visitor here.
    void FreedLeavesOrphansFit(const PageFormat::FileHeader& header, const std::vector<uint64_t>& roots);

    // `record`: the parts met are added to the root's (see Parts).
    BtreePage::Kind WalkTable(uint64_t page, uint64_t root, int64_t low, int64_t high, int depth,
                              BtreePage::Kind expect, bool record);
    void AddUnknown(uint64_t root, uint64_t page, int64_t low, int64_t high, const BtreePage& read,
                    BtreePage::Kind expect);
    // Of interior page `r` with one key out of order (see BtreePage::allChildren), whose
    // parents allow it `low`..`high`: the largest key each child may hold, where the
    // children that share a range hold together below it (each a sound page of one kind,
    // their keys rising from child to child within that range). They are then told
    // apart by their own keys: each holds up to the last key below it. `misled`: the keys
    // SQLite's search through the page may be led away from (see WalkTable).
    bool SharedChildrenBounds(const BtreePage& r, int64_t low, int64_t high, std::vector<int64_t>& bounds,
                              std::pair<int64_t, int64_t>& misled);
    // The kind of sound page `page` and the first and last keys of the leaves below it
    // (down its first and last children); false where a page on the way is not sound.
    bool KeysBelow(uint64_t page, BtreePage::Kind& kind, int64_t& first, int64_t& last);
    bool BuildFrom(const ConnectionPages& pages, std::vector<uint64_t> roots, bool mend);
    void WalkIndex(uint64_t page, uint64_t root, int depth);
    // The keys SQLite reads as rows of `root`'s table from stray `page` and the pages
    // below it are added to the root's misread keys.
    void StrayKeys(uint64_t page, uint64_t root);
    // The pages SQLite reads as children of leaf `page` of `root`'s tree, whose type byte
    // says interior, are added to the root's strays.
    void StraysOfMisreadLeaf(const std::vector<uint8_t>& bytes, uint64_t page, uint64_t root);
    // Claims `page` for a tree; false (damage) when it is out of the file, too deep or
    // reached before.
    bool Claim(uint64_t page, int depth);
    void MarkUnreadable(uint64_t page, uint64_t root, int64_t low, int64_t high);
    // Marks the pages of `chain`; false where a page its payload fills is out of the file
    // or another's.
    bool MarkChain(const Chain& chain);

    BtreePage::Geometry geometry;
    const Reader* read = nullptr;
    const LeafVisitor* visit = nullptr;
    // Per page, kept small (a file may hold millions of pages); the key ranges apart.
    struct Entry {
        Kind kind = Kind::Unreached;
        bool typeDamaged = false;
        bool sound = false;
        bool ranged = false; // its parents allow it less than every key (see `ranges`)
        uint32_t owner = 0;  // page numbers fit 32 bits
    };
    void SetRange(uint64_t page, int64_t low, int64_t high);
    std::vector<Entry> pages;
    std::unordered_map<uint64_t, std::pair<int64_t, int64_t>> ranges;
    std::map<uint64_t, std::vector<uint64_t>> leaves;
    std::map<uint64_t, std::vector<Part>> parts;
    // The bytes of the page being read, one buffer for the whole walk; the page read at
    // each depth of a tree, its buffers kept from page to page.
    std::vector<uint8_t> scratch;
    std::vector<BtreePage> readers;
    std::map<uint64_t, std::vector<uint64_t>> walked;
    // Per root: pages a changed child pointer led to, and the keys SQLite misreads.
    std::map<uint64_t, std::vector<uint64_t>> strays;
    std::map<uint64_t, std::vector<int64_t>> misreadKeys;
    std::map<uint64_t, std::vector<int64_t>> outOfPlace;
    // The freelist's pages, read before the trees when it reads whole, up to the cut of a
    // file cut short (empty otherwise).
    std::vector<bool> freePages;
    // The leaves taken from freed pages (root, page).
    std::vector<std::pair<uint64_t, uint64_t>> freedLeaves;
    // Every root the schema names, where the trees walked may be fewer (empty: unknown).
    std::vector<uint64_t> allRoots;
    // The depth of each leaf part of the table being walked (part index, depth).
    std::vector<std::pair<size_t, int>> leafDepths;
    // Its leaf parts by page.
    std::unordered_map<uint64_t, size_t> leafParts;
    // Its sound leaves met below a parent that allows none of their keys (the parts they
    // were met for, which stand for leaves found elsewhere), their depths and keys; and
    // whether a page above them has its cell pointers moved (SQLite reads them wrongly).
    struct Displaced {
        uint64_t page = 0;
        size_t part = 0;
        int depth = 0;
        int64_t first = 0, last = 0;
        bool misreadAbove = false;
    };
    std::vector<Displaced> displaced;
    bool mendLayout = true;
    // The file is read through a mended header (see MarkChain).
    bool headerMended = false;
    // The roots the schema names as tables with a rowid (sorted).
    std::vector<uint64_t> rowidRoots;
    bool RowidRoot(uint64_t root) const {
        return std::binary_search(rowidRoots.begin(), rowidRoots.end(), root);
    }
    std::vector<Chain> chains;
    bool damaged = false;
    bool chainsBroken = false;
    bool freelistComplete = false;
    bool freelistCompleteBeforeCut = false;
};

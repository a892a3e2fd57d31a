#pragma once
#include "core/sqlite/PageFormat.h"

#include <cstdint>
#include <utility>
#include <vector>

// One page of a table's b-tree (a table keyed by its rowid), read from its bytes as the
// SQLite file format lays it out and checked as strictly as SQLite checks it: the cell
// pointers inside the page's content area, every cell whole inside the page, the keys
// rising, the children inside the file.
//
// A page whose type byte is damaged keeps the rest of its header and its cells: it is
// read as a leaf or as an interior page when its header and cells hold together as one
// (a page of zeros or of other content does not), and is otherwise no page of a tree.
class BtreePage {
  public:
    enum class Kind { None, Leaf, Interior };

    // The file's page layout.
    struct Geometry {
        uint32_t pageSize = 0;
        uint32_t usable = 0; // the page size less the bytes reserved at the end of each page
        uint64_t pageCount = 0;
        // Of a file cut short: the pages it held before the cut (its header's count),
        // which its trees still name; 0 when not cut.
        uint64_t pagesBeforeCut = 0;
    };

    // One cell of a leaf: a row's key and where its record lies.
    using Cell = PageFormat::Cell;

    // The cells of a b-tree page as its bytes hold them, decided once for every reader of
    // the page. The cell pointers, the freeblock chain and the cell content area are read
    // together: the cells, the freeblocks and fragments of fewer than four bytes tile the
    // content area from its start to the page's usable end. A pointer that leads off that
    // tiling (into another cell, off any cell's start, to a cell overlapping another, or
    // outside the content area) has been moved: no cell is read from it. Content bytes
    // that no pointer, freeblock or fragment accounts for are cells whose pointers were
    // lost (what a moved pointer leaves behind): they hold live data, never free space.
    // Where such a cell parses whole and its key fits between the keys of the moved
    // pointer's neighbours, it is read in that pointer's place. The content area starts
    // where the header says; where that lies past the first cell a pointer leads to and
    // the cells tile the page as written from that cell, the header's word alone is wrong
    // and the area starts there.
    struct CellLayout {
        // The page's cells in the order of its pointers: those the pointers lead to, and
        // in a moved pointer's place the cell found without it.
        std::vector<Cell> cells;
        // The pointers (by index) that lead to no cell of the page.
        std::vector<uint32_t> moved;
        // Of `cells`, those found without a pointer (indexes into `cells`).
        std::vector<uint32_t> found;
        // Byte ranges [first, second) of the content area that hold cells whose pointers
        // were lost (the found cells among them): live data, not free space.
        std::vector<std::pair<uint32_t, uint32_t>> lost;
        // The pointers, freeblocks and cells account for the content area as SQLite writes
        // it (nothing moved, nothing lost).
        bool intact = false;
        // The freeblock chain stops holding together (a link or size damaged): the offset
        // past which the blocks it no longer reaches lie, their bytes among `lost`; 0
        // where the chain ends as written.
        uint32_t chainBroken = 0;
    };
    // Decides the cells of page `number` read as a page of `type` (its own type byte when
    // 0): a table or index page, leaf or interior.
    static CellLayout DecideCells(const uint8_t* data, uint64_t number, const Geometry& geometry,
                                  uint8_t type = 0);
    // The same into `out`, whose buffers are reused.
    static void DecideCells(const uint8_t* data, uint64_t number, const Geometry& geometry, uint8_t type,
                            CellLayout& out);

    // Reads page `number` from `data` (geometry.pageSize bytes). `expect` is tried first
    // when the type byte is damaged and the page would read as either kind (the kind of
    // its siblings, say).
    static BtreePage Read(const uint8_t* data, uint64_t number, const Geometry& geometry,
                          Kind expect = Kind::None);
    // The same into `page`, whose buffers are reused (a walk over many pages reads each
    // one into the same object).
    static void ReadInto(BtreePage& page, const uint8_t* data, uint64_t number, const Geometry& geometry,
                         Kind expect = Kind::None);

    Kind kind = Kind::None;
    // Read as `kind` although its type byte is not that of a table page.
    bool typeDamaged = false;
    // Every cell and child checked (a page of an intact type may hold cells that are not).
    bool sound = false;
    // Some of its cell pointers were moved (see DecideCells): SQLite reads a cell of the
    // page from a wrong place, so what it reads through the page is not to be trusted.
    // The cells found in their place are among `cells` (a leaf) or `children` (an
    // interior page); `sound` stays false, but an interior page all of whose moved
    // pointers' cells were found is read as one.
    bool pointersMoved = false;
    // A leaf: the keys SQLite reads from its moved pointers (where a cell's keys read
    // there): no rows of the page.
    std::vector<int64_t> movedKeys;
    // The cell count of the header, and whether it fits the page (a count to trust for the
    // rows of a leaf whose cells cannot all be read).
    uint32_t headerCells = 0;
    bool headerCellsFit = false;
    // The children the header gives the page as an interior page (its cells and the
    // right child), where that fits the page; -1 where it does not.
    int64_t interiorChildren = -1;
    // A leaf: its cells that read whole, in the page's order.
    std::vector<Cell> cells;
    // A leaf: the keys of the cells that read whole but are not among `cells` (an overflow
    // page past the file's end, a key not above the one before it).
    std::vector<int64_t> leftOutKeys;
    // An interior page: its children left to right, the right child last; keys[i] is the
    // largest key children[i] may hold (one key fewer than children).
    std::vector<uint64_t> children;
    std::vector<int64_t> keys;
    // An interior page of its own type whose cells, children and content area hold
    // together but for one key out of order (a changed key; `sound` stays false, and
    // `children` and `keys` stop before it as on any page that does not hold): every
    // cell's child and key, the right child last, and the children
    // [sharedFirst, sharedLast] whose bounds no longer tell apart, as the key that may be
    // the changed one bounds them. Empty on any other page.
    std::vector<uint64_t> allChildren;
    std::vector<int64_t> allKeys;
    size_t sharedFirst = 0;
    size_t sharedLast = 0;

  private:
    // Back to a page read as nothing, its buffers kept; the header's counts as well unless
    // `keepHeader`.
    void Clear(bool keepHeader);
    // `exact`: the page is tried as a kind its type byte does not give, and holds only when
    // nothing of it was moved.
    bool ReadLeaf(const uint8_t* data, uint64_t number, const Geometry& geometry, bool exact);
    bool ReadInterior(const uint8_t* data, uint64_t number, const Geometry& geometry, bool exact);
    // Of an interior page read as its type gives, whose key of cell `at` is not above the
    // one before it: fills `allChildren` and the rest where that is the one key out of
    // order (see allChildren).
    void OneKeyOutOfOrder(const uint8_t* data, uint64_t number, const Geometry& geometry, size_t at);

    // Read as an interior page it is not typed as, it held together but for a child its
    // cells name twice.
    bool childNamedTwice = false;
    // The cells of the page as last decided, kept for its buffers.
    CellLayout layout;
};

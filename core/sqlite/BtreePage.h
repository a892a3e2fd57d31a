#pragma once
#include "core/sqlite/PageFormat.h"

#include <cstdint>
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

    // Reads page `number` from `data` (geometry.pageSize bytes). `expect` is tried first
    // when the type byte is damaged and the page would read as either kind (the kind of
    // its siblings, say).
    static BtreePage Read(const uint8_t* data, uint64_t number, const Geometry& geometry,
                          Kind expect = Kind::None);

    Kind kind = Kind::None;
    // Read as `kind` although its type byte is not that of a table page.
    bool typeDamaged = false;
    // Every cell and child checked (a page of an intact type may hold cells that are not).
    bool sound = false;
    // The cell count of the header, and whether it fits the page (a count to trust for the
    // rows of a leaf whose cells cannot all be read).
    uint32_t headerCells = 0;
    bool headerCellsFit = false;
    // The children the header gives the page as an interior page (its cells and the
    // right child), where that fits the page; -1 where it does not.
    int64_t interiorChildren = -1;
    // A leaf: its cells that read whole, in the page's order.
    std::vector<Cell> cells;
    // An interior page: its children left to right, the right child last; keys[i] is the
    // largest key children[i] may hold (one key fewer than children).
    std::vector<uint64_t> children;
    std::vector<int64_t> keys;

  private:
    bool ReadLeaf(const uint8_t* data, uint32_t header, const Geometry& geometry);
    bool ReadInterior(const uint8_t* data, uint32_t header, uint64_t number, const Geometry& geometry);
};

// Damage drawn from a fixed seed over every table shape the parsers read, each case
// judged against the intact file and against what SQLite itself still reads of the
// damaged copy: the reader the parsers use loses only what the damage took, tells it
// truly, and offers nothing the damage made up.
#include "tests/kit/DamageGenerator.h"
#include "tests/kit/DamageOracle.h"
#include "tests/kit/DamageProbe.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSeed = 0x5eed0040;
constexpr int kCasesPerPair = 2; // per shape and damage kind

// Seeds beyond the sweep's own that once broke an invariant (each found by a run over
// fresh seeds), run with the sweep so that they stay mended.
struct ExtraCase {
    kit::TableShape shape;
    kit::DamageKind kind;
    uint64_t seed;
};
constexpr ExtraCase kExtraCases[] = {
    // A child pointer of the root naming an overflow page, and a leaf below the interior
    // page it named zeroed: an old copy of that leaf's first row in the free space of the
    // leaf before it is no deleted row.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 8310000162},
    // A file cut short of its header's count, and a row's last overflow page zeroed: the
    // row's integers on that page read as the zeros SQLite itself reads there.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 3590330385},
    // A leaf of random bytes whose rows' old copies lie whole on a freed leaf: records read
    // from the zeros before those cells, or from inside them, are the same rows' bytes.
    {kit::TableShape::WhatsApp, kit::DamageKind::TwoAtOnce, 9418160},
    {kit::TableShape::WhatsApp, kit::DamageKind::PageRandom, 1946165097},
    // A leaf of random bytes whose live row's old copy the next leaf keeps in a freed block,
    // under the header of the block it was freed in: a record read from a byte past the
    // copy's start holds that row's values a column off.
    {kit::TableShape::WhatsApp, kit::DamageKind::PageRandom, 4865400681},
    // A file cut short: a row deleted from a freed leaf whose key lies among those the cut
    // took is still offered.
    {kit::TableShape::Sms, kit::DamageKind::CutAtPage, 1946157206},
    // A bit flipped in a row's own overflow page: the value read is the row's own.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 1946173218},
    // A rowid rewritten larger on a leaf before a leaf whose cell pointer was moved.
    {kit::TableShape::Calls, kit::DamageKind::TwoAtOnce, 2013267080},
    // A leaf's header garbled where the row deleted last still has its pointer and cell.
    {kit::TableShape::Calendar, kit::DamageKind::PageHeader, 2013269940},
    // A file cut short: stale copies of live rows in an interior page whose leaves the cut
    // took (notes, reminders), and a leaf of the schema's own tree never taken for a cut-off
    // leaf of the table (contacts).
    {kit::TableShape::Notes, kit::DamageKind::TwoAtOnce, 2047937625},
    {kit::TableShape::Contacts, kit::DamageKind::CutAtPage, 2065827946},
    {kit::TableShape::Reminders, kit::DamageKind::CutAtPage, 2065830950},
    // A leaf whose type byte says interior: SQLite reads the pages its cells' bytes name.
    {kit::TableShape::Sms, kit::DamageKind::TypeByte, 2047934476},
    // An interior page whose type byte says leaf, with the header's page count changed.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 2047934624},
    // A leaf of random bytes whose rows' stale copies lie in the leaf before it, their
    // cells' starts overwritten: known by the guids the message index keeps of the rows.
    {kit::TableShape::Sms, kit::DamageKind::PageRandom, 2047934506},
    // The same, the copies in freed blocks of the leaf after it.
    {kit::TableShape::Sms, kit::DamageKind::PageRandom, 2047934504},
    // The header's page size changed and the file cut short: a stale copy of a row no
    // longer read, known by its guid.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 2711000163},
    // A zeroed chat leaf whose row's freed copy in the leaf after it, its cell's start taken
    // by a freeblock header, reads from that header's size with a value in the rowid alias.
    {kit::TableShape::WeChatChat, kit::DamageKind::PageZeroed, 2047941496},
    // A stale copy of a lost leaf's row withheld by its key, and the same bytes read from
    // the offsets after its start.
    {kit::TableShape::WhatsApp, kit::DamageKind::PageRandom, 1007492969},
    // A garbled leaf whose neighbour's own deleted rows lie where rows a balance moved would:
    // nothing tells them apart, so they are offered.
    {kit::TableShape::Sms, kit::DamageKind::PageHeader, 1369899030},
    // A leaf lost (zeroed, or cut off with a child pointer moved too) whose row a balance
    // had moved off the leaf before it: that leaf's slot past its pointers names the old
    // copy, whose key its freed block's header took.
    {kit::TableShape::Calls, kit::DamageKind::TwoAtOnce, 1946158217},
    {kit::TableShape::Calls, kit::DamageKind::PageZeroed, 2482365702},
    // A leaf SQLite misreads (a cell pointer moved), and past it a rowid rewritten to
    // another row's.
    {kit::TableShape::WhatsApp, kit::DamageKind::TwoAtOnce, 2047942624},
    // A child pointer naming: a leaf of the same tree at another depth (twice: the
    // second with the schema's leaves in the keys of the part it stood for); a freed page
    // holding a stale leaf; a leaf met again in its own place; the same with a leaf's
    // type byte flipped; an overflow page of the same table; another index's overflow
    // page; an index's leaf; a freelist page; a leaf of the schema's tree. And a leaf
    // whose type byte reads as an index's, named by its own parent: it stays that child.
    // And a file cut short whose lost part the schema's leaves would fit: they are placed
    // in no table's part.
    {kit::TableShape::Sms, kit::DamageKind::ChildPointerMoved, 2047934574},
    {kit::TableShape::Sms, kit::DamageKind::ChildPointerMoved, 731775095},
    {kit::TableShape::Calls, kit::DamageKind::ChildPointerMoved, 2047935575},
    {kit::TableShape::Contacts, kit::DamageKind::ChildPointerMoved, 2047936575},
    {kit::TableShape::Contacts, kit::DamageKind::TwoAtOnce, 2047936625},
    {kit::TableShape::WeChatChat, kit::DamageKind::ChildPointerMoved, 2047941574},
    {kit::TableShape::Manifest, kit::DamageKind::ChildPointerMoved, 2047943575},
    {kit::TableShape::Manifest, kit::DamageKind::ChildPointerMoved, 2047943574},
    {kit::TableShape::Manifest, kit::DamageKind::ChildPointerMoved, 2047943576},
    {kit::TableShape::Calendar, kit::DamageKind::ChildPointerMoved, 1007489040},
    {kit::TableShape::Contacts, kit::DamageKind::TypeByte, 2047936476},
    // A file cut short whose schema's own leaves must not be placed in the table's parts.
    {kit::TableShape::WeChatChat, kit::DamageKind::CutAtPage, 1007492080},
    // A chain's next page changed to a leaf of the table, in a file whose header's page
    // count SQLite refuses: the row's rest was read from that leaf.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 2047943624},
    // Index entries of rows lost with a garbled leaf, offered as deleted rows.
    {kit::TableShape::Manifest, kit::DamageKind::PageHeader, 2047943485},
    // A key rewritten in a live cell, whose bytes then read as a record from the byte
    // before that cell: a live row offered as a deleted one.
    {kit::TableShape::Manifest, kit::DamageKind::RowidSmaller, 2047943526},
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 2047943625},
    // A live cell beginning inside the first value of a record read from before it.
    {kit::TableShape::Manifest, kit::DamageKind::CutAtPage, 2047943620},
    // A bit flipped in a message's text that rewrote its tag: the row is read as it now
    // reads, and is no row lost.
    {kit::TableShape::WhatsApp, kit::DamageKind::BitFlip, 1369907009},
    // The root of a table with a rowid whose type byte says index interior page.
    {kit::TableShape::Manifest, kit::DamageKind::TypeByte, 2047943475},
    // A bit flipped in a live record's serial types, SQLite refusing the row: the old copy
    // of it a split left in another leaf is no deleted row.
    {kit::TableShape::Manifest, kit::DamageKind::BitFlip, 3100009257},
    // A file cut short past the freelist's trunk, whose freed pages before the cut are
    // thus all known: with a child pointer naming another leaf, the leaf no longer named
    // is placed and its part's deleted rows are found (sms); a page of a live row's chain
    // whose start the cut took is no freed space (notes).
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 1989447735},
    {kit::TableShape::Notes, kit::DamageKind::CutAtPage, 1369902159},
    // The same child pointer damage, the part standing for several leaves placed before
    // the cut: the leaves of it the cut took are told lost.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 1342615351},
    // A child pointer naming the root of a table of one row the schema lists after the
    // table (its sequence table): that root is its own table's, its row none of this one's.
    {kit::TableShape::WeChatChat, kit::DamageKind::ChildPointerMoved, 1831738310},
    {kit::TableShape::Contacts, kit::DamageKind::ChildPointerMoved, 3200002110},
    // A child pointer naming the schema's root, an interior page: the rows of the schema's
    // leaves SQLite reads through it are none of the table's.
    {kit::TableShape::Calendar, kit::DamageKind::ChildPointerMoved, 700004112},
    // A first child pointer naming the sequence table's root, whose one key the child's
    // range allows: that root is still its own table's.
    {kit::TableShape::WeChatChat, kit::DamageKind::ChildPointerMoved, 700007112},
    {kit::TableShape::Bookmarks, kit::DamageKind::ChildPointerMoved, 1450047120},
    // A file refused for its page size whose record's last overflow page was overwritten
    // (its link too): read through the mended header, that page is none of the record's.
    {kit::TableShape::Calls, kit::DamageKind::TwoAtOnce, 3300001160},
    // A child pointer changed to the first page of the overflow chain of a row on the very
    // leaf it named: the leaf, no longer reached, is still found and its rows read.
    {kit::TableShape::Calendar, kit::DamageKind::ChildPointerMoved, 1831735310},
    // The header's reserved bytes changed (the root's cells then lie past the usable
    // bytes), a leaf's type byte zeroed and a chain made to name itself: the rows SQLite
    // still finds by their keys past the leaf are read.
    {kit::TableShape::Reminders, kit::DamageKind::TwoAtOnce, 1831736361},
    // A bit flipped in a record's overflow page, in a file read only through a mended
    // header (its page size, its page count): the value read is the record's own as the
    // flip left it, what SQLite reads through the same header.
    {kit::TableShape::Reminders, kit::DamageKind::TwoAtOnce, 1831736362},
    {kit::TableShape::Notes, kit::DamageKind::TwoAtOnce, 3400003161},
    // The root's header garbled, its right child pointer with it: the right child, named
    // by a cell past the root's count, is found (no row told lost), and the indexes'
    // entries are not offered as deleted rows.
    {kit::TableShape::Manifest, kit::DamageKind::PageHeader, 3100009020},
    // A bit flipped in a record's own overflow page while the root reads as a leaf: the
    // value read with that bit is the record's own, as the flip left it.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 5100009163},
    // A lost leaf whose row's old copy, its key overwritten, lies in the free space of the
    // leaf before it, followed by the old cell of another of the lost leaf's rows.
    {kit::TableShape::Calls, kit::DamageKind::PageZeroed, 1831732230},
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 3100006161},
    // A child pointer naming a freed page whose old keys the child's range allows, the leaf
    // it named before reached by no tree: that leaf is the child, the freed page's rows
    // deleted ones.
    {kit::TableShape::Bookmarks, kit::DamageKind::ChildPointerMoved, 1367279627},
    // The root's pointer to an interior page naming a freed leaf whose old keys its range
    // allows: the freed page, a level above the tree's leaves, is no live leaf and its
    // rows are found as deleted ones.
    {kit::TableShape::Sms, kit::DamageKind::ChildPointerMoved, 2181038191},
    // A rowid rewritten larger on its leaf, met before a part read from the file's pages
    // (a child pointer naming an overflow page; a leaf whose type byte says interior): the
    // rows between are still read.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 5100006162},
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 5100009169},
    // A rowid rewritten to another row's key on its leaf, past a child pointer naming an
    // overflow page the walk was started again past: both rows are listed.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 5100006163},
    // A bit flipped in the table's name in its schema row's definition (the name and table
    // name columns sound), an overflow link broken besides: the table is read under the
    // name the columns agree on.
    {kit::TableShape::WeChatChat, kit::DamageKind::TwoAtOnce, 1831738361},
    // A rowid rewritten to the key a row on an earlier leaf holds, met by the walk after
    // it stepped past a first leaf whose type byte was zeroed: another row than its key
    // finds, listed.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 2181047241},
    // The header's reserved bytes changed and a leaf's type byte made an index's: the
    // pages are read whole (they hold together so but for that leaf), and that leaf's rows
    // are no deleted ones.
    {kit::TableShape::WeChatChat, kit::DamageKind::TwoAtOnce, 2181045243},
    // The root's type byte made a leaf's and one of its child pointers changed to name
    // another child: it is still read as the interior page it is, and the deleted rows of
    // the freed pages are found.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 2181044246},
    // A lost leaf whose row's old cell lies whole on a freed page after a run of zeros,
    // which read from inside the run pass for the start of a record without a key.
    {kit::TableShape::WhatsApp, kit::DamageKind::PageZeroed, 1831739230},
    {kit::TableShape::WhatsApp, kit::DamageKind::PageRandom, 1946165097},
    {kit::TableShape::Manifest, kit::DamageKind::PageRandom, 1831740241},
    // The root's last child pointer moved to a page of zeros: a row deleted from a freed leaf
    // whose rows moved to the lost leaf, its key under its freed block's header, is followed
    // by one of that freed leaf's cells and is still found.
    {kit::TableShape::Manifest, kit::DamageKind::ChildPointerMoved, 2113938327},
    // A leaf's type byte made an interior page's and its parent's child pointer changed to
    // name another row's overflow page: the leaf, which no tree reaches, is a cut-off leaf
    // and its rows are no deleted ones.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 2100009160},
    // A rowid rewritten smaller on its leaf, the row's overflow chain broken: the row the
    // walk fails on, which no search by key reaches, is told lost.
    {kit::TableShape::WeChatChat, kit::DamageKind::TwoAtOnce, 2113936376},
    // A file cut short with its header's page count lowered between the cut and the pages
    // an index names: that index's leaf, reached no more and its long entries' overflow
    // past the end, still holds index entries, no deleted rows.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 2382373832},
    // A file cut before its last leaf: the old copy, its key overwritten, of a row a balance
    // moved on to that leaf ends at the last cell of the leaf before it (the same copy with
    // that leaf zeroed is among the sweep's own cases).
    {kit::TableShape::Contacts, kit::DamageKind::CutAtPage, 2516584551},
    // A chat leaf of random bytes whose row's old copy lies in the leaf after it, right above
    // that leaf's first cell, its cell's start taken by a freed block's header.
    {kit::TableShape::WeChatChat, kit::DamageKind::PageRandom, 2449480576},
    // A leaf's type byte made an interior page's whose cells name a leaf read before and
    // pages past the end: the rows met again there leave the walk where it was.
    {kit::TableShape::Sms, kit::DamageKind::TypeByte, 2516582411},
    // A file cut just past the interior page that is the root's right child: the rows its
    // leaves past the cut held, which the message index's entries still name, are told lost.
    {kit::TableShape::Sms, kit::DamageKind::CutAtPage, 2449473686},
    // A leaf of random bytes whose row's old cell, handed to it by the next leaf when a
    // merge rebuilt that one, lies in the next leaf's unallocated area under an old freed
    // block's header that took its key.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 2315261969},
    // A child pointer changed to name an earlier leaf, the leaf after it no b-tree page: the
    // walk meets the earlier leaf's rows again, then fails, and goes on from where it was.
    {kit::TableShape::Contacts, kit::DamageKind::TwoAtOnce, 2449475696},
    // A message leaf zeroed whose row's old cell the next leaf kept when a merge rebuilt it,
    // its key under an old freed block's header: the same bytes read from a few bytes past
    // the cell's start, as records that run on over the leaf's live cells.
    {kit::TableShape::WhatsApp, kit::DamageKind::PageZeroed, 2650808158},
    // A rowid rewritten to the key of a row under an interior page whose type byte says
    // leaf: the row of that key read from the file's pages is another row, both listed.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 2785018016},
    // A file cut through a long row's overflow pages, on the last leaf it left: the row the
    // walk stepped past is not told lost again when the leaf is read from the file's bytes.
    {kit::TableShape::Manifest, kit::DamageKind::CutAtPage, 2785027007},
    // A file cut after a leaf whose last cell a balance handed to the leaf after it, that
    // leaf and their interior page gone with the cut: the old cell under a freed block's
    // header, past the leaf's last pointer, is a row a leaf the cut took held live.
    {kit::TableShape::Sms, kit::DamageKind::CutAtPage, 3187671190},
    // A file cut between a leaf and the overflow pages of one of its rows: a row deleted
    // from that leaf, whose old copy lies on a freed leaf before the cut, is still found.
    {kit::TableShape::WeChatChat, kit::DamageKind::CutAtPage, 3321895918},
    // A leaf's first cell pointer moved into its cell, the reserved bytes changed too: the
    // search past the row that failed lands on the misread key, far below, and goes on.
    // The tree mapped whole shows the misread leaf, and a row SQLite cannot read whose key
    // the moved pointer gives too (a sound leaf holds it) is stepped past on its own.
    {kit::TableShape::WeChatChat, kit::DamageKind::TwoAtOnce, 3321895928},
    // A file cut inside its schema, past the table's own schema leaf: the leaf of a table
    // whose schema row the cut took (a value in the table's rowid column) is no leaf of it.
    {kit::TableShape::Contacts, kit::DamageKind::CutAtPage, 3858761831},
    // A leaf's first rowid made larger than every key of the leaf, that row's overflow page
    // zeroed: the leaf, read from the file's pages, still gives the rows after that cell.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 3858768840},
    // The table's root zeroed: a record read from the end of a deleted row's cell into an
    // old copy of a live row, on a leaf a merge freed, is that live row by the key of the
    // old cell it reads into.
    {kit::TableShape::Manifest, kit::DamageKind::PageZeroed, 4328530759},
    // The header's reserved bytes changed and a bit of the table's definition flipped so
    // SQLite no longer parses it: read through the mended header, its rows are told lost.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 4529848480},
    // A rowid made smaller to the key of a live row on the leaf before, the root read as a
    // leaf: the changed row, not taken with its leaf, is told lost although its key was read.
    {kit::TableShape::Contacts, kit::DamageKind::TwoAtOnce, 4529852161},
    // A rowid made smaller to the key of the row before it on its leaf, the leaf after it read
    // as an interior page: the leaf read again from its pages does not count lost the row the
    // walk handed on as a second row of that key.
    {kit::TableShape::Calendar, kit::DamageKind::TwoAtOnce, 4529864162},
    // A leaf's type byte damaged and a rowid on the leaf after it made smaller to another
    // live row's key: the walk started again past the damaged leaf lands past that row and
    // the one before it; the leaf is read from its pages and the changed row told lost.
    {kit::TableShape::Reminders, kit::DamageKind::TwoAtOnce, 4865505161},
    // A long row's overflow page overwritten (its leaf read from the pages) and a rowid made
    // smaller on the leaf after: the cells a search past the leaf passes by are still read.
    {kit::TableShape::WhatsApp, kit::DamageKind::TwoAtOnce, 5066728161},
    // The header's page size doubled and its page count halved: page 1 read at twice its
    // size still gives SQLite the schema; the size page 1 holds together at is read instead.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 5536487440},
    // A cell pointer of an interior page moved (its leaves read from the pages) and a rowid
    // on one of them made larger to a later live row's key: the walk meets the changed row
    // first, then the row of that key in its place, and hands on both, none told lost.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 5123400162},
    // The file cut after a leaf whose last row was given the key of a row on an earlier
    // leaf: the walk meets that row again where it starts again behind it, and lists it once.
    {kit::TableShape::Bookmarks, kit::DamageKind::TwoAtOnce, 5536486161},
    // A leaf's last row given a larger key no row has, and the leaf after it random bytes:
    // the search past the damage lands on that key, and the rows after the lost leaf are
    // read still.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 6100000174},
    // A row given the key of a row on a leaf whose type byte is gone: no search by the key
    // reads, and the row is another than the one read from that leaf's cells.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 6100009179},
    // The header's page count 1 and its reserved bytes changed, page 1 an interior page
    // without cells: the schema's leaf below it tells the reserved bytes, and no row of the
    // schema is taken for damaged.
    {kit::TableShape::WeChatChat, kit::DamageKind::TwoAtOnce, 6300007175},
    // A bit flipped in the link of the root's first freeblock and a child pointer of the
    // root changed to a later leaf: the root is still walked by its cell pointers, and the
    // leaf no longer named is found where it lies.
    {kit::TableShape::Contacts, kit::DamageKind::TwoAtOnce, 6140463217},
    // The first leaf's header overwritten as an interior page's that does not hold together:
    // its siblings are leaves, so it is one too, and no row on it is listed as deleted.
    {kit::TableShape::Calls, kit::DamageKind::PageHeader, 6476006396},
    // A leaf's last rowid rewritten to the key of a live row further on, and the next
    // leaf's header garbled: the row of that key, met past the damage, is listed too.
    {kit::TableShape::WhatsApp, kit::DamageKind::TwoAtOnce, 6476013536},
    // The header's page count set past any a file can hold and the root's right child pointer
    // changed to a leaf below the page it named: no cut, so no row is told lost.
    {kit::TableShape::Sms, kit::DamageKind::TwoAtOnce, 6700000177},
    // The root of random bytes and a leaf's type byte zeroed: that leaf, no tree reaching
    // it, is as live as the others, and its rows' old copies on freed leaves are held back.
    {kit::TableShape::Manifest, kit::DamageKind::TwoAtOnce, 7200009189},
    // A file cut right after a leaf whose last row a balance moved on to the leaf after it:
    // the cut took that leaf and the interior page above both, while the root bounds that
    // page's keys well past the leaf's. The row's old copy, its key lost, is a live row's;
    // a row deleted from a leaf followed by a leaf found is still offered.
    {kit::TableShape::Sms, kit::DamageKind::CutAtPage, 7600000152},
    // A row's overflow link changed to name its own leaf, whose type byte is zeroed: the
    // leaf's first bytes read as a chain's last page, and the row's text stops before it.
    {kit::TableShape::Sms, kit::DamageKind::OverflowNextBroken, 7200000124},
    // A bit flipped in one of the root's keys, which then no longer rise, and a cell pointer
    // moved on a leaf: the root is read as the interior page it is, so the leaf SQLite
    // misreads is known, its row read and the one made up from the moved pointer left out.
    {kit::TableShape::Contacts, kit::DamageKind::TwoAtOnce, 6400002177},
    // A bit flipped in a leaf's content start, which now lies inside its first cell: the
    // cells still tile the page from that cell on, and its row is read.
    {kit::TableShape::WhatsApp, kit::DamageKind::BitFlip, 6610231105},
    // A child pointer of the root changed to name a later leaf, and a rowid on a leaf past
    // it rewritten to one the lost leaf holds: the lost leaf is read from the file's pages,
    // and the row the walk meets later with that key is another row, listed too.
    {kit::TableShape::WhatsApp, kit::DamageKind::TwoAtOnce, 8390008165},
};

struct Tally {
    int cases = 0;
    int failed = 0;
    std::array<int, size_t(kit::Invariant::Count)> by{};
};

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The intact table written to `copy` and read as the parsers read it.
kit::ProbeResult probeIntact(const kit::GeneratedTable& t, const fs::path& copy) {
    fs::create_directories(copy.parent_path());
    writeFile(copy, t.bytes);
    return kit::DamageProbe::Run(copy, t.table, t.columns, t.columns[t.tagColumn], 0);
}

} // namespace

// The intact tables are what the sweep needs: more than one tree level, long rows on
// overflow pages, deleted rows; and the oracle finds nothing wrong with them.
TEST(DamageSweep, IntactTablesHoldEveryShapeOfRowAndPassTheOracle) {
    kit::ScratchFolder dir{"damagesweep"};
    for (int s = 0; s < int(kit::TableShape::Count); ++s) {
        const auto shape = kit::TableShape(s);
        SCOPED_TRACE(kit::ShapeName(shape));
        const kit::GeneratedTable& t = kit::DamageGenerator::Intact(shape, dir.path() / "intact");
        EXPECT_GE(t.levels, 2);
        EXPECT_GT(t.longRows, 0);
        EXPECT_GT(t.deleted, 10);
        EXPECT_GT(t.live, 100);
        const fs::path copy = dir.path() / "case" / "t.db";
        fs::create_directories(copy.parent_path());
        writeFile(copy, t.bytes);
        const kit::ProbeResult intact =
            kit::DamageProbe::Run(copy, t.table, t.columns, t.columns[t.tagColumn], 0);
        EXPECT_EQ(size_t(t.live), intact.live.size());
        EXPECT_FALSE(intact.carved.empty());
        const kit::DamageOracle oracle(t, intact);
        for (const kit::Breach& b : oracle.Check(kit::AppliedDamage{}, copy, intact))
            ADD_FAILURE() << kit::InvariantName(b.invariant) << ": " << b.detail;
    }
}

// A few hundred damaged copies: per damage kind, the cases run and the invariants that
// failed, printed; every failure named with its shape, seed and damage.
TEST(DamageSweep, EveryInvariantHoldsForEveryShapeAndDamage) {
    kit::ScratchFolder dir{"damagesweep"};
    std::map<int, Tally> tallies;
    std::set<std::tuple<int, int, int>> broken; // shape, damage kind, invariant
    int failures = 0;
    for (int s = 0; s < int(kit::TableShape::Count); ++s) {
        const auto shape = kit::TableShape(s);
        const kit::GeneratedTable& t = kit::DamageGenerator::Intact(shape, dir.path() / "intact");
        const std::string tag = t.columns[t.tagColumn];
        const fs::path copy = dir.path() / "case" / "t.db";
        const kit::DamageOracle oracle(t, probeIntact(t, copy));
        std::vector<std::pair<kit::DamageKind, uint64_t>> cases;
        for (int k = 0; k < int(kit::DamageKind::Count); ++k)
            for (int n = 0; n < kCasesPerPair; ++n)
                cases.emplace_back(kit::DamageKind(k),
                                   kSeed + uint64_t(s) * 1000 + uint64_t(k) * 10 + uint64_t(n));
        for (const ExtraCase& e : kExtraCases)
            if (e.shape == shape) cases.emplace_back(e.kind, e.seed);
        for (const auto& [kind, seed] : cases) {
            const int k = int(kind);
            std::string bytes = t.bytes;
            const kit::AppliedDamage d = kit::DamageGenerator::Apply(t, kind, seed, bytes);
            writeFile(copy, bytes);
            const kit::ProbeResult read =
                kit::DamageProbe::Run(copy, t.table, t.columns, tag, oracle.Budget());
            const std::vector<kit::Breach> breaches = oracle.Check(d, copy, read);
            Tally& tally = tallies[k];
            ++tally.cases;
            if (breaches.empty()) continue;
            ++tally.failed;
            std::array<bool, size_t(kit::Invariant::Count)> seen{};
            for (const kit::Breach& b : breaches) {
                if (!seen[size_t(b.invariant)]) ++tally.by[size_t(b.invariant)];
                seen[size_t(b.invariant)] = true;
                std::ostringstream what;
                what << kit::ShapeName(shape) << ", " << kit::DamageName(kind) << ", seed " << seed << " ("
                     << d.what << "): " << kit::InvariantName(b.invariant) << ": " << b.detail;
                broken.emplace(s, k, int(b.invariant));
                if (kit::NotYetHeld(shape, kind, b.invariant)) {
                    std::printf("not yet held: %s\n", what.str().c_str());
                    continue;
                }
                ADD_FAILURE() << what.str();
                ++failures;
            }
        }
    }
    std::printf("%-22s %6s %7s", "damage", "cases", "failed");
    for (int i = 0; i < int(kit::Invariant::Count); ++i)
        std::printf(" | %s", kit::InvariantName(kit::Invariant(i)));
    std::printf("\n");
    for (const auto& [k, tally] : tallies) {
        std::printf("%-22s %6d %7d", kit::DamageName(kit::DamageKind(k)), tally.cases, tally.failed);
        for (int i = 0; i < int(kit::Invariant::Count); ++i)
            std::printf(" | %*d", int(std::string(kit::InvariantName(kit::Invariant(i))).size()),
                        tally.by[size_t(i)]);
        std::printf("\n");
    }
    EXPECT_EQ(0, failures);
    for (int s = 0; s < int(kit::TableShape::Count); ++s)
        for (int k = 0; k < int(kit::DamageKind::Count); ++k)
            for (int i = 0; i < int(kit::Invariant::Count); ++i)
                if (kit::NotYetHeld(kit::TableShape(s), kit::DamageKind(k), kit::Invariant(i)) &&
                    !broken.count({s, k, i}))
                    ADD_FAILURE()
                        << kit::ShapeName(kit::TableShape(s)) << ", " << kit::DamageName(kit::DamageKind(k))
                        << ": " << kit::InvariantName(kit::Invariant(i))
                        << " now holds in every case: take it out of the list of damage not read past yet";
}

// A row whose tag a damage on its leaf rewrote (into no tag, another live row's or a
// deleted row's) is read as SQLite reads it: that row, read, and its stale copy in the
// free space of another leaf is no live row offered as deleted. The same row left out of
// the read, or read with another value besides, is lost, and the oracle says so.
TEST(DamageSweep, OracleTakesARowWhoseTagTheDamageRewroteForThatRow) {
    kit::ScratchFolder dir{"damagesweep"};
    const kit::GeneratedTable& t =
        kit::DamageGenerator::Intact(kit::TableShape::Manifest, dir.path() / "intact");
    const fs::path copy = dir.path() / "case" / "t.db";
    const kit::ProbeResult intact = probeIntact(t, copy);
    const kit::DamageOracle oracle(t, intact);
    const std::set<std::string> carved(intact.carved.begin(), intact.carved.end());
    auto pageOf = [&](size_t at) { return uint32_t(at / t.pageSize + 1); };
    // A short live row (a two-digit tag) whose stale copy the intact read carves from
    // another page.
    const kit::GeneratedRow* row = nullptr;
    for (const auto& [tag, r] : t.rows) {
        if (!r.live || r.pages.size() != 1 || tag.size() != 6 || !carved.count(tag)) continue;
        for (size_t at = t.bytes.find(tag + " row"); at != std::string::npos && !row;
             at = t.bytes.find(tag + " row", at + 1))
            if (pageOf(at) != r.leaf) row = &r;
        if (row) break;
    }
    ASSERT_NE(nullptr, row);
    const std::string& tag = row->tag;
    std::string live, deleted; // tags of the same length
    for (const auto& [other, r] : t.rows)
        if (other.size() == tag.size() && other != tag) (r.live ? live : deleted) = other;
    ASSERT_FALSE(live.empty());
    ASSERT_FALSE(deleted.empty());

    for (const std::string& to : {tag.substr(0, 2) + ";" + tag.substr(3), live, deleted}) {
        SCOPED_TRACE(tag + " -> " + to);
        std::string bytes = t.bytes;
        const size_t leaf = size_t(row->leaf - 1) * t.pageSize;
        bool changed = false;
        for (size_t at = bytes.find(tag + " row", leaf); at != std::string::npos && at < leaf + t.pageSize;
             at = bytes.find(tag + " row", at + 1)) {
            bytes.replace(at, to.size(), to);
            changed = true;
        }
        ASSERT_TRUE(changed);
        writeFile(copy, bytes);
        kit::AppliedDamage d;
        d.pages.insert(row->leaf);
        const kit::ProbeResult read =
            kit::DamageProbe::Run(copy, t.table, t.columns, t.columns[t.tagColumn], 0);
        const auto listed = std::find_if(read.live.begin(), read.live.end(), [&](const auto& l) {
            return l.back() == "i" + std::to_string(row->rowid);
        });
        ASSERT_NE(read.live.end(), listed);
        ASSERT_EQ("t" + to + " row", (*listed)[size_t(t.tagColumn)].substr(0, to.size() + 5));
        ASSERT_NE(read.carved.end(), std::find(read.carved.begin(), read.carved.end(), tag));
        for (const kit::Breach& b : oracle.Check(d, copy, read))
            ADD_FAILURE() << kit::InvariantName(b.invariant) << ": " << b.detail;

        auto invariants = [&](const kit::ProbeResult& r) {
            std::set<kit::Invariant> out;
            for (const kit::Breach& b : oracle.Check(d, copy, r))
                out.insert(b.invariant);
            return out;
        };
        // Read with another value as well: no longer that row.
        kit::ProbeResult otherValue = read;
        auto& values = otherValue.live[size_t(listed - read.live.begin())];
        const size_t other = t.tagColumn == 0 ? 1 : 0;
        values[other] += "x";
        EXPECT_TRUE(invariants(otherValue).count(kit::Invariant::LossTold));
        // Left out: lost untold, and its stale copy is a live row offered as deleted.
        kit::ProbeResult dropped = read;
        dropped.live.erase(dropped.live.begin() + (listed - read.live.begin()));
        const std::set<kit::Invariant> broken = invariants(dropped);
        EXPECT_TRUE(broken.count(kit::Invariant::LossTold));
        EXPECT_TRUE(broken.count(kit::Invariant::LiveNotDeleted));
    }
}

// A bit flipped in a live row's own overflow page, in a file whose root SQLite cannot read
// as a tree: the value read with that bit is the record's own bytes as the damage left
// them, which no reader can tell from the stored ones. One byte more changed anywhere
// else in it is no longer the record's own.
TEST(DamageSweep, OracleTakesAValueWithABitTheDamageFlippedInTheRowsOwnOverflowPage) {
    kit::ScratchFolder dir{"damagesweep"};
    const kit::GeneratedTable& t =
        kit::DamageGenerator::Intact(kit::TableShape::Manifest, dir.path() / "intact");
    const fs::path copy = dir.path() / "case" / "t.db";
    const kit::DamageOracle oracle(t, probeIntact(t, copy));
    std::set<uint32_t> named;
    for (const auto& [page, kids] : t.children)
        named.insert(kids.begin(), kids.end());
    const auto root =
        std::find_if(t.interior.begin(), t.interior.end(), [&](uint32_t p) { return !named.count(p); });
    ASSERT_NE(t.interior.end(), root);
    const auto longRow = std::find_if(t.rows.begin(), t.rows.end(), [](const auto& r) {
        return r.second.live && r.second.spans.size() > 1;
    });
    ASSERT_NE(t.rows.end(), longRow);
    const kit::GeneratedRow& row = longRow->second;
    const size_t column = size_t(t.tagColumn);
    const std::string& stored = row.values[column];

    std::string bytes = t.bytes;
    bytes[size_t(*root - 1) * t.pageSize] = char(13); // the root reads as a leaf
    const auto [start, length] = row.spans[1];
    const size_t flipped = start + length / 2;
    bytes[flipped] = char(bytes[flipped] ^ 0x04);
    writeFile(copy, bytes);
    kit::AppliedDamage d;
    d.pages = {*root, uint32_t(flipped / t.pageSize + 1)};
    ASSERT_TRUE(row.pages.count(uint32_t(flipped / t.pageSize + 1)));

    const kit::ProbeResult read = kit::DamageProbe::Run(copy, t.table, t.columns, t.columns[t.tagColumn], 0);
    const auto listed = std::find_if(read.live.begin(), read.live.end(), [&](const auto& l) {
        return l.back() == "i" + std::to_string(row.rowid);
    });
    ASSERT_NE(read.live.end(), listed);
    const std::string& got = (*listed)[column];
    ASSERT_EQ(stored.size(), got.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != stored[i]) differ.push_back(i);
    ASSERT_EQ(1u, differ.size()) << "the flipped bit lies in the tag column's value";
    ASSERT_EQ(char(stored[differ[0]] ^ 0x04), got[differ[0]]);
    for (const kit::Breach& b : oracle.Check(d, copy, read))
        ADD_FAILURE() << kit::InvariantName(b.invariant) << ": " << b.detail;

    // One byte more changed, before the flipped one or after it: a foreign value.
    for (const size_t other : {size_t(1) + differ[0] / 2, differ[0] + 1 + (got.size() - differ[0] - 1) / 2}) {
        SCOPED_TRACE(other);
        kit::ProbeResult changed = read;
        std::string& value = changed.live[size_t(listed - read.live.begin())][column];
        value[other] = char(value[other] ^ 0x20);
        std::set<kit::Invariant> broken;
        for (const kit::Breach& b : oracle.Check(d, copy, changed))
            broken.insert(b.invariant);
        EXPECT_TRUE(broken.count(kit::Invariant::NoForeignValue));
    }
}

// A live row whose last overflow page is zeroed, in a file cut short of the pages its
// header counts: SQLite refuses the file, but what it reads of the pages the file holds
// (through a header mended to count them) gives that row's columns on the zeroed page as
// zeros, an integer's included. Those are the row's own bytes as the damage left them. Any
// other value there is no longer the row's own.
TEST(DamageSweep, OracleTakesTheRowsOwnZeroedBytesInAFileCutShortOfItsHeader) {
    kit::ScratchFolder dir{"damagesweep"};
    const kit::GeneratedTable& t =
        kit::DamageGenerator::Intact(kit::TableShape::Bookmarks, dir.path() / "intact");
    const fs::path copy = dir.path() / "case" / "t.db";
    const kit::DamageOracle oracle(t, probeIntact(t, copy));
    const uint32_t kept = t.pageCount - 1;
    int tried = 0;
    for (const auto& [tag, row] : t.rows) {
        if (!row.live || row.spans.size() < 2 || *row.pages.rbegin() > kept) continue;
        const uint32_t last = uint32_t(row.spans.back().first / t.pageSize + 1);
        if (last == row.leaf || ++tried > 20) continue;
        std::string bytes = t.bytes.substr(0, size_t(kept) * t.pageSize);
        std::fill_n(bytes.begin() + std::ptrdiff_t(size_t(last - 1) * t.pageSize), t.pageSize, '\0');
        writeFile(copy, bytes);
        kit::AppliedDamage d;
        d.kind = kit::DamageKind::TwoAtOnce;
        d.pages.insert(last);
        d.keptPages = kept;
        const kit::ProbeResult read =
            kit::DamageProbe::Run(copy, t.table, t.columns, t.columns[t.tagColumn], 0);
        const auto listed = std::find_if(read.live.begin(), read.live.end(), [&](const auto& l) {
            return l.back() == "i" + std::to_string(row.rowid);
        });
        if (listed == read.live.end()) continue;
        size_t zeroed = row.values.size();
        for (size_t c = 0; c < row.values.size() && zeroed == row.values.size(); ++c)
            if ((*listed)[c] == "i0" && row.values[c] != "i0" && row.values[c][0] == 'i') zeroed = c;
        if (zeroed == row.values.size()) continue;
        SCOPED_TRACE("row " + tag + " column " + t.columns[zeroed]);
        for (const kit::Breach& b : oracle.Check(d, copy, read))
            ADD_FAILURE() << kit::InvariantName(b.invariant) << ": " << b.detail;
        kit::ProbeResult other = read;
        other.live[size_t(listed - read.live.begin())][zeroed] = "i7";
        std::set<kit::Invariant> broken;
        for (const kit::Breach& b : oracle.Check(d, copy, other))
            broken.insert(b.invariant);
        EXPECT_TRUE(broken.count(kit::Invariant::NoForeignValue));
        return;
    }
    FAIL() << "no live row with an integer on its last overflow page";
}

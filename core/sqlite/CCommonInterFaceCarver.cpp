// The deleted-record carver of CCommonInterFace: tries every byte offset of every page
// that no live cell covers as the start of a record's serial-type list, decodes what
// such a list describes and hands every candidate the parser accepts to OnCarvedRecord.
#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/CarverState.h"

#include "core/records/ScanDataType.h"
#include "core/sqlite/CarvedColumn.h"
#include "core/sqlite/IParserOwner.h"
#include "core/sqlite/LostRowCopies.h"
#include "core/sqlite/PageFormat.h"
#include "core/sqlite/PageMap.h"
#include "core/sqlite/RecordValue.h"
#include "core/sqlite/ConnectionPages.h"
#include "core/sqlite/RowSalvage.h"
#include "core/sqlite/SqliteDeleters.h"
#include "core/sqlite/TableLeafMap.h"
#include "core/util/CommonUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using F = PageFormat;

// Most overflow pages a candidate may follow. A long message (its text and its archived
// copy) easily takes more than three pages; the chain is read only for a candidate whose
// every serial type passed, so the cap only bounds the reads of a damaged chain.
constexpr int kMaxOverflowPages = 64;

} // namespace

bool CCommonInterFace::FirstColumnIsRowid() const {
    return !columns.empty() && columns[0].isIntegerPrimaryKey;
}

bool CCommonInterFace::CarveTable(const char* table) {
    if (Cancelled() || !table) return false;
    columnCount = 0;
    ClearColumns();
    pageBuffer.clear();
    currentPage = 0;
    columnKinds.clear();
    columnSizes.clear();
    acceptedKinds.clear();
    carver->filterColumns = -1;
    carver->heldValid = false;
    carver->droppedPage = 0;
    firstTypeUnderFreeblock = false;
    cutAtLiveCells = false;
    tableName = table;
    int n = LoadColumns(table);
    if (n <= 0) return false;
    columnCount = n;
    if (!PrepareTable()) {
        ClearColumns();
        columnCount = 0;
        return false;
    }
    progressDone = 0;
    progressTotal = int32_t(std::min<uint64_t>(pageCount, INT32_MAX));
    columnKinds.assign(size_t(n), 0);
    columnSizes.assign(size_t(n), 0);
    PrepareFilters();
    // Where an overflow chain can no longer go on is the page map's to say.
    if (followOverflow) Pages();
    carver->nullCandidate = CarverState::NullCandidate::Unknown;
    withheldMayBeLive = 0;
    // A table with a rowid keeps its rows on table pages (one without keeps them on index
    // pages, see HoldsIndexEntries).
    // A root whose page reads as no tree page (its header damaged) leaves that to the
    // schema.
    const int64_t root = db ? RowSalvage::RootPage(db, tableName) : 0;
    const PageMap::Kind rootKind = root > 0 && pageMap && uint64_t(root) <= pageMap->PageCount()
                                       ? pageMap->At(uint64_t(root)).kind
                                       : PageMap::Kind::IndexLeaf;
    carver->rowsOnTablePages =
        rootKind == PageMap::Kind::TableLeaf || rootKind == PageMap::Kind::TableInterior ||
        (rootKind == PageMap::Kind::Unreadable && PageMap::IsRowidTable(db, uint64_t(root)));
    LostRowCopies::Table lost;
    lost.db = db;
    lost.name = &tableName;
    lost.columns = &columns;
    lost.columnCount = columnCount;
    lost.pageMap = pageMap.get();
    lost.pageSize = pageSize;
    lost.usableSize = usableSize;
    lost.liveCells = &liveCells;
    lost.unreadRowKeys = &unreadRowKeys;
    lost.carvedAlong = &carvedAlong;
    lost.treeDamaged = treeDamaged;
    lost.readAt = [this](uint64_t offset, void* buffer, size_t length) {
        return ReadAt(offset, buffer, length);
    };
    carver->lostRows.Load(lost);
    ScanAllPages();
    return true;
}

bool CCommonInterFace::OfferCarved(CarvedRecord* record, int32_t rowid, uint64_t page, const CellRange& span,
                                   uint64_t values) {
    // A freelist trunk's first bytes are its own: the number of the next trunk, a count,
    // then that many page numbers, written over what the page held before. A record whose
    // serial types begin among them is those numbers read as a header (their zero bytes
    // read as NULLs), its values the old bytes after them: no row of the table.
    if (pageMap && page == currentPage && pageMap->KindOf(page) == PageMap::Kind::FreelistTrunk &&
        pageBuffer.size() >= 8) {
        const uint64_t listed = F::Be32(pageBuffer.data() + 4);
        const uint64_t most = pageBuffer.size() / 4 - 2;
        if (span.start < 8 + 4 * std::min(listed, most)) return false;
    }
    // A live cell that begins among the record's serial types holds all its values, and
    // one that begins inside its first value all but a piece of it: they are a live row's
    // bytes read from a wrong start (a changed key in the cell can make them read as a
    // record), no deleted row. Where the table does not ask for cut records, a record read
    // on into any live cell (not cut there, see OwnBytesEnd) holds that cell's bytes as
    // values, and is held back too.
    const uint64_t ownEnd = cutAtLiveCells ? values : UINT64_MAX;
    const std::vector<CellRange>* live = LiveCellsOf(page);
    if (live)
        for (const CellRange& r : *live)
            if (r.start > span.start && r.start <= ownEnd && r.start < span.end) return true;
    // A live cell wholly among the values of a record without a key, which run on past it:
    // a cell is written at the end of the free space it takes (a freed block, or the gap
    // below the cells), so a freed record's own bytes never go on past a cell written over
    // it, but for the few a block handed out whole leaves as a fragment. The record is
    // read from a wrong start, its values other cells' bytes.
    constexpr uint64_t kMostFragment = 3;
    if (live && rowid == 0)
        for (const CellRange& r : *live)
            if (r.start >= values && r.end + kMostFragment < span.end) return false;
    // A whole cell of the table (its payload size, key and header adding up) that begins
    // among the record's serial types: the record is that cell's start read as serial
    // types from an offset before it (a run of zeros before a cell reads as NULLs). It
    // claims no bytes, so the cell's own record is read, with its key.
    if (carver->rowsOnTablePages && page == currentPage && pageBuffer.size() == pageSize) {
        int64_t key = 0;
        uint64_t cellEnd = 0;
        const uint8_t* b = pageBuffer.data();
        const uint64_t minHeader = uint64_t(columnCount) + 1;
        for (uint64_t at = span.start; at < values && at < pageSize; ++at) {
            // One-byte payload size, key and header size (the common case) that cannot
            // start a record of the table's columns are passed over without a parse.
            if (at + 2 < pageSize && (b[at] | b[at + 1] | b[at + 2]) < 0x80 &&
                (b[at + 2] < minHeader || b[at + 2] > b[at]))
                continue;
            if (LostRowCopies::WholeCellAt(b, pageSize, at, columnCount, usableSize, key, cellEnd))
                return false;
        }
    }
    // A record that starts inside one withheld whose cell's start is known (its key read,
    // or the old freed block's header over a copy a rebuilt leaf kept, see
    // LostRowCopies::CellStartKnown) is that one's bytes read from a wrong offset; so is
    // one that shares bytes with a cell of a freed leaf withheld before the walk (see
    // WithholdStaleLeafCells), and one without a key that starts inside a copy whose cell
    // an old cell pointer names (see LostRowCopies::CellStartNamed).
    bool mayBeLive = false, startKnown = rowid != 0, startNamed = false;
    if (page == carver->withheldSpansPage) {
        for (size_t i = 0; i < carver->withheldSpans.size(); ++i) {
            const CellRange& r = carver->withheldSpans[i];
            mayBeLive = mayBeLive || (span.start >= r.start && span.start < r.end) ||
                        (i < carver->staleLeafCells && span.start < r.end && r.start < span.end);
        }
        if (rowid == 0)
            for (const CellRange& r : carver->namedCopySpans)
                mayBeLive = mayBeLive || (span.start >= r.start && span.start < r.end);
    }
    uint64_t copyEnd = span.end;
    if (!mayBeLive && !carver->lostRows.NothingLost()) {
        LostRowCopies::Found found;
        found.record = record;
        found.rowid = rowid;
        found.number = page;
        if (pageMap) {
            const PageMap::Page at = pageMap->At(page);
            found.pageOwner = at.owner;
            found.tableInterior = at.kind == PageMap::Kind::TableInterior;
            found.soundLeaf = at.kind == PageMap::Kind::TableLeaf && at.sound && page != 1;
            found.leafLow = at.low;
        }
        if (page == currentPage) {
            found.page = pageBuffer.data();
            found.pageLength = pageBuffer.size();
        }
        found.span = span;
        found.liveCells = live;
        if (page == carver->withheldSpansPage && !carver->freedLeafCells.empty())
            found.freedLeafCells = &carver->freedLeafCells;
        mayBeLive = carver->lostRows.MayBeLive(found);
        startKnown = startKnown || (mayBeLive && carver->lostRows.CellStartKnown(found));
        if (!startKnown && mayBeLive && carver->lostRows.CellStartNamed(found)) {
            startNamed = true;
            copyEnd = LostRowCopies::CopyEnd(found);
        }
    }
    if (mayBeLive) {
        if (startKnown && page == carver->withheldSpansPage) carver->withheldSpans.push_back(span);
        if (startNamed && page == carver->withheldSpansPage)
            carver->namedCopySpans.push_back({span.start, copyEnd});
        ++withheldMayBeLive;
        return true;
    }
    return OnCarvedRecord(record, rowid);
}

bool CCommonInterFace::CellBeginsInsideEnd(uint64_t end, uint64_t before) const {
    if (pageBuffer.size() < pageSize) return false;
    return LostRowCopies::CellBeginsInsideEnd(pageBuffer.data(), pageSize, columnCount, end, before);
}

void CCommonInterFace::ScanAllPages() {
    if (!owner) return;
    // Pages of the skipped tables, as one bit per page.
    carver->skipPages.assign(pageCount + 1, false);
    for (const TableEntry& t : skipTables) {
        for (uint64_t p : t.pages) {
            if (p >= 1 && p <= pageCount) carver->skipPages[p] = true;
        }
    }
    for (uint64_t page = 1; page <= pageCount; ++page) {
        if (owner->CancelFlag().load()) break;
        ReportProgress(2, false);
        if (carver->skipPages[page]) continue;
        // A page of a live record's overflow chain holds that record, no deleted one.
        if (pageMap && pageMap->KindOf(page) == PageMap::Kind::Overflow) continue;
        if (!ReadPage(page) || OrphanedChainPage(page) || HoldsIndexEntries(page)) continue;
        // The page's live ranges, looked up once for all its records.
        carver->livePage = 0;
        carver->liveOfPage = LiveCellsOf(page);
        carver->livePage = page;
        CarvePage(page, carver->liveOfPage != nullptr);
    }
    carver->livePage = 0;
}

bool CCommonInterFace::OrphanedChainPage(uint64_t page) const {
    // In a file whose trees or chains are damaged but whose freelist reads whole (up to
    // the cut of a file cut short), a page that no tree or chain reaches, the freelist
    // does not hold and that is no b-tree page can only be the rest of a live record's
    // overflow chain whose link was damaged or lies past the cut: its bytes are that
    // record's.
    return pageMap && pageMap->KindOf(page) == PageMap::Kind::Unreached &&
           (pageMap->Damaged() || pageMap->ChainsBroken()) && pageMap->FreelistCompleteBeforeCut() &&
           !F::IsTreeType(pageBuffer[F::HeaderOffset(page)]);
}

bool CCommonInterFace::HoldsIndexEntries(uint64_t page) const {
    // A page of an index's tree holds that index's entries, live in its cells and deleted
    // in its free space: each a few of a row's values and its key, which read as a record
    // of the table from the bytes of one entry into the next (a live row's values, taken
    // for a deleted row). So does a freed page whose bytes still read as an index page
    // with cells. The table's own rows lie on its own pages and on pages it freed.
    if (!carver->rowsOnTablePages || !pageMap || page > pageMap->PageCount()) return false;
    const PageMap::Kind kind = pageMap->KindOf(page);
    if (kind == PageMap::Kind::IndexLeaf || kind == PageMap::Kind::IndexInterior) return true;
    if (kind != PageMap::Kind::FreelistLeaf && kind != PageMap::Kind::Unreached) return false;
    const uint8_t type = pageBuffer[F::HeaderOffset(page)];
    if (type != F::kIndexLeaf && type != F::kIndexInterior) return false;
    // In a file cut short an entry's overflow page may lie past the end, beyond the
    // header's count too (that count may be the damage): the page is no less an index's.
    const uint64_t pastEnd = pageMap->CutShort() ? UINT32_MAX : 0;
    const BtreePage::Geometry geometry{uint32_t(pageSize), pageMap->Usable(), pageMap->PageCount(), pastEnd};
    const BtreePage::CellLayout layout = BtreePage::DecideCells(pageBuffer.data(), page, geometry, type);
    return !layout.cells.empty() && layout.moved.empty();
}

void CCommonInterFace::WithholdStaleLeafCells(uint64_t page) {
    // A freed leaf whose header and cells still read whole holds its rows where its
    // pointers say: a record read from another start that shares bytes with a cell whose
    // key lies in a damaged leaf's range (a copy of a row the damage took) is that row's
    // bytes, no deleted row. The keys a cut took are left out: they span many leaves, the
    // rows deleted from them among them. The cells are withheld before the walk meets the records that begin
    // before them.
    if (!carver->lostRows.AnyKeyMayBeLive() || !pageMap || page > pageMap->PageCount() ||
        pageBuffer.size() != pageSize || pageSize == 0)
        return;
    const PageMap::Kind kind = pageMap->KindOf(page);
    if (kind != PageMap::Kind::FreelistLeaf && kind != PageMap::Kind::Unreached) return;
    // A leaf no tree reaches whose cells were taken as live (see AddCutOffLeaves) holds
    // its rows there, and its deleted ones in its free space: none of its cells is an old
    // copy.
    if (page == carver->livePage && carver->liveOfPage) return;
    if (pageBuffer[F::HeaderOffset(page)] != F::kTableLeaf) return;
    const BtreePage::Geometry geometry{uint32_t(pageSize), pageMap->Usable(), pageMap->PageCount(), 0};
    const BtreePage::CellLayout layout =
        BtreePage::DecideCells(pageBuffer.data(), page, geometry, F::kTableLeaf);
    if (!layout.intact) return;
    const uint64_t owner = pageMap->At(page).owner;
    for (const BtreePage::Cell& cell : layout.cells) {
        carver->freedLeafCells.push_back({cell.offset, cell.end});
        if (cell.key != 0 && carver->lostRows.KeyMayBeLive(cell.key, owner, false))
            carver->withheldSpans.push_back({cell.record, uint64_t(cell.record) + cell.local});
    }
    carver->staleLeafCells = carver->withheldSpans.size();
}

bool CCommonInterFace::CarvePage(uint64_t page, bool hasLiveCells) {
    if (!owner) return false;
    // Fresh cursor for this page.
    carver->skipCursorPage = 0;
    carver->acceptedSpans.clear();
    carver->acceptedSpansPage = page;
    carver->withheldSpans.clear();
    carver->namedCopySpans.clear();
    carver->withheldSpansPage = page;
    carver->staleLeafCells = 0;
    carver->freedLeafCells.clear();
    WithholdStaleLeafCells(page);
    uint32_t offset = 0;
    if (hasLiveCells) offset = SkipLiveRange(page, 0);
    const size_t n = columnCount > 0 ? size_t(columnCount) : 0;
    if (n == 0 || pageSize == 0 || pageBuffer.size() != pageSize || columnKinds.size() < n ||
        columnSizes.size() < n || (FirstColumnIsRowid() && n == 1)) {
        // Nothing to examine; TryRecordAt gives the answer for the first offset.
        TryRecordAt(page, &offset);
        return true;
    }
    if (carver->filterColumns != columnCount) PrepareFilters();
    // With declared kinds the pair filter drops nearly every offset and the walk stops at
    // the first refused kind: the tables would cost more than they save.
    const bool useSteps = carver->pairFilter.empty();
    carver->windowValid = false;
    const size_t wanted = n - (FirstColumnIsRowid() ? 1 : 0);
    // A page of zeros (never written, or wiped) holds nothing but refused NULL records.
    if (pageBuffer[0] == 0 && ZeroRunEnd(pageBuffer.data(), 0, pageSize) == pageSize &&
        NullCandidateRefused(page))
        return true;
    if (useSteps)
        carver->steps.Build(pageBuffer.data(), size_t(pageSize), wanted, ContentBound(),
                            hasLiveCells ? &carver->skipCursorRanges : nullptr);
    const uint32_t* runs = carver->steps.Runs();
    // The same walk as TryRecordAt offset by offset, with the per-page work hoisted: the
    // next live range is known in advance, and the pair filter drops most offsets
    // before any varint is parsed.
    const uint64_t last = pageSize - n; // the last offset with room for one byte per column
    const uint8_t* data = pageBuffer.data();
    const uint64_t* pairs = carver->pairFilter.empty() ? nullptr : carver->pairFilter.data();
    uint64_t nextLive = UINT64_MAX;
    auto refreshNextLive = [&]() {
        nextLive = UINT64_MAX;
        if (!hasLiveCells) return;
        const std::vector<CellRange>& ranges = carver->skipCursorRanges;
        for (size_t i = carver->skipCursorIndex; i < ranges.size(); ++i) {
            if (ranges[i].end > offset) {
                nextLive = ranges[i].start;
                break;
            }
        }
    };
    refreshNextLive();
    // The owner's flag is asked once for where it lives, then read at every offset.
    const std::atomic<bool>& cancelled = owner->CancelFlag();
    while (!cancelled.load(std::memory_order_relaxed)) {
        if (offset > last) break;
        if (offset >= nextLive) {
            const uint32_t moved = SkipLiveRange(page, offset);
            const uint32_t was = offset;
            offset = moved;
            refreshNextLive();
            if (moved != was) continue;
            // Only ranges out of order (set by a subclass) get here: look again one further.
            if (nextLive <= offset) nextLive = uint64_t(offset) + 1;
        }
        if (data[offset] == 0 && NullCandidateRefused(page)) {
            // A run of zero bytes: every offset whose serial types all lie in the run
            // reads as the same record of NULLs, which the table refuses. Only the
            // offsets whose types reach past the run are left to examine.
            const uint64_t runEnd = ZeroRunEnd(data, offset, pageSize);
            if (runEnd - offset >= wanted) {
                offset = uint32_t(runEnd - wanted + 1);
                continue;
            }
        }
        if (firstTypeUnderFreeblock && offset >= 4) ExamineWithoutFirstType(page, offset);
        if (pairs) {
            const uint32_t key = uint32_t(data[offset]) << 8 | data[offset + 1];
            if ((pairs[key >> 6] & (1ull << (key & 63))) == 0) {
                ++offset;
                continue;
            }
        }
        if (useSteps) {
            // Most offsets fail here: an invalid serial type among the ones needed.
            if (runs[offset] >= wanted) ExamineWithSteps(page, offset);
        } else
            ExamineCandidate(page, offset);
        ++offset;
    }
    FlushHeldCandidate();
    return true;
}

int CCommonInterFace::ExamineWithSteps(uint64_t page, uint32_t start) {
    // The walk of ExamineCandidate on the step tables of the page: the same candidates
    // pass, without parsing any serial type twice.
    const size_t n = size_t(columnCount);
    const size_t startColumn = FirstColumnIsRowid() ? 1 : 0;
    const size_t wanted = n - startColumn;
    if (carver->steps.Runs()[start] < wanted) return 1; // an invalid type or the page end comes first
    if (carver->steps.Runs()[start] == SerialTypeSteps::kUnknownRun) {
        // The chain runs into bytes the tables do not cover.
        carver->windowValid = false;
        return ExamineCandidate(page, start);
    }
    if (startColumn == 1) {
        columnKinds[0] = KindNotRead;
        columnSizes[0] = 0;
    }
    const uint8_t* lens = carver->steps.Lens();
    const uint32_t* sizes = carver->steps.Sizes();
    // Content of a candidate never exceeds the page, or its overflow chain's reach.
    const uint64_t bound = ContentBound();
    if (carver->acceptAll) {
        // Every kind is accepted: only where the types end and how much content they
        // describe matter. When the candidate before started one byte earlier with a
        // one-byte type, this one drops that type and takes in the next one.
        uint64_t end;
        uint64_t total;
        if (carver->windowValid && carver->windowStart + 1 == start && lens[carver->windowStart] == 1) {
            total = carver->windowTotal - sizes[carver->windowStart] + sizes[carver->windowEnd];
            end = carver->windowEnd + lens[carver->windowEnd];
        } else {
            end = start;
            total = 0;
            for (size_t k = 0; k < wanted; ++k) {
                total += sizes[end];
                end += lens[end];
            }
        }
        carver->windowValid = true;
        carver->windowStart = start;
        carver->windowEnd = end;
        carver->windowTotal = total;
        if (ContentPastBound(end, total, bound)) return 1;
        // The kinds and sizes are copied column by column as DecodeInto reaches them.
        carver->lazyStepPos = start;
        const int result = FinishCandidate(page, start, end, total);
        carver->lazyStepPos = UINT64_MAX;
        return result;
    }
    const uint32_t* accepted = carver->columnAccept.data();
    const uint8_t* kinds = carver->steps.Kinds();
    uint64_t pos = start;
    uint64_t contentTotal = 0;
    for (size_t c = startColumn; c < n; ++c) {
        const uint32_t kind = kinds[pos];
        if ((accepted[c] & (1u << kind)) == 0) return 1;
        const uint32_t size = sizes[pos];
        contentTotal += size;
        columnKinds[c] = kind;
        columnSizes[c] = size;
        pos += lens[pos];
    }
    if (ContentPastBound(pos, contentTotal, bound)) return 1;
    return FinishCandidate(page, start, pos, contentTotal);
}

uint64_t CCommonInterFace::ZeroRunEnd(const uint8_t* data, uint64_t from, uint64_t end) {
    uint64_t at = from;
    // Byte by byte up to a word boundary, then a word at a time.
    while (at < end && (at & 7) != 0) {
        if (data[at] != 0) return at;
        ++at;
    }
    while (end - at >= 8) {
        uint64_t word;
        memcpy(&word, data + at, sizeof word);
        if (word != 0) break;
        at += 8;
    }
    while (at < end && data[at] == 0)
        ++at;
    return at;
}

bool CCommonInterFace::NullCandidateRefused(uint64_t page) {
    if (carver->nullCandidate == CarverState::NullCandidate::Unknown) {
        const size_t n = columnCount > 0 ? size_t(columnCount) : 0;
        const size_t startColumn = FirstColumnIsRowid() ? 1 : 0;
        bool refused = false;
        for (size_t c = startColumn; c < n && !refused; ++c)
            refused = c < carver->columnAccept.size() && (carver->columnAccept[c] & (1u << KindNull)) == 0;
        if (!refused && n > startColumn) {
            // Ask the table once, as the decoder would for such a candidate.
            if (startColumn == 1) {
                columnKinds[0] = KindNotRead;
                columnSizes[0] = 0;
            }
            for (size_t c = startColumn; c < n; ++c) {
                columnKinds[c] = KindNull;
                columnSizes[c] = 0;
            }
            const uint64_t savedStep = carver->lazyStepPos;
            carver->lazyStepPos = UINT64_MAX;
            static const uint8_t kNoContent = 0;
            refused = !DecodeInto(carver->scratchRecord, page, &kNoContent, 0, 0);
            carver->lazyStepPos = savedStep;
        }
        carver->nullCandidate =
            refused ? CarverState::NullCandidate::Refused : CarverState::NullCandidate::Taken;
    }
    return carver->nullCandidate == CarverState::NullCandidate::Refused;
}

uint32_t CCommonInterFace::SkipLiveRange(uint64_t page, uint32_t offset) {
    if (page != carver->skipCursorPage || carver->skipCursorPage == 0) {
        carver->skipCursorPage = page;
        carver->skipCursorIndex = 0;
        auto it = liveCells.find(page);
        if (it == liveCells.end())
            carver->skipCursorRanges.clear();
        else
            carver->skipCursorRanges = it->second;
    }
    const std::vector<CellRange>& ranges = carver->skipCursorRanges;
    size_t& i = carver->skipCursorIndex;
    // The ranges are sorted and merged; the cursor moves back only for an earlier offset.
    while (i > 0 && ranges[i - 1].end > offset)
        --i;
    while (i < ranges.size() && ranges[i].end <= offset)
        ++i;
    if (i < ranges.size() && ranges[i].start <= offset) {
        uint64_t end = ranges[i].end;
        return end > UINT32_MAX ? UINT32_MAX : uint32_t(end);
    }
    return offset;
}

int CCommonInterFace::TryRecordAt(uint64_t page, uint32_t* offset) {
    const size_t n = columnCount > 0 ? size_t(columnCount) : 0;
    if (!owner || !offset || pageSize == 0 || pageBuffer.size() != pageSize || n == 0 ||
        columnKinds.size() < n || columnSizes.size() < n)
        return -1;
    const uint32_t start = *offset;
    if (uint64_t(start) + n > pageSize) return 0;
    if (FirstColumnIsRowid() && n == 1) return 0; // nothing but the rowid: no record content to look for
    if (carver->filterColumns != columnCount) PrepareFilters();
    const int result = ExamineCandidate(page, start);
    FlushHeldCandidate();
    return result;
}

void CCommonInterFace::PrepareFilters() {
    const size_t n = columnCount > 0 ? size_t(columnCount) : 0;
    carver->filterColumns = columnCount;
    carver->nullCandidate = CarverState::NullCandidate::Unknown;
    carver->columnAccept.assign(n, ~0u);
    carver->columnSoundKinds.assign(n, ~0u);
    bool declared = false;
    for (size_t c = 0; c < n && c < acceptedKinds.size(); ++c) {
        if (acceptedKinds[c] != 0) {
            carver->columnAccept[c] = acceptedKinds[c];
            declared = true;
        }
    }
    // A candidate is sound when its values fit the schema's declared column types. The
    // parser's declared kinds are left out of it: a record the parser accepts fits them
    // anyway, and declaring them must only make the carver faster, never change what it
    // finds.
    for (size_t c = 0; c < n; ++c) {
        if (c < columns.size() && !(c == 0 && columns[c].isIntegerPrimaryKey))
            carver->columnSoundKinds[c] = declaredTypeKinds(columns[c].type);
    }
    // SQLite stores the rowid's alias column as NULL in every record (its value is the
    // cell's key): a candidate holding anything else there is bytes read from a wrong
    // offset, such as a freed cell whose first bytes a freeblock header took, read from
    // that header's size. The first column's alias is not among the types read at all.
    bool aliasRead = false;
    for (size_t c = 1; c < n && c < columns.size(); ++c)
        if (columns[c].isIntegerPrimaryKey) {
            carver->columnAccept[c] = kindBit(KindNull);
            aliasRead = true;
        }
    carver->acceptAll = !declared && !aliasRead;
    carver->pairFilter.clear();
    const size_t first = FirstColumnIsRowid() ? 1 : 0;
    if (!declared || first + 2 > n) return;
    // Which pairs of bytes can open a serial-type list: the first examined column's type
    // must be of an accepted kind, and so must the second's when the first is one byte;
    // a first type of two bytes must also leave room for its content. A longer varint is
    // left to the full test. The filter only drops candidates the full test would drop.
    const uint64_t bound = ContentBound();
    const uint32_t a0 = carver->columnAccept[first], a1 = carver->columnAccept[first + 1];
    const bool longOk1 = (a1 & ((1u << KindBlob) | (1u << KindText))) != 0;
    auto acceptedType = [](uint32_t accept, uint64_t type) {
        if (type == 10 || type == 11) return false;
        uint32_t kind = 0;
        RecordValue::SerialTypeSize(type, &kind);
        return (accept & (1u << kind)) != 0;
    };
    carver->pairFilter.assign(65536 / 64, 0);
    for (uint32_t b0 = 0; b0 < 256; ++b0) {
        for (uint32_t b1 = 0; b1 < 256; ++b1) {
            bool ok;
            if (b0 >= 0x80) {
                if (b1 >= 0x80) {
                    ok = true;
                } else {
                    const uint64_t type = uint64_t(b0 & 0x7f) << 7 | b1;
                    uint32_t kind = 0;
                    const uint64_t size = RecordValue::SerialTypeSize(type, &kind);
                    ok = acceptedType(a0, type) && size + 2 <= bound;
                }
            } else {
                ok = acceptedType(a0, b0) && (b1 >= 0x80 ? longOk1 : acceptedType(a1, b1));
            }
            if (ok) carver->pairFilter[(b0 << 8 | b1) >> 6] |= 1ull << ((b0 << 8 | b1) & 63);
        }
    }
}

int CCommonInterFace::ExamineCandidate(uint64_t page, uint32_t start) {
    // Called with start + columnCount <= pageSize and at least one column to examine.
    const size_t n = size_t(columnCount);
    const uint64_t ps = pageSize;
    const uint8_t* data = pageBuffer.data();
    const size_t startColumn = FirstColumnIsRowid() ? 1 : 0;
    if (startColumn == 1) {
        // The INTEGER PRIMARY KEY is stored as NULL; its value is the rowid.
        columnKinds[0] = KindNotRead;
        columnSizes[0] = 0;
    }
    // Content of a candidate never exceeds the page, or its overflow chain's reach.
    const uint64_t bound = ContentBound();
    const uint32_t* accepted = carver->columnAccept.data();

    uint64_t pos = start;
    uint64_t contentTotal = 0;
    for (size_t c = startColumn; c < n; ++c) {
        if (pos >= ps) return 1;
        uint32_t kind;
        uint64_t size;
        if (!RecordValue::ReadSerialType(data, pos, ps, kind, size)) return 1;
        if ((accepted[c] & (1u << kind)) == 0) return 1;
        if (size > bound) return 1;
        contentTotal += size;
        if (ContentPastBound(pos, contentTotal, bound)) return 1;
        columnKinds[c] = kind;
        columnSizes[c] = size;
    }
    return FinishCandidate(page, start, pos, contentTotal);
}

uint64_t CCommonInterFace::ContentBound() const {
    if (!followOverflow) return pageSize;
    // The local part and a full chain, and never more than the file holds.
    const uint64_t reach = pageSize * uint64_t(kMaxOverflowPages + 1);
    return std::max<uint64_t>(pageSize, std::min<uint64_t>(reach, fileSizeBytes));
}

int CCommonInterFace::ExamineWithoutFirstType(uint64_t page, uint32_t start) {
    // The freeblock header ends at start: the next freeblock's offset (0, or past this
    // one) and this one's size, which must take in the whole row.
    const size_t n = size_t(columnCount);
    if (n < 2 || FirstColumnIsRowid() || followOverflow || start < 4 || uint64_t(start) >= pageSize) return 1;
    const uint8_t* data = pageBuffer.data();
    const uint64_t block = start - 4;
    const uint64_t next = F::Be16(data + block);
    const uint64_t size = F::Be16(data + block + 2);
    const uint64_t blockEnd = block + size;
    if (size < 4 + n || blockEnd > pageSize) return 1;
    if (next != 0 && (next < blockEnd || next + 4 > pageSize)) return 1;
    const uint32_t* accepted = carver->columnAccept.data();
    if ((accepted[0] & ((1u << KindNull) | (1u << KindZero) | (1u << KindOne))) == 0) return 1;
    columnKinds[0] = KindNull;
    columnSizes[0] = 0;
    uint64_t pos = start;
    uint64_t contentTotal = 0;
    for (size_t c = 1; c < n; ++c) {
        if (pos >= blockEnd) return 1;
        uint32_t kind;
        uint64_t bytes;
        if (!RecordValue::ReadSerialType(data, pos, blockEnd, kind, bytes)) return 1;
        if ((accepted[c] & (1u << kind)) == 0) return 1;
        contentTotal += bytes;
        if (pos + contentTotal > blockEnd) return 1;
        columnKinds[c] = kind;
        columnSizes[c] = bytes;
    }
    const uint64_t savedStep = carver->lazyStepPos;
    carver->lazyStepPos = UINT64_MAX;
    const bool savedWindow = carver->windowValid;
    const int result = FinishCandidate(page, start, pos, contentTotal);
    carver->lazyStepPos = savedStep;
    carver->windowValid = savedWindow;
    return result;
}

bool CCommonInterFace::ContentPastBound(uint64_t contentStart, uint64_t contentTotal, uint64_t bound) const {
    // Without overflow pages the content must end within the page. With them only its
    // length is capped: the local part's place in the page is checked once the payload's
    // split is known (FinishCandidate), so a long record near the page's end still counts.
    return followOverflow ? contentTotal > bound : contentStart + contentTotal > bound;
}

bool CCommonInterFace::DecodeCandidate(uint64_t page, uint32_t start, uint64_t pos, uint64_t contentTotal,
                                       uint64_t& end) {
    const uint64_t ps = pageSize;
    const uint8_t* content = pageBuffer.data() + pos;
    end = pos + contentTotal;
    if (!followOverflow) {
        const uint64_t own = OwnBytesEnd(page, start, pos);
        if (own < end) end = own;
        if (InsideAcceptedCandidate(page, start, end)) return false;
        return DecodeInto(carver->scratchRecord, page, content, contentTotal, end - pos);
    }
    // The payload as SQLite stores it: header-size varint, the rowid column's NULL type,
    // the other serial types, then the content. Its local part follows the file format's
    // rule; the rest lives on overflow pages.
    const uint64_t typesBytes = (pos - start) + (FirstColumnIsRowid() ? 1 : 0);
    const uint64_t sizeVarint = typesBytes + 1 < 0x80 ? 1 : (typesBytes + 2 < 0x4000 ? 2 : 3);
    const uint64_t prefix = sizeVarint + typesBytes;
    const uint64_t payload = prefix + contentTotal;
    const uint64_t local = F::LocalPayload(payload, uint32_t(usableSize));
    uint64_t localContent = contentTotal;
    if (local >= payload) {
        if (pos + contentTotal > ps) return false;
    } else {
        if (local <= prefix) return false; // the serial types themselves would continue elsewhere
        localContent = local - prefix;
        if (pos + localContent + 4 > ps) return false;
        end = pos + localContent + 4;
    }
    // A live cell written over the record's place on the page ends the record there: what
    // lies before it is read, the rest (with the first overflow page number) is lost.
    const uint64_t liveAt = cutAtLiveCells ? LiveRangeAfter(page, start) : OwnBytesEnd(page, start, pos);
    if (liveAt < end) {
        if (liveAt <= pos) return false; // the serial types run into it
        end = liveAt;
        if (InsideAcceptedCandidate(page, start, end)) return false;
        return DecodeInto(carver->scratchRecord, page, content, contentTotal, liveAt - pos);
    }
    if (InsideAcceptedCandidate(page, start, end)) return false;
    if (local >= payload) return DecodeInto(carver->scratchRecord, page, content, contentTotal, contentTotal);
    const uint32_t first = F::Be32(content + localContent);
    const uint64_t perPage = usableSize - 4;
    const uint64_t pages = (contentTotal - localContent + perPage - 1) / perPage;
    if (pages < 1 || pages > uint64_t(kMaxOverflowPages)) return false;
    // The chain is followed while it holds; a record whose chain broke keeps what was read
    // before the break (its columns past it are not read).
    uint64_t reached = 0;
    if (!ReadOverflow(first, int(pages), content, int(localContent), &reached)) return false;
    return DecodeInto(carver->scratchRecord, page, overflowBuffer.data(), contentTotal,
                      std::min(reached, contentTotal));
}

int CCommonInterFace::FinishCandidate(uint64_t page, uint32_t start, uint64_t pos, uint64_t contentTotal) {
    // The serial types of [start, pos) are in columnKinds / columnSizes and passed every
    // test of the walk; their content, contentTotal bytes, starts at pos.
    const size_t startColumn = FirstColumnIsRowid() ? 1 : 0;
    const uint32_t headerBytes = uint32_t(pos - start);
    uint64_t end = pos + contentTotal; // end of the candidate's bytes on this page
    if (!followOverflow && !cutAtLiveCells) {
        // The record on the page, as most tables read it: decoded here, without the
        // overflow road; up to a live cell written over its values.
        end = std::min(end, OwnBytesEnd(page, start, pos));
        if (InsideAcceptedCandidate(page, start, end) ||
            !DecodeInto(carver->scratchRecord, page, pageBuffer.data() + pos, contentTotal, end - pos))
            return 1;
    } else if (!DecodeCandidate(page, start, pos, contentTotal, end)) {
        return 1;
    }

    int32_t rowid = RecoverRowid(start, headerBytes, contentTotal, int(startColumn));
    const bool sound = CandidateSound(carver->scratchRecord);
    if (carver->heldValid) {
        const bool inside = carver->heldPage == page && start >= carver->heldSpan.start &&
                            end <= carver->heldSpan.end &&
                            end - start < carver->heldSpan.end - carver->heldSpan.start;
        if (inside) {
            // A sound row inside a candidate that is not: the outer one was that row
            // read from a wrong offset. A candidate no sounder than it is its fragment.
            if (!sound) return 1;
            carver->heldValid = false;
            carver->droppedSpan = carver->heldSpan;
            carver->droppedPage = carver->heldPage;
        } else {
            FlushHeldCandidate();
        }
    }
    if (!sound) {
        // Another misaligned read of bytes already given to a sound row.
        if (carver->droppedPage == page && start >= carver->droppedSpan.start &&
            end <= carver->droppedSpan.end)
            return 1;
        carver->heldRecord = carver->scratchRecord;
        for (size_t c = 0; c < carver->heldRecord.values.size() && c < carver->heldRecord.kinds.size(); ++c) {
            // The copied text and blob slots point at the copy's own buffers.
            if (carver->heldRecord.kinds[c] == KindText)
                carver->heldRecord.values[c].text = carver->heldRecord.buffers[c].data();
            if (carver->heldRecord.kinds[c] == KindBlob)
                carver->heldRecord.values[c].blob =
                    reinterpret_cast<uint8_t*>(carver->heldRecord.buffers[c].data());
        }
        carver->heldRowid = rowid;
        carver->heldPage = page;
        carver->heldSpan = {start, end};
        carver->heldValues = pos;
        carver->heldValid = true;
        return 1;
    }
    if (OfferCarved(&carver->scratchRecord, rowid, page, {start, end}, pos)) {
        if (carver->acceptedSpansPage != page) {
            carver->acceptedSpans.clear();
            carver->acceptedSpansPage = page;
        }
        carver->acceptedSpans.push_back({start, end});
    }
    return 1;
}

bool CCommonInterFace::CandidateSound(const CarvedRecord& record) const {
    const size_t n = std::min<size_t>(record.kinds.size(), carver->columnSoundKinds.size());
    for (size_t c = 0; c < n; ++c) {
        const uint32_t kind = record.kinds[c];
        if (kind == KindNotRead) continue;
        if ((carver->columnSoundKinds[c] & (1u << kind)) == 0) return false;
        if (kind != KindText || c >= record.buffers.size()) continue;
        // The whole content: a NUL inside cut the text short.
        const std::vector<char>& b = record.buffers[c];
        const size_t size = std::min<size_t>(record.sizes[c], b.size());
        size_t from = 0;
        while (from <= size) {
            // Carriage returns are line ends of real texts.
            const void* cr = memchr(b.data() + from, '\r', size - from);
            const size_t to = cr ? size_t(static_cast<const char*>(cr) - b.data()) : size;
            if (!isReadableText(b.data() + from, to - from)) return false;
            from = to + 1;
        }
    }
    return true;
}

void CCommonInterFace::FlushHeldCandidate() {
    if (!carver->heldValid) return;
    carver->heldValid = false;
    if (Cancelled()) return;
    if (OfferCarved(&carver->heldRecord, carver->heldRowid, carver->heldPage, carver->heldSpan,
                    carver->heldValues)) {
        if (carver->acceptedSpansPage != carver->heldPage) {
            carver->acceptedSpans.clear();
            carver->acceptedSpansPage = carver->heldPage;
        }
        carver->acceptedSpans.push_back(carver->heldSpan);
    }
}

bool CCommonInterFace::InsideAcceptedCandidate(uint64_t page, uint64_t start, uint64_t end) const {
    // A candidate whose bytes lie wholly within a longer candidate already taken from
    // this page is that record read from a wrong offset (a fragment of a name, a text
    // read as a number), not a record of its own.
    if (carver->acceptedSpansPage != page) return false;
    for (const CellRange& r : carver->acceptedSpans) {
        if (start >= r.start && end <= r.end && end - start < r.end - r.start) return true;
    }
    return false;
}

const std::vector<CellRange>* CCommonInterFace::LiveCellsOf(uint64_t page) const {
    if (page != 0 && page == carver->livePage) return carver->liveOfPage;
    const auto it = liveCells.find(page);
    return it == liveCells.end() ? nullptr : &it->second;
}

uint64_t CCommonInterFace::OwnBytesEnd(uint64_t page, uint32_t start, uint64_t pos) const {
    // SQLite takes a new cell from the end of a freed one: a deleted record read from its
    // serial types runs on into the live cells written there, whose bytes are live rows',
    // no value of it. What lies before the first of them is read, the rest is cut.
    const uint64_t liveAt = LiveRangeAfter(page, start);
    if (liveAt >= pageSize || liveAt <= pos) return pageSize;
    if (!cutAtLiveCells) {
        // The first value's size: from the page's step tables while the walk holds them
        // there (see DecodeInto), otherwise as the walk recorded it.
        const size_t first = FirstColumnIsRowid() ? 1 : 0;
        const uint64_t firstSize = carver->lazyStepPos != UINT64_MAX
                                       ? carver->steps.Sizes()[carver->lazyStepPos]
                                   : first < columnSizes.size() ? columnSizes[first]
                                                                : 0;
        if (liveAt <= pos + firstSize || !FreedCellTakenAt(page, start, liveAt)) return pageSize;
    }
    return liveAt;
}

bool CCommonInterFace::FreedCellTakenAt(uint64_t page, uint64_t start, uint64_t liveAt) const {
    if (page != currentPage || pageBuffer.size() != pageSize || pageSize < 8) return false;
    // The freed block's header took the cell's first four bytes; its payload size, key and
    // header size (at most 9, 9 and 3 bytes) and a rowid alias's type lie before `start`.
    constexpr uint64_t kMostCellPrefix = 9 + 9 + 3 + 1;
    const uint8_t* data = pageBuffer.data();
    const uint64_t header = F::HeaderOffset(page);
    if (header + 3 > pageSize) return false;
    // The chain runs up the page; a damaged one is followed while it does.
    uint64_t block = F::Be16(data + header + 1), last = 0;
    while (block > last && block + 4 <= pageSize && block < start) {
        const uint64_t size = F::Be16(data + block + 2);
        if (start >= block + 4 && start <= block + kMostCellPrefix) return block + size == liveAt;
        last = block;
        block = F::Be16(data + block);
    }
    return false;
}

uint64_t CCommonInterFace::LiveRangeAfter(uint64_t page, uint64_t offset) const {
    const std::vector<CellRange>* live = LiveCellsOf(page);
    if (!live) return pageSize;
    for (const CellRange& r : *live) {
        if (r.start > offset) return std::min<uint64_t>(r.start, pageSize);
    }
    return pageSize;
}

bool CCommonInterFace::OverflowChainPage(uint64_t page, const uint8_t head[4]) const {
    if (page < 2 || page > pageCount) return false;
    // Where a chain can no longer go on: a page of a tree, a freelist trunk (whose first
    // bytes list page numbers), a page of a live record's chain.
    if (pageMap) {
        const PageMap::Kind kind = pageMap->At(page).kind;
        if (kind == PageMap::Kind::FreelistTrunk || kind == PageMap::Kind::Overflow || PageMap::IsTree(kind))
            return false;
    }
    if (liveCells.count(page)) return false;
    // An overflow page starts with the number of the next one, whose first byte is 0 or 1
    // in a file of fewer than 2^25 pages; a b-tree page starts with its type instead.
    if (pageCount < (uint64_t(1) << 25)) {
        const uint8_t type = head[0];
        if (type == 2 || type == 5 || type == 10 || type == 13) return false;
    }
    return true;
}

bool CCommonInterFace::ReadOverflow(uint64_t firstPage, int pages, const uint8_t* local, int localLength,
                                    uint64_t* reached) {
    if (!local || !reached || pages < 1 || pages > kMaxOverflowPages || pageSize == 0 || usableSize < 480 ||
        file < 0 || localLength < 0 || uint64_t(localLength) >= pageSize)
        return false;
    const uint64_t perPage = usableSize - 4;
    const uint64_t need = uint64_t(localLength) + uint64_t(pages) * perPage;
    overflowBuffer.assign(std::max<uint64_t>(3 * pageSize, need), 0);
    memcpy(overflowBuffer.data(), local, size_t(localLength));
    uint64_t next = firstPage;
    uint64_t at = uint64_t(localLength);
    std::vector<uint64_t> seen;
    for (int i = 0; i < pages; ++i) {
        // A chain that leaves the file, loops, or runs into a page that is now something
        // else (a b-tree page, a freelist trunk whose first bytes list page numbers) is
        // broken there: what its pages held before stays, nothing after is guessed.
        if (next == 0 || next > pageCount || std::find(seen.begin(), seen.end(), next) != seen.end()) break;
        const uint64_t start = (next - 1) * pageSize;
        uint8_t link[4];
        if (!ReadAt(start, link, sizeof link) || !OverflowChainPage(next, link)) break;
        // A last page that names a next one is no last page of this chain (another chain
        // took it), and a last page of nothing but zeros holds none of its bytes: the
        // chain breaks before it.
        const uint64_t link4 = F::OverflowNext(link);
        if (i + 1 == pages && link4 != 0) break;
        if (!ReadAt(start + 4, overflowBuffer.data() + at, size_t(perPage))) {
            std::fill(overflowBuffer.begin() + std::ptrdiff_t(at), overflowBuffer.end(), uint8_t(0));
            break;
        }
        if (i + 1 == pages && link4 == 0 &&
            std::all_of(overflowBuffer.begin() + std::ptrdiff_t(at),
                        overflowBuffer.begin() + std::ptrdiff_t(at + perPage),
                        [](uint8_t b) { return b == 0; })) {
            std::fill(overflowBuffer.begin() + std::ptrdiff_t(at), overflowBuffer.end(), uint8_t(0));
            break;
        }
        seen.push_back(next);
        at += perPage;
        next = link4;
    }
    *reached = at;
    return true;
}

bool CCommonInterFace::DecodeInto(CarvedRecord& record, uint64_t page, const uint8_t* content,
                                  uint64_t contentLength, uint64_t available) {
    const size_t n = columnCount > 0 ? size_t(columnCount) : 0;
    if (n == 0 || !content || columnKinds.size() < n || columnSizes.size() < n) return false;
    record.valid = true;
    record.cut = false;
    record.page = uint32_t(page);
    record.columnCount = columnCount;
    available = std::min(available, contentLength);
    if (record.values.size() != n || record.kinds.size() != n || record.sizes.size() != n ||
        record.buffers.size() != n) {
        record.values.resize(n);
        record.kinds.resize(n);
        record.sizes.resize(n);
        record.buffers.resize(n);
    }
    uint64_t at = 0;
    // During a page scan the serial types may still sit in the page's step tables.
    uint64_t step = carver->lazyStepPos;
    const size_t firstStepColumn = FirstColumnIsRowid() ? 1 : 0;
    // The record's arrays belong to the carver: no hook can resize them.
    CarvedValue* values = record.values.data();
    uint32_t* kinds = record.kinds.data();
    uint32_t* sizes = record.sizes.data();
    std::vector<char>* buffers = record.buffers.data();
    for (size_t c = 0; c < n; ++c) {
        if (step != UINT64_MAX && c >= firstStepColumn) {
            columnKinds[c] = carver->steps.Kinds()[step];
            columnSizes[c] = carver->steps.Sizes()[step];
            step += carver->steps.Lens()[step];
        }
        const uint32_t kind = columnKinds[c];
        uint64_t size = columnSizes[c];
        if (size > contentLength - at) return false;
        const uint8_t* p = content + at;
        CarvedValue v;
        v.i64 = 0;
        std::vector<char>& buffer = buffers[c];
        buffer.clear();
        const uint64_t begin = at;
        at += size; // where the next column's bytes begin
        if (size > 0 && begin + size > available) {
            // Bytes past the break (see CarvedRecord::cut): a text or blob keeps what was
            // read of it (a text up to its last whole character), any other value is not read.
            record.cut = true;
            uint64_t have = begin < available ? available - begin : 0;
            if (kind == KindText) have = RecordValue::Utf8WholeLength(p, have);
            if (have == 0 || (kind != KindText && kind != KindBlob)) {
                kinds[c] = KindNotRead;
                sizes[c] = 0;
                values[c] = v;
                continue;
            }
            size = have;
        }
        if (!RecordValue::Decode(kind, p, size, buffer, v)) return false;
        kinds[c] = kind;
        sizes[c] = uint32_t(size);
        values[c] = v;
        if (!CheckCarvedValue(int32_t(c), kind, &values[c], uint32_t(size))) return false;
    }
    if (!record.cut) return true;
    // A cut candidate of which no content could be read is nothing to go by.
    for (size_t c = 0; c < n; ++c)
        if (sizes[c] > 0) return true;
    return false;
}

bool CCommonInterFace::CarvedValueCut(int32_t column, uint32_t size) const {
    // DecodeInto keeps the column's whole size from its serial type in columnSizes.
    return column >= 0 && size_t(column) < columnSizes.size() && size < columnSizes[size_t(column)];
}

CarvedRecord* CCommonInterFace::DecodeRecord(uint64_t page, const uint8_t* content, uint64_t contentLength,
                                             int columnsWanted) {
    if (columnCount < 1 || columnsWanted != columnCount) return nullptr;
    auto record = std::make_unique<CarvedRecord>();
    if (!DecodeInto(*record, page, content, contentLength, contentLength)) return nullptr;
    return record.release();
}

void CCommonInterFace::FreeRecord(CarvedRecord* record) {
    if (!record) return;
    record->valid = false;
    record->columnCount = 0;
    record->values.clear();
    record->kinds.clear();
    record->sizes.clear();
    record->buffers.clear();
}

int32_t CCommonInterFace::RecoverRowid(uint32_t start, uint32_t headerBytes, uint64_t contentTotal,
                                       int startColumn) const {
    // A table leaf cell is: payload length varint, rowid varint, then the record, which
    // starts with its header-size varint. Nothing before the page's first byte is read.
    if (start < 3 || pageBuffer.size() != pageSize) return 0;
    const uint8_t* data = pageBuffer.data();
    uint64_t payload = contentTotal + headerBytes;
    uint64_t header = headerBytes;
    uint32_t p = start;
    if (startColumn == 1) {
        if (data[start - 1] != 0x00) return 0;
        p = start - 1;
        header += 1;
        payload += 1;
    }
    uint32_t h = 0;
    if (header + 1 < 0x80) {
        if (p < 1 || data[p - 1] != header + 1) return 0;
        h = p - 1;
        payload += 1;
    } else {
        if (p < 2) return 0;
        uint8_t b0 = data[p - 2], b1 = data[p - 1];
        if (b0 < 0x80 || b1 >= 0x80) return 0;
        if (((uint64_t(b0 & 0x7f) << 7) | b1) != header + 2) return 0;
        h = p - 2;
        payload += 2;
    }
    // Rowid varint ending right before the header size.
    uint64_t rowid = 0;
    uint32_t r = 0;
    bool found = false;
    for (uint32_t k = std::min<uint32_t>(9, h); k >= 1; --k) {
        uint64_t v = 0;
        if (ParseVarint(data + h - k, int32_t(k), &v) == int(k)) {
            rowid = v;
            r = h - k;
            found = true;
            break;
        }
    }
    if (!found) return 0;
    // Payload-length varint ending right before the rowid. When a varint can end there it
    // must be the payload length in its one (shortest) encoding: trying the longest
    // varint first would take in the last bytes of the cell before.
    if (r > 0 && data[r - 1] < 0x80) {
        uint32_t len = 1;
        while (len < 9 && (len == 8 ? payload >= (1ull << 56) : payload >= (1ull << (7 * len))))
            ++len;
        uint64_t v = 0;
        if (r < len || ParseVarint(data + r - len, int32_t(len), &v) != int(len) || v != payload) return 0;
    }
    return int32_t(uint32_t(rowid));
}

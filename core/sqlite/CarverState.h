#pragma once
#include "core/sqlite/CCommonInterFace.h"
#include "core/sqlite/CarvedRecord.h"
#include "core/sqlite/LostRowCopies.h"
#include "core/sqlite/SerialTypeSteps.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Working state of the carver of one CCommonInterFace: what a page scan builds and
// reuses from one candidate to the next. Only the carver reads or writes it.
class CarverState {
  public:
    CarverState();
    ~CarverState();
    CarverState(const CarverState&) = delete;
    CarverState& operator=(const CarverState&) = delete;

    std::vector<bool> skipPages; // per page: set for the pages of skipTables during a page scan
    // The live ranges of the page ScanAllPages is carving (null: none), found once for
    // all its records; `livePage` 0 outside the scan.
    uint64_t livePage = 0;
    const std::vector<CellRange>* liveOfPage = nullptr;
    // Cursor of SkipLiveRange: the ranges of one page and the index of the next one.
    uint64_t skipCursorPage = 0;
    std::vector<CellRange> skipCursorRanges;
    size_t skipCursorIndex = 0;
    CarvedRecord scratchRecord; // reused for every candidate of a page scan
    // Per column the accepted kinds (every kind when none declared), and a bit per pair
    // of one-byte serial types that the first two examined columns could start with.
    std::vector<uint32_t> columnAccept;
    std::vector<uint64_t> pairFilter;
    int32_t filterColumns = -1;
    // The step tables of the page in pageBuffer, built once per page by CarvePage.
    SerialTypeSteps steps;
    // Per column the kinds a sound candidate holds there (see CandidateSound).
    std::vector<uint32_t> columnSoundKinds;
    // A candidate that passed every test but is not sound, held back while the scan is
    // inside its bytes: a sound candidate lying wholly inside it takes its place.
    bool heldValid = false;
    CarvedRecord heldRecord;
    int32_t heldRowid = 0;
    uint64_t heldPage = 0;
    CellRange heldSpan;
    uint64_t heldValues = 0; // where its values begin
    // The last held candidate that a sound row inside it replaced.
    uint64_t droppedPage = 0;
    CellRange droppedSpan;
    // Byte ranges of the candidates the subclass took from the page being carved.
    uint64_t acceptedSpansPage = 0;
    std::vector<CellRange> acceptedSpans;
    // Byte ranges of the records of the page being carved withheld as may-be-live.
    uint64_t withheldSpansPage = 0;
    std::vector<CellRange> withheldSpans;
    // Of the page being carved: the bytes of the withheld copies whose key is lost that an
    // old cell pointer names (see LostRowCopies::CellStartNamed). A record without a key
    // that starts inside one is those bytes read from a wrong offset; one whose key was
    // read is judged by its key (the copy's span, read from a start the pointer only
    // bounds, may run on over the start of the next old cell).
    std::vector<CellRange> namedCopySpans;
    // How many of withheldSpans, from the first, are cells of a freed leaf withheld before
    // the walk (any record sharing their bytes is theirs).
    size_t staleLeafCells = 0;
    // Of the page being carved, where it is a freed leaf whose cells read whole: every one
    // of its cells (a row deleted from the leaf lies among them).
    std::vector<CellRange> freedLeafCells;
    // No kinds declared: the walk only adds up sizes, sliding along from the offset before.
    bool acceptAll = true;
    bool windowValid = false;
    uint64_t windowStart = 0;
    uint64_t windowEnd = 0;
    uint64_t windowTotal = 0;
    enum class NullCandidate { Unknown, Refused, Taken };
    NullCandidate nullCandidate = NullCandidate::Unknown;
    // The live rows SQLite cannot read, whose old copies are not deleted rows.
    LostRowCopies lostRows;
    // The carved table keeps its rows on table pages: index pages hold none of them.
    bool rowsOnTablePages = false;
    // Start of the serial types DecodeInto copies from the step tables (none: UINT64_MAX).
    uint64_t lazyStepPos = UINT64_MAX;
};

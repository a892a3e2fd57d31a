#include "core/sqlite/SerialTypeSteps.h"

#include "core/sqlite/RecordValue.h"

#include <algorithm>

void SerialTypeSteps::Build(const uint8_t* page, size_t pageSize, size_t typesWanted, uint64_t bound,
                            const std::vector<CellRange>* live) {
    const size_t ps = pageSize;
    len.resize(ps);
    kind.resize(ps);
    size.resize(ps);
    run.resize(ps);
    // Only the bytes a candidate can reach: every gap between live ranges plus as many
    // bytes after it as the serial types of one candidate can span.
    // Serial types are mostly one byte long: a chain that runs past this margin (only
    // possible with many longer types) meets an unknown run and takes the plain walk.
    const size_t reach = typesWanted * 2 + 16;
    gaps.clear();
    bool sorted = true;
    if (live) {
        uint64_t at = 0;
        for (const CellRange& r : *live) {
            if (r.start < at || r.end < r.start) {
                sorted = false;
                break;
            }
            if (r.start > at) gaps.push_back({at, std::min<uint64_t>(r.start, ps)});
            at = r.end;
            if (at >= ps) break;
        }
        if (sorted && at < ps) gaps.push_back({at, ps});
    }
    if (!live || !sorted) {
        gaps.clear();
        gaps.push_back({0, ps});
    }
    size_t doneLo = ps, doneHi = ps; // the block filled last: [doneLo, doneHi)
    for (size_t g = gaps.size(); g-- > 0;) {
        const size_t lo = size_t(gaps[g].start);
        const size_t hi = size_t(std::min<uint64_t>(ps, gaps[g].end + reach));
        if (lo >= hi || lo >= doneLo) continue;
        if (hi >= doneLo) {
            Fill(page, ps, lo, doneLo, doneHi, typesWanted, bound);
        } else {
            Fill(page, ps, lo, hi, hi, typesWanted, bound);
            doneHi = hi;
        }
        doneLo = lo;
    }
}

namespace {

// The longest content of a one-byte serial type (type 127: a text of 57 bytes).
constexpr uint64_t kLongestSmallContent = 57;

// The loop of SerialTypeSteps::Fill. `kSmallFits`: the bound holds the content of every
// one-byte type, which then needs no test against it (the carver's bound is a page).
template <bool kSmallFits>
void FillSteps(const uint8_t* data, size_t ps, size_t lo, size_t hi, size_t limit, uint32_t cap,
               uint64_t bound, uint8_t* lens, uint8_t* kinds, uint32_t* sizes, uint32_t* runs) {
    constexpr uint32_t kUnknown = SerialTypeSteps::kUnknownRun;
    // Past limit lies either the page end (no more types) or bytes not filled for this
    // page (the run is unknown there, and so is every run that reaches them).
    const uint32_t beyond = limit >= ps ? 0 : kUnknown;
    auto extend = [cap](uint32_t after) {
        return after == kUnknown ? kUnknown : after < cap ? after + 1 : cap;
    };
    // From the end backwards, so that the run after a serial type is known; the run of
    // the byte after is kept at hand for the common one-byte type.
    uint32_t runAfter = hi < limit ? runs[hi] : beyond;
    for (size_t p = hi; p-- > lo;) {
        const uint32_t b = data[p];
        uint32_t r = 0;
        if (b < 0x80) {
            // A one-byte type straight from the table, without a varint read.
            const uint32_t k = RecordValue::SmallKind(b);
            const uint32_t bytes = RecordValue::SmallSize(b);
            if (k != RecordValue::kReservedKind && (kSmallFits || bytes <= bound)) {
                lens[p] = 1;
                kinds[p] = uint8_t(k);
                sizes[p] = bytes;
                r = extend(runAfter);
            } else {
                lens[p] = 0;
                kinds[p] = 0;
                sizes[p] = 0;
            }
        } else {
            uint64_t next = p;
            uint64_t bytes = 0;
            uint32_t k = 0;
            if (RecordValue::ReadSerialType(data, next, ps, k, bytes) && bytes <= bound) {
                lens[p] = uint8_t(next - p);
                kinds[p] = uint8_t(k);
                sizes[p] = uint32_t(bytes); // bytes <= bound <= 65 x 65536
                r = extend(next < limit ? runs[next] : beyond);
            } else {
                lens[p] = 0;
                kinds[p] = 0;
                sizes[p] = 0;
            }
        }
        runs[p] = r;
        runAfter = r;
    }
}

} // namespace

void SerialTypeSteps::Fill(const uint8_t* data, size_t ps, size_t lo, size_t hi, size_t limit,
                           size_t typesWanted, uint64_t bound) {
    // Positions from limit on count as holding no serial type; a candidate's chain never
    // gets that far before it has all the types it needs.
    const uint32_t cap = uint32_t(std::min<size_t>(typesWanted, kUnknownRun - 1));
    if (bound >= kLongestSmallContent)
        FillSteps<true>(data, ps, lo, hi, limit, cap, bound, len.data(), kind.data(), size.data(),
                        run.data());
    else
        FillSteps<false>(data, ps, lo, hi, limit, cap, bound, len.data(), kind.data(), size.data(),
                         run.data());
}

#pragma once
#include "core/sqlite/CCommonInterFace.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The carver's step tables of one page: per byte, read as the start of a serial type,
// its length in bytes (0 when no valid serial type starts there: reserved, cut off by
// the page end, or content larger than a candidate may hold), kind and content size, and
// how many valid serial types follow one another from there (at most the number a
// candidate needs). Built once per page; the walk then reads a candidate's types from
// them without parsing any serial type twice.
class SerialTypeSteps {
  public:
    // The run of a byte whose chain of types reaches bytes not filled for the page.
    static constexpr uint32_t kUnknownRun = 0xffffffffu;

    // Fills the tables for the `pageSize` bytes of `page`, for candidates of
    // `typesWanted` serial types whose content is at most `bound` bytes. Only the bytes a
    // candidate can reach are filled: the gaps between the page's `live` ranges (sorted
    // and merged; none, or ranges out of order: the whole page) and a margin after each.
    void Build(const uint8_t* page, size_t pageSize, size_t typesWanted, uint64_t bound,
               const std::vector<CellRange>* live);

    const uint8_t* Lens() const { return len.data(); }
    const uint8_t* Kinds() const { return kind.data(); }
    const uint32_t* Sizes() const { return size.data(); }
    const uint32_t* Runs() const { return run.data(); }

  private:
    // Fills [lo, hi); bytes from `limit` on count as filled when `limit` is the page end,
    // as unknown otherwise.
    void Fill(const uint8_t* page, size_t pageSize, size_t lo, size_t hi, size_t limit, size_t typesWanted,
              uint64_t bound);

    std::vector<uint8_t> len;
    std::vector<uint8_t> kind;
    std::vector<uint32_t> size;
    std::vector<uint32_t> run;
    std::vector<CellRange> gaps;
};

#pragma once
#include "tests/kit/DamageGenerator.h"
#include "tests/kit/DamageProbe.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kit {

// The invariants every damaged table must keep, as one enum for counting.
enum class Invariant {
    Work,           // no runaway work: the live read stays within a budget linear in the pages
    ReadableListed, // every intact row SQLite still reads is listed live with its values
    NothingMisread, // nothing is offered as a row that is no live row of the intact file
    LiveNotDeleted, // no live row of the intact file is listed as deleted
    DeletedFound,   // every deleted row whose bytes the damage left is still found
    LossTold,       // the lost count told: >= the rows lost, <= the rows on damaged pages
    NoForeignValue, // no value from bytes that are not the row's own
    Count
};

const char* InvariantName(Invariant invariant);

// The damage the readers do not read past yet: whether cases of this kind in a table of
// this shape may still break this invariant. The sweep and the fuzz target print such
// breaches and fail on every other; the sweep also fails on an entry listed here that no
// case breaks any more, so that the list only shrinks.
bool NotYetHeld(TableShape shape, DamageKind kind, Invariant invariant);

struct Breach {
    Invariant invariant;
    std::string detail;
};

// Judges what the reader made of a damaged copy of a generated table against the intact
// file and what SQLite itself still reads of the copy.
class DamageOracle {
  public:
    // `intact`: the probe's result on the intact file (its carved rows are the deleted
    // rows the carver can find at all).
    DamageOracle(const GeneratedTable& table, const ProbeResult& intact);

    // The work budget of a live read of this table, for DamageProbe::Run.
    uint64_t Budget() const { return budget; }

    std::vector<Breach> Check(const AppliedDamage& damage, const std::filesystem::path& damaged,
                              const ProbeResult& read) const;

  private:
    // Whether a live row of the intact file lies on a damaged page, or under one.
    bool OnDamagedPage(const GeneratedRow& row, const AppliedDamage& damage) const;

    const GeneratedTable& table;
    std::set<std::string> intactCarved;
    std::map<uint32_t, uint32_t> parent; // page -> the interior page that names it
    // Per leaf, the keys between its neighbours' live rows (exclusive): a deleted row
    // whose key lies there may be a live row of that leaf, for a reader whose leaf is
    // damaged.
    struct KeyRange {
        uint32_t leaf;
        int64_t above, below;
    };
    std::vector<KeyRange> ranges;
    uint64_t budget = 0;
};

} // namespace kit

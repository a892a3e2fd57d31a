// Damage drawn from a fixed seed over every table shape the parsers read, each case
// judged against the intact file and against what SQLite itself still reads of the
// damaged copy: the reader the parsers use loses only what the damage took, tells it
// truly, and offers nothing the damage made up.
#include "tests/kit/DamageGenerator.h"
#include "tests/kit/DamageOracle.h"
#include "tests/kit/DamageProbe.h"
#include "tests/kit/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSeed = 0x5eed0040;
constexpr int kCasesPerPair = 2; // per shape and damage kind

// Seeds beyond the sweep's own whose damage the readers once got wrong, run with it.
struct ExtraCase {
    kit::TableShape shape;
    kit::DamageKind kind;
    uint64_t seed;
};
const ExtraCase kExtraCases[] = {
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
    int failures = 0;
    for (int s = 0; s < int(kit::TableShape::Count); ++s) {
        const auto shape = kit::TableShape(s);
        const kit::GeneratedTable& t = kit::DamageGenerator::Intact(shape, dir.path() / "intact");
        const std::string tag = t.columns[t.tagColumn];
        const fs::path copy = dir.path() / "case" / "t.db";
        fs::create_directories(copy.parent_path());
        writeFile(copy, t.bytes);
        const kit::ProbeResult intact = kit::DamageProbe::Run(copy, t.table, t.columns, tag, 0);
        const kit::DamageOracle oracle(t, intact);
        auto runCase = [&](kit::DamageKind kind, uint64_t seed) {
            std::string bytes = t.bytes;
            const kit::AppliedDamage d = kit::DamageGenerator::Apply(t, kind, seed, bytes);
            writeFile(copy, bytes);
            const kit::ProbeResult read =
                kit::DamageProbe::Run(copy, t.table, t.columns, tag, oracle.Budget());
            const std::vector<kit::Breach> breaches = oracle.Check(d, copy, read);
            Tally& tally = tallies[int(kind)];
            ++tally.cases;
            if (breaches.empty()) return;
            ++tally.failed;
            std::array<bool, size_t(kit::Invariant::Count)> seen{};
            for (const kit::Breach& b : breaches) {
                if (!seen[size_t(b.invariant)]) ++tally.by[size_t(b.invariant)];
                seen[size_t(b.invariant)] = true;
                std::ostringstream what;
                what << kit::ShapeName(shape) << ", " << kit::DamageName(kind) << ", seed " << seed << " ("
                     << d.what << "): " << kit::InvariantName(b.invariant) << ": " << b.detail;
                if (kit::NotYetHeld(kind, b.invariant)) {
                    std::printf("not yet held: %s\n", what.str().c_str());
                    continue;
                }
                ADD_FAILURE() << what.str();
                ++failures;
            }
        };
        for (int k = 0; k < int(kit::DamageKind::Count); ++k)
            for (int n = 0; n < kCasesPerPair; ++n)
                runCase(kit::DamageKind(k), kSeed + uint64_t(s) * 1000 + uint64_t(k) * 10 + uint64_t(n));
        for (const ExtraCase& extra : kExtraCases)
            if (extra.shape == shape) runCase(extra.kind, extra.seed);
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
    for (int k = 0; k < int(kit::DamageKind::Count); ++k)
        for (int i = 0; i < int(kit::Invariant::Count); ++i)
            if (kit::NotYetHeld(kit::DamageKind(k), kit::Invariant(i)) && tallies[k].by[size_t(i)] == 0)
                ADD_FAILURE()
                    << kit::DamageName(kit::DamageKind(k)) << ": " << kit::InvariantName(kit::Invariant(i))
                    << " now holds in every case: take it out of the list of damage not read past yet";
}

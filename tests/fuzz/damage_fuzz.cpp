// Fuzz target of the reads past damage: each input picks a table shape the parsers read
// (the generated tables of the test kit, built once), a damage family and the seed that
// draws the damage; the reader the parsers use reads the damaged copy, and every
// invariant the damage sweep checks must hold. A breach is printed and aborts.
//
// Input: byte 0 the shape, byte 1 the damage kind (each modulo their number), then up to
// 8 bytes of seed (little-endian).
#include "tests/fuzz/FuzzBackup.h"
#include "tests/kit/DamageGenerator.h"
#include "tests/kit/DamageOracle.h"
#include "tests/kit/DamageProbe.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

struct Shape {
    const kit::GeneratedTable* table = nullptr;
    std::unique_ptr<kit::DamageOracle> oracle;
};

Shape& shapeOf(kit::TableShape shape) {
    static std::map<kit::TableShape, Shape> shapes;
    Shape& s = shapes[shape];
    if (!s.table) {
        FuzzBackup& backup = FuzzBackup::Instance();
        s.table = &kit::DamageGenerator::Intact(shape, backup.Root() + "intact");
        const kit::GeneratedTable& t = *s.table;
        if (!backup.Write(reinterpret_cast<const uint8_t*>(t.bytes.data()), t.bytes.size())) std::abort();
        const kit::ProbeResult intact = kit::DamageProbe::Run(backup.Root() + FuzzBackup::kStored, t.table,
                                                              t.columns, t.columns[size_t(t.tagColumn)], 0);
        s.oracle = std::make_unique<kit::DamageOracle>(t, intact);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 10) return 0;
    const auto shape = kit::TableShape(data[0] % uint8_t(kit::TableShape::Count));
    const auto kind = kit::DamageKind(data[1] % uint8_t(kit::DamageKind::Count));
    uint64_t seed = 0;
    for (size_t i = 2; i < size; ++i)
        seed |= uint64_t(data[i]) << (8 * (i - 2));
    Shape& s = shapeOf(shape);
    const kit::GeneratedTable& t = *s.table;
    std::string bytes = t.bytes;
    const kit::AppliedDamage d = kit::DamageGenerator::Apply(t, kind, seed, bytes);
    FuzzBackup& backup = FuzzBackup::Instance();
    if (!backup.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return 0;
    backup.ClearOutput();
    const std::string path = backup.Root() + FuzzBackup::kStored;
    const kit::ProbeResult read =
        kit::DamageProbe::Run(path, t.table, t.columns, t.columns[size_t(t.tagColumn)], s.oracle->Budget());
    const std::vector<kit::Breach> breaches = s.oracle->Check(d, path, read);
    bool breached = false;
    for (const kit::Breach& b : breaches) {
        const bool known = kit::NotYetHeld(shape, kind, b.invariant);
        breached = breached || !known;
        std::fprintf(stderr, "%s%s, %s, seed %llu (%s): %s: %s\n", known ? "not yet held: " : "",
                     kit::ShapeName(shape), kit::DamageName(kind), static_cast<unsigned long long>(seed),
                     d.what.c_str(), kit::InvariantName(b.invariant), b.detail.c_str());
    }
    if (breached) std::abort();
    return 0;
}

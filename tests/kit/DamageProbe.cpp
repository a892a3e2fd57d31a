/*
 * Runs the reader on one file and records what it yields: the live rows it reads through SQLite
 * under a step budget, then the tags of the records its carver recovers. Run builds a scan manager
 * over the file's folder, opens a probe and reads the live rows while a progress handler counts
 * steps. It then builds the live cell map and carves the table. PrepareTable, CheckCarvedValue and
 * OnCarvedRecord steer the carving and collect its tags, and the manager's losses are copied into
 * the result last.
 */
#include "tests/kit/DamageProbe.h"

#include "core/sqlite/CarvedColumn.h"
#include "core/sqlite/CarvedRecord.h"
#include "scan/engine/CScanManager.h"
#include "tests/kit/DamageGenerator.h"

#include <sqlite3.h>

#include <system_error>

namespace kit {

DamageProbe::DamageProbe(CScanManager* owner, std::string table, std::string tagColumn)
    : CCommonInterFace(owner, 0x8), manager(owner), table(std::move(table)), tagName(std::move(tagColumn)) {}

// Run installs this handler every 1000 SQLite steps, so steps counts thousands. A budget of 0 sets
// no limit; once past it, the read is marked over budget, the manager is stopped and the nonzero
// return interrupts the statement.
int DamageProbe::CountStep(void* self) {
    auto* probe = static_cast<DamageProbe*>(self);
    ++probe->result.steps;
    if (probe->budget && probe->result.steps > probe->budget) {
        probe->result.overBudget = true;
        probe->manager->Stop(false);
        return 1;
    }
    return 0;
}

ProbeResult DamageProbe::Run(const std::filesystem::path& file, const std::string& table,
                             const std::vector<std::string>& columns, const std::string& tagColumn,
                             uint64_t budget) {
    // The output folder sits beside the file; an error creating it is ignored.
    const std::filesystem::path out = file.parent_path() / "out";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const std::string outDir = out.string() + "/", inDir = file.parent_path().string() + "/";
    CScanManager manager(0x8, outDir.c_str(), inDir.c_str(), 14, nullptr, nullptr);
    ProbeResult r;
    {
        // The probe lives in this block so that it is closed and destroyed before the manager's
        // losses are read.
        DamageProbe probe(&manager, table, tagColumn);
        probe.budget = budget;
        probe.result.opened = probe.Open(file.c_str(), true);
        if (probe.result.opened) {
            std::string list;
            for (const std::string& c : columns)
                list += (list.empty() ? "\"" : ",\"") + c + "\"";
            sqlite3_progress_handler(probe.Db(), 1000, &DamageProbe::CountStep, &probe);
            probe.ReadRows(LiveQuery(table, list), [&](sqlite3_stmt* st) {
                std::vector<std::string> row;
                // Columns 0 through columns.size() give one more value than the listed columns,
                // and the oracle reads that extra value as the rowid.
                for (int c = 0; c <= int(columns.size()); ++c)
                    row.push_back(EncodeColumn(st, c));
                probe.result.live.push_back(std::move(row));
            });
            // The handler is removed so that building the cell map and carving count against no
            // budget.
            sqlite3_progress_handler(probe.Db(), 0, nullptr, nullptr);
            probe.BuildLiveCellMap();
            probe.CarveTable(table.c_str());
        }
        probe.Close();
        r = std::move(probe.result);
    }
    r.losses = manager.losses;
    return r;
}

bool DamageProbe::PrepareTable() {
    if (tableName != table) return false;
    tagIndex = GetColumnIndex(tagName.c_str());
    // Each column holds what its declared type holds; the tag column text.
    acceptedKinds.assign(columns.size(), 0);
    for (size_t c = 0; c < columns.size(); ++c)
        if (!columns[c].isIntegerPrimaryKey) acceptedKinds[c] = declaredTypeKinds(columns[c].type);
    if (tagIndex >= 0 && size_t(tagIndex) < acceptedKinds.size())
        acceptedKinds[size_t(tagIndex)] = kindBit(KindText);
    // Without the tag column, returning false skips the table.
    return tagIndex >= 0;
}

bool DamageProbe::CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) {
    (void)value;
    (void)size;
    // A carved value in the tag column is kept only when it is text.
    return column != tagIndex || kind == KindText;
}

bool DamageProbe::OnCarvedRecord(CarvedRecord* record, int32_t rowid) {
    (void)rowid;
    // Only the first column holding a tag counts, so each record adds at most one tag; returning
    // true keeps carving.
    for (int c = 0; c < record->columnCount; ++c) {
        const std::string tag = DamageGenerator::TagIn(record->Text(c));
        if (!tag.empty()) {
            result.carved.push_back(tag);
            break;
        }
    }
    return true;
}

} // namespace kit

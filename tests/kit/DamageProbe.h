#pragma once
#include "core/records/ScanLoss.h"
#include "core/sqlite/CCommonInterFace.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CScanManager;

namespace kit {

// What the reader the parsers use made of one table of a database file.
struct ProbeResult {
    bool opened = false;
    // The rows the live read handed on: the columns asked for (encoded as EncodeColumn
    // does), then the row's key.
    std::vector<std::vector<std::string>> live;
    // What the read told the owner (rows lost, rows read past damage, a file refused).
    std::vector<ScanLoss> losses;
    // The tags of the records the carver handed on as deleted rows (one per record that
    // holds one).
    std::vector<std::string> carved;
    // SQLite's work in the live read, in thousands of virtual-machine steps.
    uint64_t steps = 0;
    bool overBudget = false;
};

// A parser of one table for the damage tests: reads the table's live rows through the
// parsers' live-row loop (with its loss count), then carves it as the parsers do, each
// record's tag column asked to hold text.
class DamageProbe : public CCommonInterFace {
  public:
    // Reads `table` of `file` (the only file of its folder that matters; the scan's
    // output goes below it). `budget`: thousands of SQLite steps the live read may
    // take before it is stopped (0: no limit): the statement at work is interrupted and
    // the scan stopped, so that a read that would go on without end ends too.
    static ProbeResult Run(const std::filesystem::path& file, const std::string& table,
                           const std::vector<std::string>& columns, const std::string& tagColumn,
                           uint64_t budget);

    bool PrepareTable() override;
    bool OnCarvedRecord(CarvedRecord* record, int32_t rowid) override;
    bool CheckCarvedValue(int32_t column, uint32_t kind, CarvedValue* value, uint32_t size) override;

  private:
    DamageProbe(CScanManager* owner, std::string table, std::string tagColumn);
    static int CountStep(void* self);

    CScanManager* manager;
    std::string table;
    std::string tagName;
    int tagIndex = -1;
    ProbeResult result;
    uint64_t budget = 0;
};

} // namespace kit

// The plain read that the live-row reader replaced, for scan_bench_plain: every live-row
// query is one statement stepped until its first failure, with no key walk and no
// bookkeeping. Linked ahead of the project's libraries, these definitions stand in for
// the reader's own, so that the two whole scans differ in the reader alone.
#include "core/sqlite/LiveRowReader.h"
#include "core/sqlite/RowSalvage.h"
#include "core/sqlite/SqliteDeleters.h"

#include <utility>

LiveRowReader::LiveRowReader(sqlite3* db, LiveQuery q, TableKeyNames*, const PageMap*, uint32_t)
    : db(db), query(std::move(q)), keyNames(nullptr), fileMap(nullptr) {
    SqlText quoted(sqlite3_mprintf("%Q", query.table.c_str()));
    if (quoted) from = quoted.get();
}

LiveRowReader::~LiveRowReader() = default;

LiveRowReader::Outcome LiveRowReader::Read(const std::function<bool()>& stopFn,
                                           const std::function<void(sqlite3_stmt*)>& onRowFn, int64_t) {
    Outcome out;
    if (!db || from.empty() || query.columns.empty()) return out;
    // The reader's rows carry one column more (the key): the callers read the columns
    // they asked for alone.
    std::string sql = "select " + query.columns + ",NULL from " + from;
    if (!query.where.empty()) sql += " where (" + query.where + ")";
    if (!query.orderBy.empty()) sql += " order by " + query.orderBy;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return out;
    }
    Statement st(raw);
    out.prepared = true;
    while (!stopFn() && sqlite3_step(st.get()) == SQLITE_ROW) {
        onRowFn(st.get());
        ++out.rows;
    }
    return out;
}

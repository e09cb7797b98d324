// TZEMAOTable: the scan of one table reference, a leaf of every operator tree. It is never
// materialised: its result is the table component it owns, filtered by the scan's WHERE
// condition, read through the ORDER BY index and projected on the select list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao.h"

namespace orlo::engine {

class TZEMDatabase;

class TZEMAOTable final : public TZEMAO {
  public:
    // Takes the table component over and opens it (10303 when that fails).
    TZEMAOTable(const std::string& tableName, std::unique_ptr<TZEMTable> table,
                TZEMDatabase* database, const std::string& alias);

    void Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) override;
    void ResolveSelectList(std::vector<TZEMSelectListItem>& items, std::int32_t highestIndex,
                           bool distinct) override;
    // Hands the ORDER BY lists to a projection above when no index serves them yet.
    bool TakeOrderBy(std::vector<std::string>& fieldNames, std::vector<std::string>& directions,
                     std::vector<std::string>& cases);

    TZEMDatabase* Database = nullptr;
};

}  // namespace orlo::engine

// The items query of one open bill (qbill): "select ITEM, ITEMTYPE, NUMBER, PRICE from
// BILLITEM where BILLNO=:BILLNO" on the data module's database, with persistent fields
// and the calculated TOTAL, NUMBER x PRICE rounded to money, behind the
// data source that the bill window's grid follows. Running it again keeps the current
// record on the item it was on, else at the same row (the last when fewer remain).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/bills/bill_item_row.h"
#include "engine/components/framework/data_source.h"
#include "engine/components/query.h"

namespace orlo::console {

class BillItemsQuery {
  public:
    BillItemsQuery();
    BillItemsQuery(const BillItemsQuery&) = delete;
    BillItemsQuery& operator=(const BillItemsQuery&) = delete;

    engine::TZEMQuery& query() { return query_; }
    engine::TDataSource& source() { return source_; }

    // Runs the query for the bill again and returns its rows in the query's order.
    std::vector<BillItemRow> Run(std::int32_t bill_number);
    // The item of the current record; none while the query is closed or empty.
    std::optional<BillItemRow> CurrentItem();
    // Makes the record of the item current; false when the query holds none.
    bool SelectItem(const std::string& item);

  private:
    BillItemRow RowOfRecord();

    engine::TZEMQuery query_;
    engine::TDataSource source_;
    engine::TField *item_, *itemtype_, *number_, *price_, *total_;
};

}  // namespace orlo::console

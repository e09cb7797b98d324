/*
 * Reads one bill's items through a query with fixed fields, returns them as plain rows and leaves
 * the same query open for the grid behind the data source. The constructor sets up the statement
 * and the fields once; Run closes, binds and reopens the query and puts the cursor back near where
 * it was.
 */
#include "console/bills/bill_items_query.h"

#include <algorithm>

#include "console/data/data_module.h"
#include "console/data/sql_value.h"
#include "engine/components/framework/field.h"

namespace orlo::console {
namespace {

engine::TField* AddField(engine::TZEMQuery& query, const char* name, engine::TFieldType type,
                         std::int32_t size = 0, engine::TFieldKind kind = engine::fkData) {
    auto* field = new engine::TField(&query, type, size, kind);
    field->FieldName = name;
    field->SetDataSet(&query);
    return field;
}

}  // namespace

BillItemsQuery::BillItemsQuery() {
    query_.SetDatabaseName(std::string(Tdata::kDatabaseName));
    query_.SetSQL("select ITEM, ITEMTYPE, NUMBER, PRICE\r\nfrom BILLITEM\r\nwhere BILLNO=:BILLNO");
    item_ = AddField(query_, "ITEM", engine::ftString, static_cast<std::int32_t>(kItemNameLength));
    itemtype_ = AddField(query_, "ITEMTYPE", engine::ftInteger);
    number_ = AddField(query_, "NUMBER", engine::ftInteger);
    price_ = AddField(query_, "PRICE", engine::ftFloat);
    total_ = AddField(query_, "TOTAL", engine::ftFloat, 0, engine::fkCalculated);
    // Worked out in Money, as the bill's own total is, so the grid and the total agree: a PRICE of
    // 1.50 and a NUMBER of 3 give 4.50.
    query_.OnCalcFields = [this](engine::TDataSet&) {
        const common::Money total =
            common::Money::FromDouble(price_->GetAsFloat()) * number_->GetAsInteger();
        total_->SetAsFloat(total.ToDouble());
    };
    source_.SetDataSet(&query_);
}

BillItemRow BillItemsQuery::RowOfRecord() {
    return {item_->GetAsString(), itemtype_->GetAsInteger(), number_->GetAsInteger(),
            common::Money::FromDouble(price_->GetAsFloat())};
}

std::vector<BillItemRow> BillItemsQuery::Run(std::int32_t bill_number) {
    // Item and row are taken before Close, which ends the record they are read from.
    const std::optional<BillItemRow> kept = CurrentItem();
    const std::int64_t kept_row = kept ? query_.RecNo() : 1;
    std::vector<BillItemRow> rows;
    // The walk and the return to the kept item reach the grid as one change at the end.
    query_.DisableControls();
    try {
        query_.Close();
        BindParams(query_, {{"BILLNO", SqlInt(bill_number)}});
        query_.Open();
        for (query_.First(); !query_.Eof(); query_.Next()) rows.push_back(RowOfRecord());
        query_.First();
        // The same item is tried first, then the same row. On row 5 of 5 with that item gone,
        // min(5, 4) gives row 4, reached by moving 3 from the first. With no rows the minimum is 0
        // and nothing moves.
        if (!kept || !SelectItem(kept->item)) {
            const std::int64_t row = std::min<std::int64_t>(std::max<std::int64_t>(kept_row, 1),
                                                            static_cast<std::int64_t>(rows.size()));
            if (row > 1) query_.MoveBy(static_cast<std::int32_t>(row - 1));
        }
    } catch (...) {
        // The failing path must pair DisableControls too, or the grid would stop following the
        // query.
        query_.EnableControls();
        throw;
    }
    query_.EnableControls();
    return rows;
}

std::optional<BillItemRow> BillItemsQuery::CurrentItem() {
    if (!query_.GetActive() || query_.IsEmpty()) return std::nullopt;
    return RowOfRecord();
}

bool BillItemsQuery::SelectItem(const std::string& item) {
    if (!query_.GetActive()) return false;
    return query_.Locate("ITEM", {SqlText(item)}, {});
}

}  // namespace orlo::console

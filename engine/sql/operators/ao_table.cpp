// TZEMAOTable: opening the scanned table, its columns, select-list projection, the ORDER BY
// index or DISTINCT sort, and the WHERE condition as the table's filter expression.
#include "engine/sql/operators/ao_table.h"

#include <algorithm>
#include <exception>

#include "engine/components/database.h"
#include "engine/components/definition_conversions.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {

TZEMScanProjection ProjectionOf(const std::vector<TZEMSelectListItem>& items,
                                std::int32_t highestIndex) {
    TZEMScanProjection projection;
    for (std::int32_t i = 0; i <= highestIndex; ++i) {
        projection.fieldNames.push_back(items[i].FieldName);
        projection.newNames.push_back(items[i].Alias.empty() ? items[i].FieldName : items[i].Alias);
    }
    return projection;
}

TZEMAOTable::TZEMAOTable(const std::string& tableName, std::unique_ptr<TZEMTable> table,
                         TZEMDatabase* database, const std::string& alias,
                         const TZEMScanProjection* projection, bool copiedWhole)
    : TZEMAO(alias, tableName, std::move(table)) {
    DisableTempFiles = database != nullptr && database->DisableTempFiles;
    IsTableScan = true;
    ResultTable->UsedByStatement = true;
    const bool projected = projection != nullptr && ProjectedOpenAllowed;
    try {
        if (copiedWhole && !projected && CursorAloneAllowed) {
            OpenCursorAlone();
        } else if (!projected) {
            ResultTable->Open();
        } else if (ResultTable->OpenProjected(projection->fieldNames, projection->newNames)) {
            openedProjection_ = *projection;
        }
    } catch (const std::exception& error) {
        RaiseOpenError(error);
    }
    AddStoredColumns();
}

void TZEMAOTable::RaiseOpenError(const std::exception& error) const {
    throw EZEMException::CreateFmt(
        10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s", TableName,
        static_cast<std::int32_t>(ResultTable->GetInMemory()), std::string(error.what()));
}

void TZEMAOTable::OpenCursorAlone() {
    ResultTable->OpenHandle();
    TZEMLocalCursor& cursor = *ResultTable->Cursor();
    // Another process may change the table: its dataset opens now, as it always did.
    if (!cursor.ReadsExclusiveDiskTable()) {
        ResultTable->Open();
        return;
    }
    // The dataset's opening reads the first record; a record that cannot be read fails the
    // scan's opening here as it failed that one.
    ReadFirstAsDataSetOpens(cursor);
}

void TZEMAOTable::OpenDataSet() {
    if (!ResultTable->HandleOnly()) return;
    try {
        ResultTable->Open();
    } catch (const std::exception& error) {
        RaiseOpenError(error);
    }
}

std::unique_ptr<TZEMTable> TZEMAOTable::TakeClosedTable() {
    if (scanned_ != nullptr) return nullptr;
    try {
        CloseResultTable();
    } catch (...) {
        ResultTable.reset();
        return nullptr;
    }
    return std::move(ResultTable);
}

void TZEMAOTable::AddStoredColumns() {
    // The cursor's stored definitions, as the table's extended definitions show them when
    // it opens whole.
    const TZEMFieldDefs& stored = *ResultTable->Cursor()->FieldDefs;
    ReserveColumns(static_cast<std::size_t>(stored.GetCount()));
    for (std::int32_t no = 0; no < stored.GetCount(); ++no) {
        const TZEMFieldDef& field = *stored.GetFieldDef(no);
        TZEMFieldLink column;
        column.Name = field.Name;
        column.DataType = field.AdvancedType;
        column.DataSize = AdvSizeOf(field);
        column.BlobCompressionAlgorithm = AdvCompressionOf(field);
        column.BlobCompressionMode = field.BlobCompressionMode;
        column.BlobBlockSize = field.BlobBlockSize;
        column.SourceDataSet = ResultTable.get();
        column.SourceColumnNo = no;
        column.Hidden = true;
        Columns.push_back(std::move(column));
    }
}

void TZEMAOTable::ResolveSelectList(std::vector<TZEMSelectListItem>& items,
                                    std::int32_t highestIndex, bool distinct) {
    if (highestIndex < 0) {
        TZEMAO::ResolveSelectList(items, highestIndex, distinct);
        return;
    }
    bool star = false;
    for (std::int32_t i = 0; i <= highestIndex; ++i) {
        const TZEMSelectListItem& item = items[i];
        if (!item.TableName.empty() && !SameText(item.TableName, TableName) &&
            !SameText(item.TableName, TableAlias)) {
            throw EZEMException::CreateFmt(
                30327,
                "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                UpperTrimmed(TableName), UpperTrimmed(TableAlias), UpperTrimmed(item.TableName));
        }
        star = star || item.IsStar;
    }
    if (star) return;
    TZEMAO::ResolveSelectList(items, highestIndex, distinct);
    const TZEMScanProjection projection = ProjectionOf(items, highestIndex);
    if (projection.fieldNames == openedProjection_.fieldNames &&
        projection.newNames == openedProjection_.newNames) {
        return;
    }
    ResultTable->SetProjection(projection.fieldNames, projection.newNames);
}

TZEMAOTable::~TZEMAOTable() {
    if (scanned_ == nullptr) return;
    try {
        if (TablesLocked && scanned_->GetActive()) scanned_->Cursor()->UnlockTable(1, true);
        TablesLocked = false;
        ResultTable->Close();
        ResultTable->DeleteTable();
    } catch (...) {
        // Destructors never throw; a temporary table left goes with "TEMP".
    }
}

bool TZEMAOTable::ReadsByPhysicalNo() const {
    return scanned_ == nullptr || !(IsRoot && Materialised && !VisibleColumns.empty());
}

void TZEMAOTable::Prepare(bool isRoot, TZEMAO* bind1, TZEMLocalCursor* bind2) {
    if (scanned_ != nullptr) {
        // Prepared before (the inputs of a union are prepared twice): the copy stands.
        TZEMAO::Prepare(isRoot, bind1, bind2);
        return;
    }
    if (HasOrderBy() && !OrderOverMatches(bind1, bind2)) ApplyOrderByIndex(!Distinct);
    if (Distinct) {
        std::vector<std::string> fields = OrderByFields;
        std::vector<std::string> directions = OrderByDirections;
        std::vector<std::string> cases = OrderByCases;
        for (const std::string& name : UpperNameList(DistinctFields)) {
            const bool listed =
                std::any_of(fields.begin(), fields.end(),
                            [&](const std::string& f) { return SameText(f, name); });
            if (listed) continue;
            fields.push_back(name);
            directions.emplace_back("ASC");
            cases.emplace_back("CASE");
        }
        ResultTable->SortByFields(fields, directions, cases);
        OrderByFields.clear();
        OrderByDirections.clear();
        OrderByCases.clear();
    }
    if (Condition != nullptr) {
        ResultTable->SetFilterExpression(Condition.get(), 0, bind2);
    }
    TZEMAO::Prepare(isRoot, bind1, bind2);
    if (Distinct) CopyDistinctRows();
}

bool TZEMAOTable::OrderOverMatches(TZEMAO* bind1, TZEMLocalCursor* bind2) {
    // A condition bound to an outer row may take other records for the next one.
    if (!ReadOnceInOrder || !PartialOrderIndexAllowed || Distinct || Condition == nullptr ||
        bind1 != nullptr || bind2 != nullptr || ResultTable == nullptr ||
        !ResultTable->GetIndexName().empty()) {
        return false;
    }
    // The search that picks the records reads the condition from the cursor; the index then
    // becomes current without it, as the whole one does, and the condition is set after.
    ResultTable->SetFilterExpression(Condition.get(), 0, bind2);
    bool created = false;
    std::string indexName;
    try {
        // A condition that reads its row alone and never fails takes the same records at
        // every test: while the table stays as it is, the index lists only its matches.
        ResultTable->FindOrCreateIndex(
            OrderByFields, OrderByDirections, OrderByCases, created, indexName, true,
            Condition->Root != nullptr && ConditionNeverFails(*Condition->Root));
    } catch (...) {
        ResultTable->SetFilterExpression(nullptr, 0, nullptr);
        throw;
    }
    ResultTable->SetFilterExpression(nullptr, 0, nullptr);
    ResultTable->SetIndexName(indexName);
    OrderByFields.clear();
    OrderByDirections.clear();
    OrderByCases.clear();
    return true;
}

// The sort brings duplicates together, so the copy drops most of them by comparing each
// row with the one before; its unique index turns away the rest.
void TZEMAOTable::CopyDistinctRows() {
    scanned_ = std::move(ResultTable);
    ResultTable = std::make_unique<TZEMTable>();
    ResultTable->SetSessionName(scanned_->GetSessionName());
    Materialised = false;
    // The scanned table tests the WHERE condition as its filter; the copy must not test it
    // again, over a record buffer the table has since moved on from.
    struct SetAside {
        std::unique_ptr<TZEMExpression>& condition;
        std::unique_ptr<TZEMExpression> held = std::move(condition);
        ~SetAside() { condition = std::move(held); }
    } setAside{Condition};
    Materialise();
    ResultTable->ReadOnly = true;
}

bool TZEMAOTable::TakeOrderBy(std::vector<std::string>& fieldNames,
                              std::vector<std::string>& directions,
                              std::vector<std::string>& cases) {
    if (ResultTable == nullptr) throw EZEMException(10513, "Nil pointer occured");
    if (!HasOrderBy() || !ResultTable->GetIndexName().empty() ||
        ResultTable->IndexExists(OrderByFields, OrderByDirections, OrderByCases)) {
        return false;
    }
    fieldNames = std::move(OrderByFields);
    directions = std::move(OrderByDirections);
    cases = std::move(OrderByCases);
    OrderByFields.clear();
    OrderByDirections.clear();
    OrderByCases.clear();
    return true;
}

}  // namespace orlo::engine

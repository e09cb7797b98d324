// TZEMAOUnion: preparing the inputs under their read locks, pairing their shown fields by
// position or name, and the merges of UNION, INTERSECT and EXCEPT over sorted inputs.
#include "engine/sql/operators/ao_union.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

// The field numbers in LeftColumns and RightColumns count within this list, not within the table's
// physical fields. The input must have its ResultTable already, so the union calls this only after
// PrepareInputs.
const TZEMFieldDefs& ShownFields(const TZEMAO& input) {
    return *input.ResultTable->Cursor()->VisibleFieldDefs;
}

// BLOB columns (and GUIDs) have no order a merge could use.
bool Pairable(std::uint8_t type) {
    return (type >= aftChar && type <= aftTimeStamp) || (type >= aftMemo && type <= aftWideMemo);
}

std::int32_t ShownFieldNo(const TZEMFieldDefs& fields, const std::string& name) {
    for (std::int32_t no = 0; no < fields.GetCount(); ++no) {
        if (SameText(fields.GetFieldDef(no)->Name, name)) return no;
    }
    return -1;
}

}  // namespace

TZEMAOUnion::TZEMAOUnion(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right,
                         std::uint8_t unionKind, TZEMAO* bind1, TZEMLocalCursor* bind2,
                         bool corresponding, bool distinct, const TZEMFields* fields)
    : TZEMAO(std::move(left), std::move(right), "", ""), UnionKind(unionKind) {
    Materialised = false;
    if (UnionKind > ukExcept) {
        throw EZEMException::CreateFmt(10336, "Invalid union type = %d",
                                       static_cast<std::int32_t>(UnionKind));
    }
    if (fields != nullptr && fields->Count() == 0) {
        throw EZEMException::CreateFmt(10337, "Empty field list, item count = %d", 0);
    }
    // The order is fixed: pairing reads the field definitions of the inputs' result tables, which
    // have to be prepared first, and ordering needs the finished pairs.
    PrepareInputs(bind1, bind2);
    PairColumns(corresponding, fields);
    if (Columns.empty()) {
        throw EZEMException::CreateFmt(10339, "Empty field list, item count = %d", 0);
    }
    // Only UNION ALL can read its inputs in whatever order they come; INTERSECT ALL and EXCEPT ALL
    // still merge and so need the sort.
    if (UnionKind != ukUnion || distinct) OrderInputs();
    // Without ALL every form removes duplicates, the left side's own included.
    if (distinct) {
        std::string names;
        for (const TZEMFieldLink& column : Columns)
            names += (names.empty() ? "" : ";") + column.Name;
        SetDistinct(names);
    }
}

void TZEMAOUnion::PrepareInputs(TZEMAO* bind1, TZEMLocalCursor* bind2) {
    // The statement locks the tree only after it is built: the inputs read now must not
    // see another user's half-written change.
    TZEMTreeReadLock::Lock(*this);
    try {
        Left->Prepare(false, bind1, bind2);
        Right->Prepare(false, bind1, bind2);
    } catch (...) {
        // The result of this unlock is ignored so that the error from Prepare is the one that
        // reaches the caller; on the normal path a failed unlock raises 20227 itself.
        UnlockTreeTables(true);
        throw;
    }
    if (!UnlockTreeTables(true)) throw EZEMException(20227, "Cannot unlock table");
}

// A BY list wins over corresponding, and its order becomes the column order; a name missing on
// either side is skipped without an error. By position, three left and two right fields make pairs
// 0-0 and 1-1, and the third left field is dropped. If nothing pairs, the constructor raises
// 10339.
void TZEMAOUnion::PairColumns(bool corresponding, const TZEMFields* fields) {
    const TZEMFieldDefs& left = ShownFields(*Left);
    const TZEMFieldDefs& right = ShownFields(*Right);
    if (fields != nullptr) {
        for (const TZEMSelectListItem& item : fields->Items) {
            const std::int32_t leftNo = ShownFieldNo(left, item.FieldName);
            const std::int32_t rightNo = ShownFieldNo(right, item.FieldName);
            if (leftNo >= 0 && rightNo >= 0) AddUnionColumn(leftNo, rightNo);
        }
        return;
    }
    for (std::int32_t leftNo = 0; leftNo < left.GetCount(); ++leftNo) {
        const std::int32_t rightNo = corresponding
                                         ? ShownFieldNo(right, left.GetFieldDef(leftNo)->Name)
                                         : (leftNo < right.GetCount() ? leftNo : -1);
        if (rightNo >= 0) AddUnionColumn(leftNo, rightNo);
    }
}

// A pair with an unpairable type on either side is left out silently. Columns, LeftColumns and
// RightColumns grow together here, so one index addresses the same pair in all three; UseLeftRow
// and UseRightRow rely on that.
void TZEMAOUnion::AddUnionColumn(std::int32_t leftNo, std::int32_t rightNo) {
    const TZEMFieldDef& leftField = *ShownFields(*Left).GetFieldDef(leftNo);
    const TZEMFieldDef& rightField = *ShownFields(*Right).GetFieldDef(rightNo);
    if (!Pairable(leftField.AdvancedType) || !Pairable(rightField.AdvancedType)) return;
    TZEMFieldLink column;
    column.Name = leftField.Name;
    column.DisplayName = leftField.Name;
    column.DataType = leftField.AdvancedType;
    // Name and type come from the left field, but the size has to fit both sides: sizes 10 and 20
    // give 20.
    column.DataSize = std::max(leftField.Size, rightField.Size);
    column.BlobCompressionAlgorithm = leftField.BlobCompressionAlgorithm;
    column.BlobCompressionMode = leftField.BlobCompressionMode;
    column.BlobBlockSize = leftField.BlobBlockSize;
    // The column starts out on the left side, matching FromLeft's initial true; UseLeftRow returns
    // early on that flag and would not set the source itself.
    column.SourceDataSet = Left->ResultTable.get();
    column.SourceColumnNo = leftNo;
    Columns.push_back(std::move(column));
    LeftColumns.push_back(leftNo);
    RightColumns.push_back(rightNo);
}

// Both indexes list the fields in pair order with the same direction and case setting, which is
// the order CompareRows checks them in; a difference on one side would break the merges.
void TZEMAOUnion::OrderInputs() {
    for (TZEMAO* input : {Left.get(), Right.get()}) {
        const std::vector<std::int32_t>& paired = input == Left.get() ? LeftColumns : RightColumns;
        TZEMLocalCursor& cursor = *input->ResultTable->Cursor();
        // An index names the table's own fields, which a projection may show renamed.
        std::vector<std::string> names;
        for (const std::int32_t no : paired) {
            const std::int32_t physical = cursor.VisibleFieldDefs->GetFieldDef(no)->PhysicalFieldNo;
            names.push_back(cursor.FieldDefs->GetFieldDef(physical)->Name);
        }
        const std::vector<std::string> directions(names.size(), "ASC");
        const std::vector<std::string> cases(names.size(), "CASE");
        bool created = false;
        std::string indexName;
        input->ResultTable->FindOrCreateIndex(names, directions, cases, created, indexName);
        input->ResultTable->SetIndexName(indexName);
    }
}

std::int32_t TZEMAOUnion::ResolveSelectListAgain(const std::string& fieldName,
                                                 const std::string& tableName, bool onlyShown,
                                                 bool keepHidden, std::vector<std::int32_t>* result,
                                                 bool reveal) {
    if (fieldName != "*" || !tableName.empty()) {
        return TZEMAO::ResolveSelectListAgain(fieldName, tableName, onlyShown, keepHidden, result,
                                              reveal);
    }
    for (std::int32_t no = 0; result != nullptr && no < ColumnCount(); ++no) result->push_back(no);
    return ColumnCount();
}

// SourceColumnNo counts shown fields while rows come straight from the inputs; taking it for a
// physical number could fetch another field.
bool TZEMAOUnion::ReadsByPhysicalNo() const {
    return Materialised && TZEMAO::ReadsByPhysicalNo();
}

// ---- rows ----

void TZEMAOUnion::RaiseCompare(std::size_t pair, const std::exception& error) const {
    throw EZEMException::CreateFmt(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                                   ShownFields(*Left).GetFieldDef(LeftColumns[pair])->Name,
                                   ShownFields(*Right).GetFieldDef(RightColumns[pair])->Name,
                                   std::string(error.what()));
}

// Goes pair by pair and stops at the first difference, which decides the row: left (1, 5) against
// right (1, 7) gives 0 for the first pair, then 1, left lower. Both inputs must stand on a row.
void TZEMAOUnion::CompareRows() {
    Comparison = 0;
    for (std::size_t i = 0; i < LeftColumns.size() && Comparison == 0; ++i) {
        Left->ResultTable->GetFieldValue(leftValue_, LeftColumns[i], false);
        Right->ResultTable->GetFieldValue(rightValue_, RightColumns[i], false);
        try {
            // Nulls first and equal to each other, as the inputs' indexes order them.
            Comparison = leftValue_.Compare(rightValue_, false, false, false);
        } catch (const EZEMException& error) {
            RaiseCompare(i, error);
        }
    }
}

void TZEMAOUnion::UseLeftRow() {
    if (FromLeft) return;
    FromLeft = true;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        Columns[i].SourceDataSet = Left->ResultTable.get();
        Columns[i].SourceColumnNo = LeftColumns[i];
    }
}

void TZEMAOUnion::UseRightRow() {
    if (!FromLeft) return;
    FromLeft = false;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        Columns[i].SourceDataSet = Right->ResultTable.get();
        Columns[i].SourceColumnNo = RightColumns[i];
    }
}

void TZEMAOUnion::FirstRaw() {
    AtEnd = false;
    Left->First();
    Right->First();
    UseLeftRow();
    // A UNION with left rows already stands on its first result row. Otherwise NextRaw must look
    // for one, and Restart tells it to test the current rows before advancing; without it the
    // first row of an input would be passed over.
    Restart = UnionKind != ukUnion || Left->Eof();
    if (Restart) NextRaw();
}

bool TZEMAOUnion::EofRaw() {
    if (AtEnd) return true;
    if (UnionKind == ukUnion) return Left->Eof() && Right->Eof();
    if (UnionKind == ukIntersect && Right->RecordCount() == 0) return true;
    // For INTERSECT and EXCEPT each result row is a left row, so the left side's end is the end; a
    // right side that runs out early in INTERSECT is reported through AtEnd.
    return Left->Eof();
}

void TZEMAOUnion::NextRaw() {
    if (!Restart && Eof()) return;
    switch (UnionKind) {
        case ukUnion:
            if (Distinct) {
                NextUnionDistinct();
            } else {
                NextUnionAll();
            }
            break;
        case ukIntersect:
            NextIntersect();
            break;
        default:
            NextExcept();
            break;
    }
    Restart = false;
}

// All left rows, then all right rows.
void TZEMAOUnion::NextUnionAll() {
    if (!Restart) (FromLeft ? Left : Right)->Next();
    if (FromLeft && Left->Eof()) UseRightRow();
}

// A merge: equal right rows are passed over; what slips through (duplicates within one
// side) the result table's unique index turns away.
void TZEMAOUnion::NextUnionDistinct() {
    // Only the side that gave the last row advances. With left 1, 3 and right 1, 2 the walk gives
    // left 1, right 1, right 2, left 3, and the index drops the second 1.
    if (!Restart) {
        TZEMAO& current = FromLeft ? *Left : *Right;
        if (!current.Eof()) current.Next();
    }
    if (Left->Eof() || Right->Eof()) {
        if (Left->Eof()) {
            UseRightRow();
        } else {
            UseLeftRow();
        }
        return;
    }
    CompareRows();
    while (Comparison == 0) {
        Right->Next();
        if (Right->Eof()) break;
        CompareRows();
    }
    // When the right side ran out inside the loop, Comparison is still 0, so the end test is
    // needed to pick the left row.
    if (Right->Eof() || Comparison == 1) {
        UseLeftRow();
    } else {
        UseRightRow();
    }
}

// Every left row that has an equal right row; without ALL the unique index drops repeats.
void TZEMAOUnion::NextIntersect() {
    // Only the left side moves past a match; the right row stays to match a repeat: left 1, 2, 2
    // against right 2, 3 gives 2 twice.
    if (!Restart) Left->Next();
    while (!Left->Eof()) {
        if (Right->Eof()) {
            AtEnd = true;
            return;
        }
        CompareRows();
        if (Comparison == 0) return;
        if (Comparison == 1) {
            Left->Next();
        } else {
            Right->Next();
        }
    }
}

// Every left row without an equal right row; without ALL the unique index drops repeats.
void TZEMAOUnion::NextExcept() {
    if (!Restart) Left->Next();
    while (!Left->Eof() && !Right->Eof()) {
        CompareRows();
        // The right side is sorted, so no later right row can equal this left one. With left 1, 2,
        // 4 and right 2, 3, row 1 is returned, 2 is skipped, and 4 is returned once the right side
        // has ended.
        if (Comparison == 1) return;
        if (Comparison == 0) {
            Left->Next();
        } else {
            Right->Next();
        }
    }
}

}  // namespace orlo::engine

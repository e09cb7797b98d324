/*
 * Describes the indexes of a table and finds one that can serve a wanted list of columns. Callers
 * give columns as three parallel lists holding names, directions and case rules; SetFromLists
 * turns them into stored columns, and FindIndexID compares them with the columns of each index.
 * Temporary indexes take part in the search for their own session but are left out of the stream,
 * so the count stored there can be lower than the count in memory.
 */
#include "engine/storage/metadata/index_def.h"

#include <climits>
#include <stdexcept>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream_fields.h"
#include "engine/storage/metadata/field_def.h"

namespace orlo::engine {

namespace {

// The lists are walked with one shared index, so a shorter one would be read past its end.
void CheckSameLength(std::size_t first, std::size_t other, std::int32_t errorCode) {
    if (first != other) {
        throw EZEMException::CreateFmt(
            errorCode, "Error - different list lengths. L1 = %d, L2 = %d",
            static_cast<std::int64_t>(first), static_cast<std::int64_t>(other));
    }
}

void CheckListPresent(const void* list, std::int32_t errorCode) {
    if (list == nullptr) throw EZEMException(errorCode, "Nil pointer occured");
}

// Base types 1 to 4 count as text here. Without a field list, or with a name not found in it, the
// answer is false, and FindIndexID then does not hold the column to a CASE request.
bool IsTextColumn(const TZEMFieldDefs* fieldDefs, const std::string& name) {
    if (fieldDefs == nullptr) return false;
    const TZEMFieldDef* field = fieldDefs->FindFieldDef(name);
    return field != nullptr && field->BaseType >= 1 && field->BaseType <= 4;
}

}  // namespace

// Takes over more than the stream carries: Temporary, Partial, SessionID and the other members
// after RootPageNo reach a copy this way but not through saving and loading.
void TZEMIndexDef::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    TZEMMetaObjectDef::Assign(source);
    const auto* index = dynamic_cast<const TZEMIndexDef*>(&source);
    if (index == nullptr) return;
    IndexKind = index->IndexKind;
    Columns = index->Columns;
    Unique = index->Unique;
    Primary = index->Primary;
    RootPageNo = index->RootPageNo;
    Temporary = index->Temporary;
    Partial = index->Partial;
    HeldRecords = index->HeldRecords;
    ListedMatches = index->ListedMatches;
    SessionID = index->SessionID;
    ChangeCount = index->ChangeCount;
}

void TZEMIndexDef::CheckStorable() const {
    TZEMMetaObjectDef::CheckStorable();
    for (const TZEMIndexColumn& column : Columns) {
        CheckStoredNameLength(column.FieldName, kMaxShortStringLength, 10354);
    }
}

void TZEMIndexDef::SaveToStream(TStream& stream) const {
    CheckStorable();
    TZEMMetaObjectDef::SaveToStream(stream);
    WriteFieldChecked<std::uint8_t>(stream, IndexKind, 10344);
    WriteFlagChecked(stream, Unique, 10345);
    WriteFlagChecked(stream, Primary, 10346);
    // The column count goes out before the root page and the columns after it, so the loader has
    // to hold the count across one more read.
    WriteFieldChecked<std::int32_t>(stream, GetColumnCount(), 10347);
    WriteFieldChecked<std::int32_t>(stream, RootPageNo, 10348);
    for (const TZEMIndexColumn& column : Columns) {
        WriteShortString(stream, column.FieldName, 10354, 10355);
        WriteFlagChecked(stream, column.Descending, 10356);
        WriteFlagChecked(stream, column.CaseInsensitive, 10357);
        WriteFieldChecked<std::int32_t>(stream, column.Length, 20169);
    }
}

void TZEMIndexDef::LoadFromStream(TStream& stream) {
    TZEMMetaObjectDef::LoadFromStream(stream);
    IndexKind = ReadFieldChecked<std::uint8_t>(stream, 10349);
    Unique = ReadFlagChecked(stream, 10350);
    Primary = ReadFlagChecked(stream, 10351);
    const std::int32_t count = ReadFieldChecked<std::int32_t>(stream, 10352);
    CheckStoredCount(stream, count, INT32_MAX, 10352);
    RootPageNo = ReadFieldChecked<std::int32_t>(stream, 10353);
    // The list never saves a temporary index, so one that comes from its stream is permanent. The
    // reset matters when an object already in use is loaded again.
    Temporary = false;
    // Columns are appended as they are read, never allocated ahead from the
    // count.
    Columns.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        TZEMIndexColumn column;
        column.FieldName = ReadShortString(stream, 10358, 10359);
        column.Descending = ReadFlagChecked(stream, 10360);
        column.CaseInsensitive = ReadFlagChecked(stream, 10361);
        column.Length = ReadFieldChecked<std::int32_t>(stream, 20168);
        Columns.push_back(std::move(column));
    }
}

TZEMIndexColumn& TZEMIndexDef::GetColumn(std::int32_t position) {
    // A negative position becomes a huge unsigned number in the cast, so at() throws
    // std::out_of_range for -1 just as it does for a position past the end.
    return Columns.at(static_cast<std::size_t>(position));
}

const TZEMIndexColumn& TZEMIndexDef::GetColumn(std::int32_t position) const {
    return Columns.at(static_cast<std::size_t>(position));
}

void TZEMIndexDef::SetColumnCount(std::int32_t count) {
    // Without this test a negative count would be cast to a huge size. A valid count keeps the
    // leading columns, drops those beyond it or appends default ones.
    if (count < 0) throw std::out_of_range("index column count below 0");
    Columns.resize(static_cast<std::size_t>(count));
}

void TZEMIndexDef::SetFromLists(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& descFields,
                                const std::vector<std::string>& caseFields) {
    // Both lengths are tested before the clear, so lists that do not match leave the old columns
    // in place.
    CheckSameLength(fieldNames.size(), descFields.size(), 10278);
    CheckSameLength(fieldNames.size(), caseFields.size(), 10279);
    Columns.clear();
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        // The match is exact: any text other than DESC, including desc in lower case, gives an
        // ascending column, and any text other than NO_CASE gives a case-sensitive one.
        Columns.push_back({fieldNames[i], descFields[i] == "DESC", caseFields[i] == "NO_CASE",
                           kListColumnLength});
    }
}

bool TZEMIndexDefs::HoldsKind(const TZEMMetaObjectDef& definition) const {
    return dynamic_cast<const TZEMIndexDef*>(&definition) != nullptr;
}

TZEMMetaObjectDef* TZEMIndexDefs::AddNew() {
    return AddOwnKind<TZEMIndexDef>();
}

void TZEMIndexDefs::SaveToStream(TStream& stream) const {
    CheckAllStorable();
    // The count precedes the definitions, so the permanent indexes are counted in a pass of their
    // own. With three indexes, one of them temporary, 2 is written. Both loops must use the same
    // test.
    std::int32_t stored = 0;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (!GetIndexDef(i)->Temporary) ++stored;
    }
    WriteFieldChecked<std::int32_t>(stream, stored, 10343);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (!GetIndexDef(i)->Temporary) GetIndexDef(i)->SaveToStream(stream);
    }
}

TZEMIndexDef* TZEMIndexDefs::GetIndexDef(std::int32_t position) const {
    return static_cast<TZEMIndexDef*>(GetItem(position));
}

TZEMIndexDef* TZEMIndexDefs::FindIndexDef(std::string_view name) const {
    return static_cast<TZEMIndexDef*>(FindByName(name));
}

// Returns the ObjectID of the first index in list order whose leading columns fit, or -1. An index
// on A, B, C serves a request for A, B but not one for B alone. Empty lists are met by the first
// index that passes the session and partial tests.
std::int32_t TZEMIndexDefs::FindIndexID(const std::vector<std::string>* fieldNames,
                                        const std::vector<std::string>* descFields,
                                        const std::vector<std::string>* caseFields,
                                        std::int32_t sessionId,
                                        const TZEMFieldDefs* fieldDefs) const {
    // The null tests must come first, because the length checks dereference the lists.
    CheckListPresent(fieldNames, 10389);
    CheckListPresent(descFields, 10390);
    CheckListPresent(caseFields, 10391);
    CheckSameLength(fieldNames->size(), descFields->size(), 10276);
    CheckSameLength(fieldNames->size(), caseFields->size(), 10277);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEMIndexDef& index = *GetIndexDef(i);
        if (index.Columns.size() < fieldNames->size()) continue;
        // A temporary index serves no session but its own, and a partial index is passed over for
        // every session.
        if ((index.Temporary && index.SessionID != sessionId) || index.Partial) continue;
        bool serves = true;
        for (std::size_t c = 0; serves && c < fieldNames->size(); ++c) {
            const TZEMIndexColumn& column = index.Columns[c];
            const std::string& direction = (*descFields)[c];
            const std::string& caseRule = (*caseFields)[c];
            // Each clause rules a column out, so a direction or case rule that is none of the four
            // words accepts either setting. CASE refuses a case-insensitive column if it is known
            // to be text; an integer column passes. NO_CASE demands the flag whatever the type.
            // The type lookup stands last in its clause, so it runs only when its result matters.
            serves = SameMetaName(column.FieldName, (*fieldNames)[c]) &&
                     !(direction == "ASC" && column.Descending) &&
                     !(direction == "DESC" && !column.Descending) &&
                     !(caseRule == "CASE" && column.CaseInsensitive &&
                       IsTextColumn(fieldDefs, column.FieldName)) &&
                     !(caseRule == "NO_CASE" && !column.CaseInsensitive);
        }
        if (serves) return index.ObjectID;
    }
    return -1;
}

bool TZEMIndexDefs::IndexExists(const std::vector<std::string>* fieldNames,
                                const std::vector<std::string>* descFields,
                                const std::vector<std::string>* caseFields, std::int32_t sessionId,
                                const TZEMFieldDefs* fieldDefs) const {
    // Raises the same errors for null or unequal lists, and relies on no index having -1 as its
    // ObjectID.
    return FindIndexID(fieldNames, descFields, caseFields, sessionId, fieldDefs) != -1;
}

}  // namespace orlo::engine

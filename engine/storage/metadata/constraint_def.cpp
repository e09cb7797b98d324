/*
 * Copies, saves and loads the constraints of a table, using two stream forms. The column form,
 * shared by NOT NULL and CHECK, takes its codes from a table chosen in the constructor. The key
 * form, shared by UNIQUE and PRIMARY KEY, adds a list of columns. The list writes a type byte
 * before each definition, and on loading it reads that byte first to choose the class through
 * MakeConstraint. Fields carry no tags in the stream, so each load must read in exactly the order
 * its save wrote.
 */
#include "engine/storage/metadata/constraint_def.h"

#include <climits>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/stream_fields.h"

namespace orlo::engine {

namespace {

// Filled by position in the member order of StreamCodes: writeID, readID, writeCount, writeName,
// readCount, readName. Counts and names interleave, so when the reserved name is written its count
// goes with 10243 and its characters with 10244, then the table name with 10245 and 10246.
constexpr TZEMConstraintDefColumn::StreamCodes kNotNullCodes = {
    {10240, 10241, 10242}, {10249, 10250, 10251}, {10243, 10245, 10247},
    {10244, 10246, 10248}, {10252, 10254, 10256}, {10253, 10255, 10257}};
// Both tables need static lifetime, because a TZEMConstraintDefColumn keeps a reference to its
// table and not a copy.
constexpr TZEMConstraintDefColumn::StreamCodes kCheckCodes = {
    {10227, 10228, 10229}, {10230, 10231, 10232}, {10221, 10223, 10225},
    {10222, 10224, 10226}, {10233, 10235, 10237}, {10234, 10236, 10238}};

// The type of a definition is const, so the right class has to be made at the start. A number
// without a class, such as 1, gives null, and each caller turns that into its own error: 30316
// when loading, 30035 when assigning.
std::unique_ptr<TZEMConstraintDef> MakeConstraint(std::uint8_t type) {
    switch (type) {
        case kConstraintPrimaryKey:
            return std::make_unique<TZEMConstraintDefPrimary>();
        case kConstraintUnique:
            return std::make_unique<TZEMConstraintDefUnique>();
        case kConstraintNotNull:
            return std::make_unique<TZEMConstraintDefNotNull>();
        case kConstraintCheck:
            return std::make_unique<TZEMConstraintDefCheck>();
        default:
            return nullptr;
    }
}

}  // namespace

// The base part is copied before the kind is tested, so a source that is no constraint still
// passes on its common fields. ConstraintType is const and stays that of the target.
void TZEMConstraintDef::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    TZEMMetaObjectDef::Assign(source);
    const auto* constraint = dynamic_cast<const TZEMConstraintDef*>(&source);
    if (constraint == nullptr) return;
    ReservedName = constraint->ReservedName;
    ReservedID = constraint->ReservedID;
    TableName = constraint->TableName;
    TableID = constraint->TableID;
    TargetName = constraint->TargetName;
    TargetID = constraint->TargetID;
}

// The limit is one below the one used by the key form, giving the 254 characters that a one-byte
// count allows here. The order of the array must match the order of the codes, since one index
// picks both.
void TZEMConstraintDefColumn::CheckStorable() const {
    TZEMConstraintDef::CheckStorable();
    const std::string* names[3] = {&ReservedName, &TableName, &TargetName};
    for (int i = 0; i < 3; ++i) {
        CheckStoredNameLength(*names[i], kMaxShortStringLength - 1, codes_.writeCount[i]);
    }
}

// The check comes before the first write, so a name it refuses does not leave half a definition in
// the stream.
void TZEMConstraintDefColumn::SaveToStream(TStream& stream) const {
    CheckStorable();
    TZEMConstraintDef::SaveToStream(stream);
    const std::int32_t ids[3] = {ReservedID, TableID, TargetID};
    for (int i = 0; i < 3; ++i) WriteFieldChecked<std::int32_t>(stream, ids[i], codes_.writeID[i]);
    const std::string* names[3] = {&ReservedName, &TableName, &TargetName};
    for (int i = 0; i < 3; ++i) {
        WriteCountedShortString<std::uint8_t>(stream, *names[i], codes_.writeCount[i],
                                              codes_.writeName[i]);
    }
}

// The pointer arrays let one loop fill the members in place, each paired by index with its code.
// All three ids come before the first name, as they were written.
void TZEMConstraintDefColumn::LoadFromStream(TStream& stream) {
    TZEMConstraintDef::LoadFromStream(stream);
    std::int32_t* ids[3] = {&ReservedID, &TableID, &TargetID};
    for (int i = 0; i < 3; ++i) *ids[i] = ReadFieldChecked<std::int32_t>(stream, codes_.readID[i]);
    std::string* names[3] = {&ReservedName, &TableName, &TargetName};
    for (int i = 0; i < 3; ++i) {
        *names[i] =
            ReadCountedShortString<std::uint8_t>(stream, codes_.readCount[i], codes_.readName[i]);
    }
}

TZEMConstraintDefNotNull::TZEMConstraintDefNotNull()
    : TZEMConstraintDefColumn(kConstraintNotNull, kNotNullCodes) {
    ObjectID = 0;
}

TZEMConstraintDefCheck::TZEMConstraintDefCheck()
    : TZEMConstraintDefColumn(kConstraintCheck, kCheckCodes) {
    ObjectID = 0;
}

// The self test is repeated here because the one in the base class returns from the base part
// alone, and the bounds would then be assigned onto themselves.
void TZEMConstraintDefCheck::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    TZEMConstraintDefColumn::Assign(source);
    const auto* check = dynamic_cast<const TZEMConstraintDefCheck*>(&source);
    if (check == nullptr) return;
    MinValue.Assign(check->MinValue, true);
    MaxValue.Assign(check->MaxValue, true);
}

// The bounds follow the complete column form, minimum first. The storable check is already made
// inside the inherited save.
void TZEMConstraintDefCheck::SaveToStream(TStream& stream) const {
    TZEMConstraintDefColumn::SaveToStream(stream);
    MinValue.SaveToStream(stream);
    MaxValue.SaveToStream(stream);
}

void TZEMConstraintDefCheck::LoadFromStream(TStream& stream) {
    TZEMConstraintDefColumn::LoadFromStream(stream);
    MinValue.LoadFromStream(stream);
    MaxValue.LoadFromStream(stream);
}

TZEMConstraintDefUnique::TZEMConstraintDefUnique() : TZEMConstraintDefUnique(kConstraintUnique) {}

// Lets the primary key pass its own type while sharing all the code of UNIQUE. In the stream the
// two differ in nothing but the type byte that the list writes.
TZEMConstraintDefUnique::TZEMConstraintDefUnique(std::uint8_t constraintType)
    : TZEMConstraintDef(constraintType) {}

TZEMConstraintDefPrimary::TZEMConstraintDefPrimary()
    : TZEMConstraintDefUnique(kConstraintPrimaryKey) {}

// A primary key is a TZEMConstraintDefUnique too, so columns can be copied between the two kinds
// in either direction.
void TZEMConstraintDefUnique::Assign(const TZEMMetaObjectDef& source) {
    if (&source == this) return;
    TZEMConstraintDef::Assign(source);
    const auto* unique = dynamic_cast<const TZEMConstraintDefUnique*>(&source);
    if (unique != nullptr) Columns = unique->Columns;
}

// Counts take four bytes in this form, so names may use the full short string length.
void TZEMConstraintDefUnique::CheckStorable() const {
    TZEMConstraintDef::CheckStorable();
    CheckStoredNameLength(ReservedName, kMaxShortStringLength, 30315);
    CheckStoredNameLength(TableName, kMaxShortStringLength, 30317);
    CheckStoredNameLength(TargetName, kMaxShortStringLength, 30323);
    for (const TZEMConstraintColumn& column : Columns) {
        CheckStoredNameLength(column.Name, kMaxShortStringLength, 30321);
    }
}

void TZEMConstraintDefUnique::SaveToStream(TStream& stream) const {
    CheckStorable();
    TZEMConstraintDef::SaveToStream(stream);
    WriteFieldChecked<std::int32_t>(stream, ReservedID, 30313);
    WriteFieldChecked<std::int32_t>(stream, TableID, 30314);
    WriteFieldChecked<std::int32_t>(stream, TargetID, 30318);
    WriteCountedShortString<std::int32_t>(stream, ReservedName, 30315, 30316);
    WriteCountedShortString<std::int32_t>(stream, TableName, 30317, 30318);
    WriteCountedShortString<std::int32_t>(stream, TargetName, 30323, 30324);
    // The count lets the loader know where the pairs end: two columns are stored as 2, id, name,
    // id, name.
    WriteFieldChecked<std::int32_t>(stream, static_cast<std::int32_t>(Columns.size()), 30319);
    for (const TZEMConstraintColumn& column : Columns) {
        WriteFieldChecked<std::int32_t>(stream, column.ColumnID, 30320);
        WriteCountedShortString<std::int32_t>(stream, column.Name, 30321, 30322);
    }
}

void TZEMConstraintDefUnique::LoadFromStream(TStream& stream) {
    TZEMConstraintDef::LoadFromStream(stream);
    ReservedID = ReadFieldChecked<std::int32_t>(stream, 30303);
    TableID = ReadFieldChecked<std::int32_t>(stream, 30304);
    TargetID = ReadFieldChecked<std::int32_t>(stream, 30317);
    ReservedName = ReadCountedShortString<std::int32_t>(stream, 30305, 30306);
    TableName = ReadCountedShortString<std::int32_t>(stream, 30307, 30308);
    TargetName = ReadCountedShortString<std::int32_t>(stream, 30321, 30322);
    const std::int32_t count = ReadFieldChecked<std::int32_t>(stream, 30309);
    // The count is tested before the loop relies on it. INT32_MAX adds no tighter limit than the
    // type itself has.
    CheckStoredCount(stream, count, INT32_MAX, 30309);
    // Columns are appended as they are read, never allocated ahead from the
    // count.
    Columns.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        TZEMConstraintColumn column;
        column.ColumnID = ReadFieldChecked<std::int32_t>(stream, 30310);
        column.Name = ReadCountedShortString<std::int32_t>(stream, 30311, 30312);
        Columns.push_back(std::move(column));
    }
}

bool TZEMConstraintDefs::HoldsKind(const TZEMMetaObjectDef& definition) const {
    return dynamic_cast<const TZEMConstraintDef*>(&definition) != nullptr;
}

void TZEMConstraintDefs::LoadFromStream(TStream& stream) {
    Clear();
    const std::int32_t count = ReadFieldChecked<std::int32_t>(stream, 10159);
    CheckStoredCount(stream, count, INT32_MAX, 10159);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t type = ReadFieldChecked<std::uint8_t>(stream, 10220);
        auto definition = MakeConstraint(type);
        if (!definition) {
            throw EZEMException::CreateFmt(30316, "Unknown Constraint Type: '%d'",
                                           static_cast<std::int32_t>(type));
        }
        // The pointer is taken before the move hands ownership to the list. The definition is
        // added before its fields are read, so a read that throws leaves it in the list partly
        // filled.
        TZEMConstraintDef* added = definition.get();
        Add(std::move(definition));
        added->LoadFromStream(stream);
    }
}

void TZEMConstraintDefs::SaveToStream(TStream& stream) const {
    // The whole list is checked before the count goes out, not each definition as its turn comes.
    CheckAllStorable();
    WriteFieldChecked<std::int32_t>(stream, GetCount(), 10158);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TZEMConstraintDef& definition = *GetConstraintDef(i);
        WriteFieldChecked<std::uint8_t>(stream, definition.ConstraintType, 10219);
        definition.SaveToStream(stream);
    }
}

void TZEMConstraintDefs::Assign(const TZEMMetaObjectDefs& source) {
    if (&source == this) return;
    Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const auto* item = dynamic_cast<const TZEMConstraintDef*>(source.GetItem(i));
        auto definition = item != nullptr ? MakeConstraint(item->ConstraintType) : nullptr;
        // Raised for an item that is no constraint as well as for a type without a class. Past
        // this line item cannot be null, because a definition is made only from a non-null item.
        if (!definition) throw EZEMException(30035, "Not implemented yet");
        definition->Assign(*item);
        Add(std::move(definition));
    }
}

// Returns a borrowed pointer: the list owns the new definition, which the caller then fills in.
template <typename Kind>
static Kind* AppendNew(TZEMConstraintDefs& list) {
    auto definition = std::make_unique<Kind>();
    Kind* added = definition.get();
    list.Add(std::move(definition));
    return added;
}

TZEMConstraintDefNotNull* TZEMConstraintDefs::AddNotNull() {
    return AppendNew<TZEMConstraintDefNotNull>(*this);
}

TZEMConstraintDefCheck* TZEMConstraintDefs::AddCheck() {
    return AppendNew<TZEMConstraintDefCheck>(*this);
}

TZEMConstraintDefPrimary* TZEMConstraintDefs::AddPrimaryKey() {
    return AppendNew<TZEMConstraintDefPrimary>(*this);
}

TZEMConstraintDefUnique* TZEMConstraintDefs::AddUnique() {
    return AppendNew<TZEMConstraintDefUnique>(*this);
}

// The cast is unchecked and relies on the list holding nothing but the kind that HoldsKind
// accepts.
TZEMConstraintDef* TZEMConstraintDefs::GetConstraintDef(std::int32_t position) const {
    return static_cast<TZEMConstraintDef*>(GetItem(position));
}

}  // namespace orlo::engine

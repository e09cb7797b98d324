// Conversions between framework, extended and engine definitions of columns and indexes.
#include "engine/components/definition_conversions.h"

#include <algorithm>
#include <charconv>

#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/make_index_constraint.h"

namespace orlo::engine {
namespace {

// Counted in chars of the std::string, that is bytes. Only FieldDefsToEngineFieldDefs cuts names
// to it; AdvFieldDefsToEngineDefs copies them whole.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::int32_t kDefaultKeyLength = 20;

// Undoes SplitFieldList for non-empty names without separators or outer blanks: {"A", "B"} gives
// "A;B". An empty list gives an empty text, which splits back into no names.
std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
    return text;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return SameText(entry, name); });
}

std::int32_t KeyLength(const std::string& text) {
    std::int32_t value = 0;
    if (!ParseKeyLength(text, value)) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

// The visible column showing the stored column with that object id: its position, or -1
// when no visible column shows it; a stored column that does not exist raises `code`.
std::int32_t VisibleColumnOf(std::int32_t columnId, const TZEMFieldDefs& visibleDefs,
                             const TZEMFieldDefs& storedDefs, std::int32_t code) {
    // Two steps, because a visible column refers to its stored one by position and a constraint by
    // object id. With stored ids 7, 9 and 12, id 9 is position 1, and the visible column whose
    // PhysicalFieldNo is 1 is the answer, wherever it stands in the visible list.
    const std::int32_t stored = storedDefs.IndexOfObjectID(columnId);
    if (stored < 0) throw EZEMException::CreateFmt(code, "Field #%d not found", columnId);
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i) {
        if (visibleDefs.GetFieldDef(i)->PhysicalFieldNo == stored) return i;
    }
    // The stored column exists but is not shown, so its constraint is passed over rather than
    // treated as an error.
    return -1;
}

// The visible column a constraint declares something of to EngineDefsToAdvFieldDefs, -1 for
// none (also for a primary or unique key); raises as that conversion does.
std::int32_t DeclaredColumn(const TZEMConstraintDef& constraint, const TZEMFieldDefs& visibleDefs,
                            const TZEMFieldDefs& storedDefs) {
    // EngineDefsToAdvFieldDefs and EngineDefsConvertToAdvFieldDefs both go through this switch,
    // which keeps the test and the conversion in agreement about which constraints raise. A new
    // kind that returns a column also needs a branch in the former, whose loop takes whatever is
    // not NOT NULL for a CHECK.
    switch (constraint.ConstraintType) {
        case kConstraintPrimaryKey:
        case kConstraintUnique:
            return -1;
        case kConstraintNotNull:
            return VisibleColumnOf(constraint.TargetID, visibleDefs, storedDefs, 30032);
        case kConstraintCheck:
            return VisibleColumnOf(constraint.TargetID, visibleDefs, storedDefs, 30031);
        default:
            throw EZEMException(30039, "Not implemented yet");
    }
}

// The engine type of one column: 30289 for a type the catalogue lacks, 30007 for one with no
// slot of that size.
void SetEngineType(const TFieldDef& source, TZEMFieldDef& field) {
    // Shared by the conversion and its check, so both raise alike. The type is looked up before
    // SetDataType runs, so a type the catalogue lacks is reported before its size is looked at.
    field.SetDataType(FieldTypeToAdvancedType(source.DataType), source.Size);
}

}  // namespace

bool ParseKeyLength(const std::string& text, std::int32_t& length) {
    // from_chars stops at the first character that does not fit, hence the test that it reached
    // the end: "12a" fails although length already holds 12, so length counts only when the result
    // is true. An empty text, a leading blank or "+" and a number beyond 32 bits fail too; "-5"
    // passes, as no range is checked here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() && end == text.data() + text.size();
}

bool FieldDefsContain(const TFieldDefs& fieldDefs, const std::string& name) {
    for (std::int32_t i = 0; i < fieldDefs.Count(); ++i) {
        if (SameUpperCase(fieldDefs[i].Name, name)) return true;
    }
    return false;
}

void SplitFieldList(std::vector<std::string>& list, const std::string& text) {
    // Clearing comes first, so text must not refer to an entry of list.
    list.clear();
    // Without this return the loop would add one empty name for an empty text.
    if (text.empty()) return;
    std::string rest = text;
    std::replace(rest.begin(), rest.end(), ',', ';');
    std::size_t start = 0;
    for (;;) {
        // Each pass takes one entry, and empty ones are kept so that positions in parallel lists
        // still match. " A ,B;;C" becomes " A ;B;;C" and gives "A", "B", "" and "C"; "A;" gives
        // "A" and "", since substr accepts a start equal to the length.
        const std::size_t end = rest.find(';', start);
        std::string name = rest.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t first = name.find_first_not_of(' ');
        // An entry of blanks alone has no first character to keep, and substr would throw on npos.
        // Only spaces are trimmed; a tab stays part of the name.
        name = first == std::string::npos
                   ? std::string()
                   : name.substr(first, name.find_last_not_of(' ') - first + 1);
        list.push_back(std::move(name));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void FieldDefsToEngineFieldDefs(const TFieldDefs& source, TZEMFieldDefs& dest) {
    dest.Clear();
    for (std::int32_t i = 0; i < source.Count(); ++i) {
        TZEMFieldDef* field = dest.AddFieldDef();
        field->Name = source[i].Name.substr(0, kMaxNameLength);
        SetEngineType(source[i], *field);
    }
}

void CheckFieldDefsToEngineFieldDefs(const TFieldDefs& source) {
    // One scratch definition is overwritten for each column, since only the exceptions matter
    // here.
    TZEMFieldDef field;
    for (std::int32_t i = 0; i < source.Count(); ++i) SetEngineType(source[i], field);
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& source, TZEMAdvFieldDefs& dest) {
    dest.Clear();
    dest.Reserve(source.Count());
    for (std::int32_t i = 0; i < source.Count(); ++i) {
        TZEMAdvFieldDef* field = dest.Add();
        field->Name = source[i].Name;
        // Only the type goes through the catalogue. The size is copied as it stands, so a size
        // without a slot is not noticed until the engine definitions are built.
        field->DataType = FieldTypeToAdvancedType(source[i].DataType);
        field->Size = source[i].Size;
        field->Required = source[i].Required;
    }
}

void AdvFieldDefsToFieldDefs(const TZEMAdvFieldDefs& source, TFieldDefs& dest) {
    dest.Clear();
    dest.Reserve(source.GetCount());
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEMAdvFieldDef& field = *source.GetItem(i);
        dest.Add(field.Name, AdvancedTypeToFieldType(field.DataType), field.Size, field.Required);
    }
}

void AdvFieldDefsToEngineDefs(const TZEMAdvFieldDefs& source, const TZEMIndexDefs& indexDefs,
                              bool temporary, TZEMFieldDefs& fieldDefs,
                              TZEMConstraintDefs& constraintDefs) {
    fieldDefs.Clear();
    constraintDefs.Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEMAdvFieldDef& adv = *source.GetItem(i);
        TZEMFieldDef* field = fieldDefs.AddFieldDef();
        field->Name = adv.Name;
        field->SetDataType(adv.DataType, adv.Size);
        field->BlobCompressionAlgorithm = adv.BlobCompressionAlgorithm;
        field->BlobCompressionMode = adv.BlobCompressionMode;
        // Zero or a negative size means "not given" and takes the engine's default.
        field->BlobBlockSize =
            adv.BlobBlockSize > 0 ? adv.BlobBlockSize : TZEMFieldDef::kDefaultBlobBlockSize;
        field->AutoincIncrement = adv.AutoincIncrement;
        field->AutoincInitialValue = adv.AutoincInitialValue;
        field->AutoincMinValue = adv.AutoincMinValue;
        field->AutoincMaxValue = adv.AutoincMaxValue;
        field->AutoincCycled = adv.AutoincCycled;
        field->DefaultValue.Assign(adv.DefaultValue, true);
        // Skips only the constraints declared on columns; the index loop below still runs for a
        // temporary table.
        if (temporary) continue;
        if (adv.Required) constraintDefs.AddNotNull()->TargetName = adv.Name;
        // One bound is enough: a column with MinValue 1 and no MaxValue gets a single check whose
        // MaxValue is null. The check finds its column by name here, whereas the conversions back
        // go by TargetID.
        if (!adv.MinValue.IsNull() || !adv.MaxValue.IsNull()) {
            TZEMConstraintDefCheck* check = constraintDefs.AddCheck();
            check->TargetName = adv.Name;
            check->MinValue.Assign(adv.MinValue, true);
            check->MaxValue.Assign(adv.MaxValue, true);
        }
    }
    // Runs once all columns are done, so the constraints from indexes follow the NOT NULL and
    // check constraints in the list.
    for (std::int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        MakeIndexConstraint(*indexDefs.GetIndexDef(i), constraintDefs);
    }
}

std::int32_t AdvSizeOf(const TZEMFieldDef& field) {
    return field.AdvancedType == aftGuid ? 0 : field.Size;
}

std::uint8_t AdvCompressionOf(const TZEMFieldDef& field) {
    const std::uint8_t algorithm = field.BlobCompressionAlgorithm;
    return algorithm >= 1 && algorithm <= 3 ? algorithm : 0;
}

void EngineDefsToAdvFieldDefs(const TZEMFieldDefs& visibleDefs, const TZEMFieldDefs& storedDefs,
                              const TZEMConstraintDefs& constraintDefs, TZEMAdvFieldDefs& dest) {
    dest.Clear();
    dest.Reserve(visibleDefs.GetCount());
    // Adds one entry per visible column in the same order, so a position in visibleDefs is also
    // the position in dest. The constraint loop below relies on this.
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *visibleDefs.GetFieldDef(i);
        TZEMAdvFieldDef* adv = dest.Add();
        adv->Name = field.Name;
        adv->FieldID = field.ObjectID;
        adv->DataType = field.AdvancedType;
        adv->Size = AdvSizeOf(field);
        adv->AutoincIncrement = field.AutoincIncrement;
        adv->AutoincInitialValue = field.AutoincInitialValue;
        adv->AutoincMinValue = field.AutoincMinValue;
        adv->AutoincMaxValue = field.AutoincMaxValue;
        adv->AutoincCycled = field.AutoincCycled;
        adv->BlobCompressionAlgorithm = AdvCompressionOf(field);
        adv->BlobCompressionMode = field.BlobCompressionMode;
        adv->BlobBlockSize = field.BlobBlockSize;
        adv->DefaultValue.Assign(field.DefaultValue, true);
    }
    for (std::int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const TZEMConstraintDef& constraint = *constraintDefs.GetConstraintDef(i);
        const std::int32_t column = DeclaredColumn(constraint, visibleDefs, storedDefs);
        // Covers both keys and constraints on stored columns that are not visible.
        if (column < 0) continue;
        TZEMAdvFieldDef& adv = *dest.GetItem(column);
        if (constraint.ConstraintType == kConstraintNotNull) {
            adv.Required = true;
            continue;
        }
        // The cast holds because DeclaredColumn gives a column only for NOT NULL and CHECK, and
        // NOT NULL has been dealt with above.
        const auto& check = static_cast<const TZEMConstraintDefCheck&>(constraint);
        // Both bounds are assigned, null ones included, so the last of several checks on a column
        // decides.
        adv.MinValue.Assign(check.MinValue, true);
        adv.MaxValue.Assign(check.MaxValue, true);
    }
}

bool EngineDefsConvertToAdvFieldDefs(const TZEMFieldDefs& visibleDefs,
                                     const TZEMFieldDefs& storedDefs,
                                     const TZEMConstraintDefs& constraintDefs) {
    try {
        for (std::int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
            // The position is dropped; only whether the call raises counts.
            DeclaredColumn(*constraintDefs.GetConstraintDef(i), visibleDefs, storedDefs);
        }
    } catch (const EZEMException&) {
        // Other kinds of exception are not turned into an answer and reach the caller.
        return false;
    }
    return true;
}

void EngineDefsToFieldDefs(const TZEMFieldDefs& visibleDefs,
                           const TZEMConstraintDefs& constraintDefs, TFieldDefs& dest) {
    dest.Clear();
    dest.Reserve(visibleDefs.GetCount());
    for (std::int32_t i = 0; i < visibleDefs.GetCount(); ++i) {
        const TZEMFieldDef& field = *visibleDefs.GetFieldDef(i);
        const bool sized = AdvancedTypeHasSize(field.AdvancedType) && field.AdvancedType != aftGuid;
        // Required starts out false for every column, and the constraint loop then sets it.
        dest.Add(field.Name, AdvancedTypeToFieldType(field.AdvancedType), sized ? field.Size : 0,
                 false);
    }
    for (std::int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const TZEMConstraintDef& constraint = *constraintDefs.GetConstraintDef(i);
        if (constraint.ConstraintType != kConstraintNotNull) continue;
        // Compares the visible column's own ObjectID, without the stored list that VisibleColumnOf
        // uses, so a constraint that matches nothing is passed over instead of raising. Since dest
        // was filled in visible order, j indexes both lists.
        for (std::int32_t j = 0; j < visibleDefs.GetCount(); ++j) {
            if (visibleDefs.GetFieldDef(j)->ObjectID != constraint.TargetID) continue;
            if (dest[j].DataType != ftAutoInc) dest[j].Required = true;
        }
    }
}

void BuildIndexDef(TZEMIndexDef& indexDef, const std::string& name, const std::string& fields,
                   const TFieldDefs& fieldDefs, const std::string& keyLengths,
                   const std::string& caseInsFields, const std::string& descFields, bool temporary,
                   std::uint8_t options) {
    // Both tests precede the first write, so an empty name or field list leaves indexDef as it
    // was. The errors raised inside the loop come after it has been partly filled.
    if (name.empty()) throw EZEMException::CreateFmt(20048, "Invalid index name '%s'", name);
    if (fields.empty()) {
        throw EZEMException::CreateFmt(20049, "Cannot find index field '%s'", fields);
    }
    indexDef.Name = name;
    indexDef.Unique = (options & ixUnique) != 0;
    indexDef.Primary = (options & ixPrimary) != 0;
    indexDef.Temporary = temporary;
    std::vector<std::string> names, desc, caseIns, lengths;
    // Key lengths pair with fields by position, while the descending and case-insensitive lists
    // are matched by name, so their order does not matter.
    SplitFieldList(names, fields);
    SplitFieldList(desc, descFields);
    SplitFieldList(caseIns, caseInsFields);
    SplitFieldList(lengths, keyLengths);
    // Sets the column count first, as the loop fills existing columns through GetColumn. An empty
    // entry, as in "A;;B", counts as a column too and reaches the field check as an empty name.
    indexDef.SetColumnCount(static_cast<std::int32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!FieldDefsContain(fieldDefs, names[i])) {
            throw EZEMException::CreateFmt(20050, "Cannot find index field '%s'", names[i]);
        }
        TZEMIndexColumn& column = indexDef.GetColumn(static_cast<std::int32_t>(i));
        column.FieldName = names[i];
        // The option speaks for all columns only when no list is given. For fields "A;B" with
        // ixDescending, an empty descFields makes both descending, but "B" leaves A ascending.
        // Case-insensitivity below works the same way.
        column.Descending =
            Contains(desc, names[i]) || ((options & ixDescending) != 0 && descFields.empty());
        column.CaseInsensitive = Contains(caseIns, names[i]) ||
                                 ((options & ixCaseInsensitive) != 0 && caseInsFields.empty());
        // For fields "A;B;C;D" the lengths "10;;30" give 10, 20, 30 and 20. Entries beyond the
        // last field are never parsed, so they cannot raise.
        column.Length =
            i < lengths.size() && !lengths[i].empty() ? KeyLength(lengths[i]) : kDefaultKeyLength;
    }
}

void EngineIndexDefToAdvIndexDef(const TZEMIndexDef& source, TZEMAdvIndexDef& dest) {
    std::vector<std::string> names, desc, caseIns, lengths;
    for (std::int32_t i = 0; i < source.GetColumnCount(); ++i) {
        const TZEMIndexColumn& column = source.GetColumn(i);
        names.push_back(column.FieldName);
        if (column.Descending) desc.push_back(column.FieldName);
        if (column.CaseInsensitive) caseIns.push_back(column.FieldName);
        // Writes a length for every column, even one equal to the default, so the entries stay in
        // step with Fields when BuildIndexDef splits them again.
        lengths.push_back(std::to_string(column.Length));
    }
    dest.Name = source.Name;
    dest.Fields = Join(names);
    dest.DescFields = Join(desc);
    dest.CaseInsFields = Join(caseIns);
    dest.KeyLengths = Join(lengths);
    // ixDescending and ixCaseInsensitive need not be set: the lists name each such column, so an
    // index descending on both A and B carries "A;B" in DescFields and BuildIndexDef reads the
    // same columns back.
    dest.Options = static_cast<std::uint8_t>((source.Unique ? ixUnique : 0) |
                                             (source.Primary ? ixPrimary : 0));
    dest.Temporary = source.Temporary;
}

void IndexDefsToAdvIndexDefs(const TIndexDefs& source, TZEMAdvIndexDefs& dest) {
    dest.Clear();
    for (std::int32_t i = 0; i < source.Count(); ++i) {
        TZEMAdvIndexDef* adv = dest.Add();
        adv->Name = source[i].Name;
        adv->Fields = source[i].Fields;
        adv->DescFields = source[i].DescFields;
        adv->CaseInsFields = source[i].CaseInsFields;
        adv->Options = source[i].Options;
    }
}

void AdvIndexDefsToIndexDefs(const TZEMAdvIndexDefs& source, TIndexDefs& dest) {
    dest.Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEMAdvIndexDef& adv = *source.GetItem(i);
        // KeyLengths and Temporary are not passed on, so an index taken through TIndexDefs and
        // back to the engine gets the default length of 20 for every column.
        TIndexDef& index = dest.Add(adv.Name, adv.Fields, adv.Options);
        index.DescFields = adv.DescFields;
        index.CaseInsFields = adv.CaseInsFields;
    }
}

void AdvIndexDefsToEngineIndexDefs(const TZEMAdvIndexDefs& source, const TFieldDefs& fieldDefs,
                                   TZEMIndexDefs& dest) {
    dest.Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        const TZEMAdvIndexDef& adv = *source.GetItem(i);
        // The new definition is already in dest when BuildIndexDef raises, so after an exception
        // dest holds the earlier indexes and an incomplete last one.
        BuildIndexDef(*dest.AddIndexDef(), adv.Name, adv.Fields, fieldDefs, adv.KeyLengths,
                      adv.CaseInsFields, adv.DescFields, adv.Temporary, adv.Options);
    }
}

void EngineIndexDefsToAdvIndexDefs(const TZEMIndexDefs& source, TZEMAdvIndexDefs& dest) {
    dest.Clear();
    for (std::int32_t i = 0; i < source.GetCount(); ++i) {
        EngineIndexDefToAdvIndexDef(*source.GetIndexDef(i), *dest.Add());
    }
}

}  // namespace orlo::engine

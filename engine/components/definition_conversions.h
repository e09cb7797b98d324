// Conversions between the three descriptions of a table's columns and indexes: the
// framework's definitions (what a program sees), the extended definitions (everything SQL
// can declare) and the storage engine's definitions with their constraints. Every
// conversion clears its destination first; one that fails leaves it partly filled. Types
// map through the type catalogue; field lists are ";"-separated names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/adv_field_defs.h"
#include "engine/components/adv_index_defs.h"
#include "engine/components/framework/field_def.h"
#include "engine/components/framework/index_def.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"

namespace orlo::engine {

// Name (up to 255 characters), advanced type and size.
void FieldDefsToEngineFieldDefs(const TFieldDefs& source, TZEMFieldDefs& dest);
// Raises what FieldDefsToEngineFieldDefs raises for the same definitions (30289 for a type
// the catalogue lacks, 30007 for one without a slot of that size), building nothing.
void CheckFieldDefsToEngineFieldDefs(const TFieldDefs& source);
// Name, type, size and Required only.
void FieldDefsToAdvFieldDefs(const TFieldDefs& source, TZEMAdvFieldDefs& dest);
void AdvFieldDefsToFieldDefs(const TZEMAdvFieldDefs& source, TFieldDefs& dest);
// Columns with their BLOB, auto-increment and default settings; unless temporary, NOT NULL
// and MINVALUE/MAXVALUE constraints; then the constraint each index implies.
void AdvFieldDefsToEngineDefs(const TZEMAdvFieldDefs& source, const TZEMIndexDefs& indexDefs,
                              bool temporary, TZEMFieldDefs& fieldDefs,
                              TZEMConstraintDefs& constraintDefs);
// What an extended definition shows of a stored column: no size for a GUID, no compression
// for an algorithm outside 1..3.
std::int32_t AdvSizeOf(const TZEMFieldDef& field);
std::uint8_t AdvCompressionOf(const TZEMFieldDef& field);
// The visible columns with what the constraints on their stored columns declare. A
// constraint on a stored column that does not exist raises 30032 (NOT NULL) or 30031
// (CHECK); a kind other than primary, unique, NOT NULL and CHECK raises 30039.
void EngineDefsToAdvFieldDefs(const TZEMFieldDefs& visibleDefs, const TZEMFieldDefs& storedDefs,
                              const TZEMConstraintDefs& constraintDefs, TZEMAdvFieldDefs& dest);
// Whether EngineDefsToAdvFieldDefs converts with these lists without raising.
bool EngineDefsConvertToAdvFieldDefs(const TZEMFieldDefs& visibleDefs,
                                     const TZEMFieldDefs& storedDefs,
                                     const TZEMConstraintDefs& constraintDefs);
// Sizes only for sized types (never GUID); NOT NULL makes a column Required unless it is an
// auto-increment field.
void EngineDefsToFieldDefs(const TZEMFieldDefs& visibleDefs,
                           const TZEMConstraintDefs& constraintDefs, TFieldDefs& dest);
// Name, field lists and options; no key lengths, not temporary.
void IndexDefsToAdvIndexDefs(const TIndexDefs& source, TZEMAdvIndexDefs& dest);
void AdvIndexDefsToIndexDefs(const TZEMAdvIndexDefs& source, TIndexDefs& dest);
// Each through BuildIndexDef, checking the fields against fieldDefs.
void AdvIndexDefsToEngineIndexDefs(const TZEMAdvIndexDefs& source, const TFieldDefs& fieldDefs,
                                   TZEMIndexDefs& dest);
void EngineIndexDefsToAdvIndexDefs(const TZEMIndexDefs& source, TZEMAdvIndexDefs& dest);

// Fills an engine index definition. An empty name raises 20048, empty fields 20049, a field
// fieldDefs lack 20050, a key length that is not a number EConvertError. Options bits 2
// and 3 make every column descending / case-insensitive when the list of such fields is
// empty; a missing or empty key length is 20.
void BuildIndexDef(TZEMIndexDef& indexDef, const std::string& name, const std::string& fields,
                   const TFieldDefs& fieldDefs, const std::string& keyLengths,
                   const std::string& caseInsFields, const std::string& descFields, bool temporary,
                   std::uint8_t options);
// Whether text is a key length, a whole decimal number, given in length.
bool ParseKeyLength(const std::string& text, std::int32_t& length);
// Options get bit 1 when unique and bit 0 when primary, no others.
void EngineIndexDefToAdvIndexDef(const TZEMIndexDef& source, TZEMAdvIndexDef& dest);
// "," counts as ";"; the list gets the trimmed entries in order, empty ones included (an
// empty text gives none).
void SplitFieldList(std::vector<std::string>& list, const std::string& text);
bool FieldDefsContain(const TFieldDefs& fieldDefs, const std::string& name);

}  // namespace orlo::engine

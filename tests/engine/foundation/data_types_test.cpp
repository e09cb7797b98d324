// The type catalogue is constant data that the code publishes as SQLFieldTypes.
// These tests check what a copy of it could not: that every lookup agrees with a
// plain first-match scan of the rows, which outcomes that rule decides, the rows
// that share a name, the reverse mappings, and the slot sizes records are built from.
#include "engine/foundation/values/data_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/memory_manager.h"

namespace orlo::engine {
namespace {

// First row of the type catalogue matching a predicate, by a plain scan from row 1.
template <typename Match>
const TSQLFieldType* FirstMatch(Match match) {
    for (const TSQLFieldType& row : SQLFieldTypes) {
        if (match(row)) return &row;
    }
    return nullptr;
}

// The lookups use indexes built at compile time; a scan of the rows is their oracle.
TEST(DataTypes, LookupsAgreeWithAFirstMatchScanOfTheRows) {
    for (int code = 0; code < 256; ++code) {
        auto c = static_cast<std::uint8_t>(code);
        const auto* byAdvanced = FirstMatch([c](auto& r) { return r.AdvancedType == c; });
        const auto* byBase = FirstMatch([c](auto& r) { return r.BaseType == c; });
        EXPECT_EQ(AdvancedTypeToBaseType(c), byAdvanced ? byAdvanced->BaseType : 0) << code;
        EXPECT_EQ(AdvancedTypeToFieldType(c), byAdvanced ? byAdvanced->FieldType : ftUnknown);
        EXPECT_EQ(AdvancedTypeToName(c), byAdvanced ? byAdvanced->Name : "Unknown") << code;
        EXPECT_EQ(BaseTypeToAdvancedType(c), byBase ? byBase->AdvancedType : 0) << code;
        EXPECT_EQ(BaseTypeToName(c), byBase ? byBase->Name : "Unknown") << code;
    }
    for (int ft = ftUnknown; ft <= ftFMTBcd; ++ft) {
        auto f = static_cast<TFieldType>(ft);
        const auto* row = FirstMatch([f](auto& r) { return r.FieldType == f; });
        if (row != nullptr) {
            EXPECT_EQ(FieldTypeToAdvancedType(f), row->AdvancedType) << ft;
        }
    }
}

// Each advanced type with the names of its rows in catalogue order, its base type and
// the field type of its first row. Together with the two tests below this pins every
// row: names and codes here, the later rows of a shared name in SharedNames.
TEST(DataTypes, NamesAndTypesOfEachAdvancedType) {
    struct Case {
        std::uint8_t advanced;
        const char* names;
        std::uint8_t base;
        TFieldType field;
    } cases[] = {
        {aftChar, "CHAR FIXEDCHAR", dtChar, ftFixedChar},
        {aftString, "STRING VARCHAR VARCHAR2", dtString, ftString},
        {aftWideChar, "WIDECHAR FIXEDWIDECHAR", dtWideChar, ftWideString},
        {aftWideString, "WIDESTRING WIDEVARCHAR", dtWideString, ftWideString},
        {aftShortInt, "SHORTINT SIGNEDINT8", dtShortInt, ftSmallint},
        {aftSmallInt, "SMALLINT SIGNEDINT16", dtSmallInt, ftSmallint},
        {aftInteger, "INTEGER SIGNEDINT32", dtInteger, ftInteger},
        {aftLargeInt, "LARGEINT INT64 SIGNEDINT64", dtLargeInt, ftLargeint},
        {aftByte, "BYTE UNSIGNEDINT8", dtByte, ftWord},
        {aftWord, "WORD UNSIGNEDINT16", dtWord, ftWord},
        {aftCardinal, "CARDINAL UNSIGNEDINT32", dtCardinal, ftLargeint},
        {aftAutoInc, "AUTOINC", dtInteger, ftAutoInc},
        {aftAutoIncShortInt, "AUTOINCSHORTINT", dtShortInt, ftAutoInc},
        {aftAutoIncSmallInt, "AUTOINCSMALLINT", dtSmallInt, ftAutoInc},
        {aftAutoIncInteger, "AUTOINCINTEGER", dtInteger, ftAutoInc},
        {aftAutoIncLargeInt, "AUTOINCLARGEINT", dtLargeInt, ftLargeint},
        {aftAutoIncByte, "AUTOINCBYTE", dtByte, ftAutoInc},
        {aftAutoIncWord, "AUTOINCWORD", dtWord, ftAutoInc},
        {aftAutoIncCardinal, "AUTOINCCARDINAL", dtCardinal, ftAutoInc},
        {aftSingle, "SINGLE", dtSingle, ftFloat},
        {aftFloat, "FLOAT FLOAT DOUBLE", dtFloat, ftFloat},
        {aftExtended, "EXTENDED", dtExtended, ftFloat},
        {aftLogical, "LOGICAL BOOLEAN BOOL BIT", dtLogical, ftBoolean},
        {aftCurrency, "CURRENCY MONEY", dtCurrency, ftCurrency},
        {aftDate, "DATE", dtDate, ftDate},
        {aftTime, "TIME", dtTime, ftTime},
        {aftDateTime, "DATETIME", dtDateTime, ftDateTime},
        {aftTimeStamp, "TIMESTAMP", dtDateTime, ftTimeStamp},
        {aftBytes, "BYTES", dtBytes, ftBytes},
        {aftVarBytes, "VARBYTES", dtVarBytes, ftVarBytes},
        {aftBlob, "BLOB BLOB BLOB BLOB BLOB BLOB", dtBlob, ftBlob},
        {aftGraphic, "GRAPHIC", dtBlob, ftGraphic},
        {aftMemo, "MEMO CLOB", dtMemo, ftMemo},
        {aftFormattedMemo, "FORMATTEDMEMO", dtMemo, ftFmtMemo},
        {aftWideMemo, "WIDEMEMO WIDECLOB", dtWideMemo, ftBlob},
        {aftGuid, "GUID", dtChar, ftGuid},
    };
    ASSERT_EQ(SQLFieldTypes.size(), 62u);
    std::size_t rowsSeen = 0;
    for (const Case& c : cases) {
        std::string names;
        for (const TSQLFieldType& row : SQLFieldTypes) {
            if (row.AdvancedType != c.advanced) continue;
            names += (names.empty() ? "" : " ") + std::string(row.Name);
            // Every row of a type has the type's base: the lookup reads only the first.
            EXPECT_EQ(row.BaseType, c.base) << row.Name;
            ++rowsSeen;
        }
        EXPECT_EQ(names, c.names) << int(c.advanced);
        EXPECT_EQ(AdvancedTypeToBaseType(c.advanced), c.base) << c.names;
        EXPECT_EQ(AdvancedTypeToFieldType(c.advanced), c.field) << c.names;
        EXPECT_EQ(AdvancedTypeToName(c.advanced),
                  std::string(c.names).substr(0, std::string(c.names).find(' ')));
    }
    EXPECT_EQ(rowsSeen, SQLFieldTypes.size()) << "a row with an advanced type outside 1 to 36";
}

// A name that repeats (FLOAT, BLOB) keeps its advanced and base type: the repeats exist
// only so that more dataset field types map back, and a name lookup stops at the first.
TEST(DataTypes, SharedNamesOnlyAddFieldTypes) {
    std::map<std::string_view, std::vector<const TSQLFieldType*>> byName;
    for (const TSQLFieldType& row : SQLFieldTypes) byName[row.Name].push_back(&row);
    std::map<std::string_view, std::set<TFieldType>> shared;
    for (const auto& [name, rows] : byName) {
        if (rows.size() == 1) continue;
        for (const TSQLFieldType* row : rows) {
            EXPECT_EQ(row->AdvancedType, rows.front()->AdvancedType) << name;
            EXPECT_EQ(row->BaseType, rows.front()->BaseType) << name;
            shared[name].insert(row->FieldType);
        }
    }
    const std::map<std::string_view, std::set<TFieldType>> expected = {
        {"FLOAT", {ftFloat, ftBCD}},
        {"BLOB", {ftBlob, ftParadoxOle, ftTypedBinary, ftDBaseOle, ftOraBlob, ftOraClob}},
    };
    EXPECT_EQ(shared, expected);
    for (const auto& [name, fields] : expected) {
        for (TFieldType f : fields) {
            EXPECT_EQ(AdvancedTypeToName(FieldTypeToAdvancedType(f)), name) << int(f);
        }
    }
}

// Base and field types map back to the advanced type of their first row. For a base
// type that is its lowest advanced type; for field types the row order decides
// (ftFloat reaches FLOAT before SINGLE, ftSmallint SMALLINT before SHORTINT).
TEST(DataTypes, ReverseMappingsFollowRowOrder) {
    for (std::uint8_t base = dtChar; base <= kLastBaseDataType; ++base) {
        std::uint8_t lowest = 0;
        for (std::uint8_t a = aftChar; a <= aftGuid && lowest == 0; ++a) {
            if (AdvancedTypeToBaseType(a) == base) lowest = a;
        }
        EXPECT_NE(lowest, 0) << "base type " << int(base) << " has no row";
        EXPECT_EQ(BaseTypeToAdvancedType(base), lowest) << int(base);
        EXPECT_EQ(AdvancedTypeToBaseType(BaseTypeToAdvancedType(base)), base);
        EXPECT_EQ(BaseTypeToName(base), AdvancedTypeToName(lowest)) << int(base);
    }
    EXPECT_EQ(BaseTypeToAdvancedType(dtWideChar), aftWideChar);
    EXPECT_EQ(BaseTypeToAdvancedType(dtSingle), aftSingle);
    EXPECT_EQ(BaseTypeToAdvancedType(dtFloat), aftFloat);
    EXPECT_EQ(BaseTypeToName(dtFloat), "FLOAT");
    EXPECT_EQ(BaseTypeToName(25), "Unknown");
    EXPECT_EQ(AdvancedTypeToBaseType(aftGuid), dtChar);

    struct Case {
        TFieldType field;
        std::uint8_t advanced;
    } cases[] = {
        {ftString, aftString},       {ftSmallint, aftSmallInt},   {ftInteger, aftInteger},
        {ftWord, aftWord},           {ftBoolean, aftLogical},     {ftFloat, aftFloat},
        {ftCurrency, aftCurrency},   {ftBCD, aftFloat},           {ftDate, aftDate},
        {ftTime, aftTime},           {ftDateTime, aftDateTime},   {ftBytes, aftBytes},
        {ftVarBytes, aftVarBytes},   {ftAutoInc, aftAutoInc},     {ftBlob, aftBlob},
        {ftMemo, aftMemo},           {ftGraphic, aftGraphic},     {ftFmtMemo, aftFormattedMemo},
        {ftParadoxOle, aftBlob},     {ftDBaseOle, aftBlob},       {ftTypedBinary, aftBlob},
        {ftFixedChar, aftChar},      {ftWideString, aftWideChar}, {ftLargeint, aftLargeInt},
        {ftOraBlob, aftBlob},        {ftOraClob, aftBlob},        {ftGuid, aftGuid},
        {ftTimeStamp, aftTimeStamp},
    };
    std::set<int> mapped;
    for (const Case& c : cases) {
        EXPECT_EQ(FieldTypeToAdvancedType(c.field), c.advanced) << int(c.field);
        mapped.insert(c.field);
    }
    for (int ft = ftUnknown; ft <= ftFMTBcd; ++ft) {
        if (mapped.count(ft) != 0) continue;
        try {
            FieldTypeToAdvancedType(static_cast<TFieldType>(ft));
            ADD_FAILURE() << "no error for field type " << ft;
        } catch (const EZEMException& e) {
            EXPECT_EQ(e.NativeError(), 30289);
            EXPECT_NE(std::string(e.what()).find("'" + std::to_string(ft) + "'"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(mapped.size(), 28u);  // ten field types of 38 have no row
}

TEST(DataTypes, Predicates) {
    struct Case {
        bool (*predicate)(std::uint8_t);
        const char* name;
        std::vector<int> trueFor;
    } cases[] = {
        {IsStringBaseType, "IsStringBaseType", {1, 2, 3, 4}},
        {IsWideStringBaseType, "IsWideStringBaseType", {2, 4}},
        {IsVarStringBaseType, "IsVarStringBaseType", {3, 4}},
        {IsNumericBaseType, "IsNumericBaseType", {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
        {IsDateTimeBaseType, "IsDateTimeBaseType", {15, 16, 17}},
        {IsBlobBaseType, "IsBlobBaseType", {18, 19, 20}},
        {IsStringAdvancedType, "IsStringAdvancedType", {1, 2, 3, 4, 36}},
        {IsBytesAdvancedType, "IsBytesAdvancedType", {29, 30}},
        {IsAutoincAdvancedType, "IsAutoincAdvancedType", {12, 13, 14, 15, 16, 17, 18, 19}},
        {IsBlobAdvancedType, "IsBlobAdvancedType", {31, 32, 33, 34, 35}},
        {IsNumericAdvancedType,
         "IsNumericAdvancedType",
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24}},
        {IsDateTimeAdvancedType, "IsDateTimeAdvancedType", {25, 26, 27, 28}},
        {AdvancedTypeHasSize, "AdvancedTypeHasSize", {1, 2, 3, 4, 29, 30}},
        {IsConvertibleAdvancedType,
         "IsConvertibleAdvancedType",
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 33, 34, 35}},
    };
    for (const Case& c : cases) {
        for (int code = 0; code < 256; ++code) {
            bool expected = std::find(c.trueFor.begin(), c.trueFor.end(), code) != c.trueFor.end();
            EXPECT_EQ(c.predicate(static_cast<std::uint8_t>(code)), expected)
                << c.name << "(" << code << ")";
        }
    }
}

TEST(DataTypes, SlotSizes) {
    struct Case {
        std::uint8_t type;
        std::int32_t size, expected;
    } cases[] = {
        {dtChar, 10, 11},   {dtWideChar, 10, 22}, {dtString, 0, 1},   {dtWideString, 10, 22},
        {dtShortInt, 9, 1}, {dtSmallInt, 0, 2},   {dtInteger, 0, 4},  {dtLargeInt, 0, 8},
        {dtByte, 0, 1},     {dtWord, 0, 2},       {dtCardinal, 0, 4}, {dtSingle, 0, 4},
        {dtFloat, 0, 8},    {dtExtended, 0, 10},  {dtDate, 0, 4},     {dtTime, 0, 4},
        {dtDateTime, 0, 8}, {dtBlob, 5, 10},      {dtMemo, 1000, 10}, {dtWideMemo, 0, 10},
        {dtLogical, 0, 2},  {dtCurrency, 0, 8},   {dtBytes, 10, 11},  {dtVarBytes, 10, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDataTypeSize(c.type, c.size), c.expected) << int(c.type);
    }
    EXPECT_THROW(GetDataTypeSize(dtString, INT32_MAX), std::overflow_error);
    EXPECT_THROW(GetDataTypeSize(dtWideString, INT32_MAX / 2), std::overflow_error);
    for (std::uint8_t unknown : {std::uint8_t{0}, std::uint8_t{25}}) {
        try {
            GetDataTypeSize(unknown, 0);
            ADD_FAILURE();
        } catch (const EZEMException& e) {
            EXPECT_EQ(e.NativeError(), 30050);
            EXPECT_EQ(std::string(e.what()).rfind("Unknown DataType: 'Unknown'", 0), 0u);
        }
    }
}

// A record gives every column a slot of its base type's size. Every advanced type has
// one; it grows with the declared size exactly for the types declared with a size, and
// for GUID, a CHAR whose size the engine fixes instead of the declaration.
TEST(DataTypes, EveryAdvancedTypeHasASlotThatGrowsOnlyWithADeclaredSize) {
    for (std::uint8_t a = aftChar; a <= aftGuid; ++a) {
        std::uint8_t base = AdvancedTypeToBaseType(a);
        std::int32_t small = GetDataTypeSize(base, 10);
        std::int32_t large = GetDataTypeSize(base, 20);
        EXPECT_GT(small, 0) << AdvancedTypeToName(a);
        EXPECT_EQ(large > small, AdvancedTypeHasSize(a) || a == aftGuid) << AdvancedTypeToName(a);
    }
}

TEST(DataTypes, CopyTypedValueTakesTerminatorsAndFixedSizes) {
    std::int32_t size = 0;
    void* text = CopyTypedValue(dtString, "abc", size);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::memcmp(text, "abc", 4), 0);
    EXPECT_EQ(MemoryManager().GetMemSize(text), 4);
    MemoryManager().FreeAndNillMem(text);

    void* wide = CopyTypedValue(dtWideChar, u"ab", size);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(wide, u"ab", 6), 0);
    MemoryManager().FreeAndNillMem(wide);

    long double x = 1.25L;
    unsigned char extended[10];
    StoreExtended(extended, x);
    void* copy = CopyTypedValue(dtExtended, extended, size);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(LoadExtended(copy), 1.25L);
    MemoryManager().FreeAndNillMem(copy);
}

}  // namespace
}  // namespace orlo::engine

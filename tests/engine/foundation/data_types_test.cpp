#include "engine/foundation/data_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/foundation/engine_exception.h"
#include "engine/foundation/memory_manager.h"

namespace orlo::engine {
namespace {

// The catalogue as published: name, advanced type, base type, field type.
const TSQLFieldType kExpected[62] = {
    {"CHAR", 1, 1, ftFixedChar},
    {"FIXEDCHAR", 1, 1, ftFixedChar},
    {"STRING", 2, 3, ftString},
    {"VARCHAR", 2, 3, ftString},
    {"VARCHAR2", 2, 3, ftString},
    {"WIDECHAR", 3, 2, ftWideString},
    {"FIXEDWIDECHAR", 3, 2, ftWideString},
    {"WIDESTRING", 4, 4, ftWideString},
    {"WIDEVARCHAR", 4, 4, ftWideString},
    {"SMALLINT", 6, 6, ftSmallint},
    {"SIGNEDINT16", 6, 6, ftSmallint},
    {"SHORTINT", 5, 5, ftSmallint},
    {"SIGNEDINT8", 5, 5, ftSmallint},
    {"INTEGER", 7, 7, ftInteger},
    {"SIGNEDINT32", 7, 7, ftInteger},
    {"LARGEINT", 8, 8, ftLargeint},
    {"INT64", 8, 8, ftLargeint},
    {"SIGNEDINT64", 8, 8, ftLargeint},
    {"WORD", 10, 10, ftWord},
    {"UNSIGNEDINT16", 10, 10, ftWord},
    {"BYTE", 9, 9, ftWord},
    {"UNSIGNEDINT8", 9, 9, ftWord},
    {"CARDINAL", 11, 11, ftLargeint},
    {"UNSIGNEDINT32", 11, 11, ftLargeint},
    {"AUTOINC", 12, 7, ftAutoInc},
    {"AUTOINCSHORTINT", 13, 5, ftAutoInc},
    {"AUTOINCSMALLINT", 14, 6, ftAutoInc},
    {"AUTOINCINTEGER", 15, 7, ftAutoInc},
    {"AUTOINCLARGEINT", 16, 8, ftLargeint},
    {"AUTOINCBYTE", 17, 9, ftAutoInc},
    {"AUTOINCWORD", 18, 10, ftAutoInc},
    {"AUTOINCCARDINAL", 19, 11, ftAutoInc},
    {"FLOAT", 21, 13, ftFloat},
    {"FLOAT", 21, 13, ftBCD},
    {"SINGLE", 20, 12, ftFloat},
    {"DOUBLE", 21, 13, ftFloat},
    {"EXTENDED", 22, 14, ftFloat},
    {"LOGICAL", 23, 21, ftBoolean},
    {"BOOLEAN", 23, 21, ftBoolean},
    {"BOOL", 23, 21, ftBoolean},
    {"BIT", 23, 21, ftBoolean},
    {"CURRENCY", 24, 22, ftCurrency},
    {"MONEY", 24, 22, ftCurrency},
    {"DATE", 25, 15, ftDate},
    {"TIME", 26, 16, ftTime},
    {"DATETIME", 27, 17, ftDateTime},
    {"TIMESTAMP", 28, 17, ftTimeStamp},
    {"BYTES", 29, 23, ftBytes},
    {"VARBYTES", 30, 24, ftVarBytes},
    {"BLOB", 31, 18, ftBlob},
    {"BLOB", 31, 18, ftParadoxOle},
    {"BLOB", 31, 18, ftTypedBinary},
    {"BLOB", 31, 18, ftDBaseOle},
    {"BLOB", 31, 18, ftOraBlob},
    {"BLOB", 31, 18, ftOraClob},
    {"GRAPHIC", 32, 18, ftGraphic},
    {"MEMO", 33, 19, ftMemo},
    {"CLOB", 33, 19, ftMemo},
    {"FORMATTEDMEMO", 34, 19, ftFmtMemo},
    {"WIDEMEMO", 35, 20, ftBlob},
    {"WIDECLOB", 35, 20, ftMemo},
    {"GUID", 36, 1, ftGuid},
};

// First row of kExpected matching a predicate, by a plain scan from row 1.
template <typename Match>
const TSQLFieldType* FirstMatch(Match match) {
    for (const TSQLFieldType& row : kExpected) {
        if (match(row)) return &row;
    }
    return nullptr;
}

TEST(DataTypes, CatalogueRowsAndFirstMatchLookups) {
    for (std::size_t i = 0; i < 62; ++i) {
        const TSQLFieldType& row = SQLFieldTypes[i];
        EXPECT_EQ(row.Name, kExpected[i].Name) << "row " << i + 1;
        EXPECT_EQ(row.AdvancedType, kExpected[i].AdvancedType) << "row " << i + 1;
        EXPECT_EQ(row.BaseType, kExpected[i].BaseType) << "row " << i + 1;
        EXPECT_EQ(row.FieldType, kExpected[i].FieldType) << "row " << i + 1;
    }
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
        } else {
            try {
                FieldTypeToAdvancedType(f);
                ADD_FAILURE() << "no error for field type " << ft;
            } catch (const EZEMException& e) {
                EXPECT_EQ(e.NativeError(), 30289);
                EXPECT_NE(std::string(e.what()).find("'" + std::to_string(ft) + "'"),
                          std::string::npos);
            }
        }
    }
}

TEST(DataTypes, FirstMatchRuleOutcomes) {
    EXPECT_EQ(AdvancedTypeToBaseType(aftGuid), dtChar);
    EXPECT_EQ(BaseTypeToAdvancedType(dtWideChar), aftWideChar);
    EXPECT_EQ(BaseTypeToAdvancedType(dtSingle), aftSingle);
    EXPECT_EQ(BaseTypeToAdvancedType(dtFloat), aftFloat);
    EXPECT_EQ(FieldTypeToAdvancedType(ftBCD), aftFloat);
    EXPECT_EQ(FieldTypeToAdvancedType(ftWideString), aftWideChar);
    EXPECT_EQ(FieldTypeToAdvancedType(ftAutoInc), aftAutoInc);
    EXPECT_EQ(FieldTypeToAdvancedType(ftOraClob), aftBlob);
    EXPECT_EQ(BaseTypeToName(dtFloat), "FLOAT");
    EXPECT_EQ(BaseTypeToName(dtWideChar), "WIDECHAR");
    EXPECT_EQ(BaseTypeToName(25), "Unknown");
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

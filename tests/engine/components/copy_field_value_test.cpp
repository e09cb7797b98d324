// Copying a field's value into a field of another type, in a record being inserted into a
// MEMORY table through a dataset: 64-bit values travel in full into and out of large
// integers (a FLOAT of 5e9 stays 5e9), null stays null, and a text that is no number
// raises the conversion error.
#include "engine/components/copy_field_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine {
namespace {

class CopyFieldValueTest : public ::testing::Test {
  protected:
    CopyFieldValueTest()
        : CopyFieldValueTest({{"Big", aftLargeInt},
                              {"Real", aftFloat},
                              {"Int", aftInteger},
                              {"Wide", aftWideString, 10}}) {}
    explicit CopyFieldValueTest(std::initializer_list<testing::Column> columns) {
        memory_ = DefaultSession()->OpenDatabase("MEMORY");
        testing::CursorDatabase::CreateTable(*memory_->Handle(), "Copies", columns);
        dataSet.SetDatabaseName("MEMORY");
        dataSet.TableName = "Copies";
        dataSet.Open();
    }
    ~CopyFieldValueTest() override {
        dataSet.Close();
        TZEMLocalCursor drop;
        testing::PointAt(drop, *memory_->Handle(), "Copies");
        drop.DeleteTable();
        DefaultSession()->CloseDatabase(memory_);
    }

    TField& Field(const char* name) { return dataSet.FieldByName(name); }

    testing::TableDataSet dataSet;

  private:
    TZEMDatabase* memory_ = nullptr;
};

TEST_F(CopyFieldValueTest, ValuesCrossFieldTypes) {
    constexpr std::int64_t kBeyond32Bits = (std::int64_t{1} << 40) + 3;
    struct Case {
        const char* what;
        const char* source;
        std::function<void(TField&)> set;  // none: null
        const char* dest;
        std::function<void(TField&)> check;
    };
    const Case cases[] = {
        {"FLOAT 5e9 into LARGEINT", "Real", [](TField& f) { f.SetAsFloat(5e9); }, "Number",
         [](TField& f) { EXPECT_EQ(f.GetAsLargeInt(), 5000000000); }},
        {"LARGEINT into LARGEINT", "Number", [&](TField& f) { f.SetAsLargeInt(-kBeyond32Bits); },
         "Big", [&](TField& f) { EXPECT_EQ(f.GetAsLargeInt(), -kBeyond32Bits); }},
        {"LARGEINT into FLOAT", "Big", [&](TField& f) { f.SetAsLargeInt(kBeyond32Bits); }, "Real",
         [&](TField& f) { EXPECT_EQ(f.GetAsFloat(), static_cast<double>(kBeyond32Bits)); }},
        {"INTEGER into LARGEINT", "Int", [](TField& f) { f.SetAsInteger(-7); }, "Big",
         [](TField& f) { EXPECT_EQ(f.GetAsLargeInt(), -7); }},
        {"null FLOAT into LARGEINT", "Real", nullptr, "Number",
         [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
        {"null text into INTEGER", "Text", nullptr, "Int",
         [](TField& f) { EXPECT_TRUE(f.IsNull()); }},
        {"text into INTEGER", "Text", [](TField& f) { f.SetAsString("12345"); }, "Int",
         [](TField& f) { EXPECT_EQ(f.GetAsInteger(), 12345); }},
        {"INTEGER into text", "Int", [](TField& f) { f.SetAsInteger(42); }, "Text",
         [](TField& f) { EXPECT_EQ(f.GetAsString(), "42"); }},
        {"text into wide text", "Text", [](TField& f) { f.SetAsString("abc"); }, "Wide",
         [](TField& f) { EXPECT_EQ(f.GetAsWideString(), u"abc"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataSet.Insert();
        TField& dest = Field(c.dest);
        dest.SetAsString("1");  // a value that a null must replace
        if (c.set) c.set(Field(c.source));
        CopyFieldValue(Field(c.source), dest);
        c.check(dest);
        dataSet.Cancel();
    }
    dataSet.Insert();
    Field("Text").SetAsString("abc");
    EXPECT_THROW(CopyFieldValue(Field("Text"), Field("Int")), EConvertError);
    dataSet.Cancel();
}

TEST_F(CopyFieldValueTest, ALargeValueIsStoredInFull) {
    dataSet.Insert();
    Field("Real").SetAsFloat(5e9);
    CopyFieldValue(Field("Real"), Field("Number"));
    dataSet.Post();
    dataSet.First();
    EXPECT_EQ(Field("Number").GetAsLargeInt(), 5000000000);
}

// Three fields of each type: a source, the field CopyFieldValue fills and the field the
// value's variant fills (the general path, which every type once took).
class SameTypeCopyTest : public CopyFieldValueTest {
  protected:
    SameTypeCopyTest()
        : CopyFieldValueTest({
#define ORLO_THREE(name, type, size) \
    {"S" name, type, size}, {"C" name, type, size}, {"V" name, type, size}
              ORLO_THREE("ShortInt", aftShortInt, 0),
              ORLO_THREE("SmallInt", aftSmallInt, 0),
              ORLO_THREE("Integer", aftInteger, 0),
              ORLO_THREE("LargeInt", aftLargeInt, 0),
              ORLO_THREE("Byte", aftByte, 0),
              ORLO_THREE("Word", aftWord, 0),
              ORLO_THREE("Cardinal", aftCardinal, 0),
              ORLO_THREE("Float", aftFloat, 0),
              ORLO_THREE("Currency", aftCurrency, 0),
              ORLO_THREE("Logical", aftLogical, 0),
              ORLO_THREE("String", aftString, 8),
              ORLO_THREE("Char", aftChar, 5),
              ORLO_THREE("Long", aftString, 70),
#undef ORLO_THREE
          }) {
    }
};

// Fields of the same type and size, sources holding any bytes (a text with bytes after its
// end, a float that is not a number, a logical of 2) or null: the copy leaves the native
// bytes and null-ness that the value's variant leaves.
TEST_F(SameTypeCopyTest, GivesTheBytesOfTheVariantPath) {
    const unsigned seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const char* const names[] = {"ShortInt", "SmallInt", "Integer", "LargeInt", "Byte",
                                 "Word",     "Cardinal", "Float",   "Currency", "Logical",
                                 "String",   "Char",     "Long"};
    for (int round = 0; round < 60; ++round) {
        dataSet.Insert();
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            TField& source = Field(("S" + std::string(name)).c_str());
            TField& byCopy = Field(("C" + std::string(name)).c_str());
            TField& byVariant = Field(("V" + std::string(name)).c_str());
            const auto size = static_cast<std::size_t>(source.DataSize());
            std::vector<std::uint8_t> bytes(size);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
            if (round % 7 == 0) {
                source.Clear();
            } else {
                source.SetData(bytes.data());
            }
            byCopy.SetAsString("1");  // a value that a null must replace
            byVariant.SetAsString("1");
            CopyFieldValue(source, byCopy);
            byVariant.SetAsVariant(source.GetAsVariant());
            std::vector<std::uint8_t> copied(size + 2), expected(size + 2);
            ASSERT_EQ(byCopy.GetData(copied.data()), byVariant.GetData(expected.data()));
            EXPECT_EQ(copied, expected);
        }
        dataSet.Cancel();
    }
}

}  // namespace
}  // namespace orlo::engine

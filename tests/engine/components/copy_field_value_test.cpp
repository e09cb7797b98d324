// Copying a field's value into a field of another type, in a record being inserted into a
// MEMORY table through a dataset: 64-bit values travel in full into and out of large
// integers (a FLOAT of 5e9 stays 5e9), null stays null, and a text that is no number
// raises the conversion error.
#include "engine/components/copy_field_value.h"

#include <gtest/gtest.h>

#include <functional>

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
    CopyFieldValueTest() {
        memory_ = DefaultSession()->OpenDatabase("MEMORY");
        testing::CursorDatabase::CreateTable(*memory_->Handle(), "Copies",
                                             {{"Big", aftLargeInt},
                                              {"Real", aftFloat},
                                              {"Int", aftInteger},
                                              {"Wide", aftWideString, 10}});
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

}  // namespace
}  // namespace orlo::engine

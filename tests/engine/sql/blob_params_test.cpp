// A BLOB parameter of the query component reaches its table whole: values with zero bytes
// first, inside, last or only, and bytes above 127, inserted and updated, read back as given
// from a fresh opening of the file; a value given as wide text goes as its single-byte text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"

namespace orlo::engine {
namespace {

TVariantValue Bytes(const std::string& bytes) {
    TVariantValue value;
    value.VType = varString;
    value.Ansi = bytes;
    return value;
}

TVariantValue Key(std::int64_t k) {
    TVariantValue value;
    value.VType = varInt64;
    value.Integer = k;
    return value;
}

void RunWithBlob(const std::string& sql, const TVariantValue& x, std::int64_t k) {
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL(sql);
    TParam& blob = query.ParamByName("X");
    blob.DataType = ftBlob;
    blob.SetValue(x);
    query.ParamByName("K").SetValue(Key(k));
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 1) << sql;
}

// Each row's key and BLOB bytes, from the file opened anew.
std::vector<std::pair<std::int64_t, std::string>> StoredRows(testing::TableFile& file) {
    file.database.Close();
    file.database.Open();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    auto query = testing::OpenedQuery("select K, X from T order by K");
    for (query->First(); !query->Eof(); query->Next()) {
        const TVariantValue x = query->FieldByName("X").GetAsVariant();
        rows.emplace_back(query->FieldByName("K").GetAsLargeInt(),
                          x.VType == varNull ? std::string("NULL") : x.Ansi);
    }
    return rows;
}

// Row by row, a mismatch named by its key and sizes (the values run to 70,000 bytes).
void ExpectRows(const std::vector<std::pair<std::int64_t, std::string>>& stored,
                const std::vector<std::pair<std::int64_t, std::string>>& expected) {
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].first, expected[i].first);
        EXPECT_TRUE(stored[i].second == expected[i].second)
            << "key " << expected[i].first << ": " << stored[i].second.size() << " bytes stored, "
            << expected[i].second.size() << " given";
    }
}

TEST(BlobParams, ReachTheTableWithEveryByte) {
    RegisterSqlExpressionParser();
    EngineStartup();
    std::string longValue(70000, '\0');
    for (std::size_t i = 0; i < longValue.size(); ++i) {
        longValue[i] = static_cast<char>(i % 7 == 0 ? 0 : 128 + i % 113);
    }
    const std::vector<std::string> values = {std::string("\0abc", 4),
                                             std::string("\x01\x02\x00tail", 7),
                                             std::string("\xff\xfe\0", 3),
                                             std::string(3, '\0'),
                                             std::string(1, '\0'),
                                             longValue,
                                             "\xe9\xc4 no zero"};
    testing::TableFile file;
    {
        TZEMQuery create;
        create.SetDatabaseName("db");
        create.SetSQL("create table T (K integer, X blob)");
        create.ExecSQL();
    }
    std::vector<std::pair<std::int64_t, std::string>> expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto k = static_cast<std::int64_t>(i);
        RunWithBlob("insert into T (K, X) values (:K, :X)", Bytes(values[i]), k);
        expected.emplace_back(k, values[i]);
    }
    ExpectRows(StoredRows(file), expected);

    // Updated with each value reversed; a wide text goes as its single-byte text.
    for (auto& [k, value] : expected) {
        value.assign(value.rbegin(), value.rend());
        RunWithBlob("update T set X = :X where K = :K", Bytes(value), k);
    }
    TVariantValue wide;
    wide.VType = varOleStr;
    wide.Wide = u"wide \u00e9";
    RunWithBlob("update T set X = :X where K = :K", wide, 0);
    expected[0].second = "wide \xe9";
    ExpectRows(StoredRows(file), expected);
}

}  // namespace
}  // namespace orlo::engine

// A DISTINCT scan: its rows are copied once without duplicates into a read-only result that
// reads and counts them, for a live query and below a row limit, in the order the scan was
// given; the scanned table's read lock is the one the tree gives back, and no temporary
// table outlives the scan.
#include "engine/sql/operators/ao_table.h"

#include <gtest/gtest.h>

#include "engine/sql/operators/ao_top_row_count.h"
#include "engine/sql/operators/ao_union.h"
#include "tests/engine/sql/operator_tables.h"

namespace orlo::engine {
namespace {

using testing::SelectFields;

class DistinctScanTest : public testing::OperatorTables {
  protected:
    void SetUp() override {
        MakeTable("T", {{"ID"}, {"A"}, {"B", true}},
                  {{"1", "2", "x"},
                   {"2", nullptr, "y"},
                   {"3", "2", "x"},
                   {"4", "1", "y"},
                   {"5", nullptr, "y"},
                   {"6", "2", "x"},
                   {"7", "3", "x"},
                   {"8", "1", "y"}});
    }
    std::unique_ptr<TZEMAOTable> DistinctScan(const std::vector<std::string>& names,
                                              const std::string& orderBy = "") {
        auto scan = Scan("T");
        SelectFields(*scan, names, true);
        if (!orderBy.empty()) scan->SetOrderBy(orderBy, "", "");
        return scan;
    }
};

TEST_F(DistinctScanTest, ALiveQueryReturnsEachRowOnce) {
    const struct {
        const char* shows;
        std::vector<std::string> names;
        const char* oracle;
    } cases[] = {
        {"one column with NULLs", {"A"}, "SELECT DISTINCT A FROM T"},
        {"two columns, the second shown first", {"B", "A"}, "SELECT DISTINCT B, A FROM T"},
        {"under an alias", {"A AS N"}, "SELECT DISTINCT A FROM T"},
    };
    for (const auto& c : cases) {
        {
            auto scan = DistinctScan(c.names);
            scan->Prepare(true, nullptr, nullptr);
            const std::vector<std::string> expected = SqliteRows(c.oracle);
            EXPECT_EQ(Rows(*scan), expected) << c.shows;
            // Reading skips equal sort keys; counting them needs the copy.
            EXPECT_EQ(scan->RecordCount(), static_cast<std::int64_t>(expected.size())) << c.shows;
            EXPECT_TRUE(scan->ResultTable->ReadOnly) << c.shows;
        }
        EXPECT_TRUE(testing::TemporaryResultTables().empty()) << c.shows;
    }
}

TEST_F(DistinctScanTest, ARowLimitCountsDistinctRowsInTheScansOrder) {
    for (const std::int64_t count : {1, 2, 3, 5}) {
        TZEMAOSQLTopRowCount top(DistinctScan({"A"}, "A"));
        top.SetTopRowCount(1, count);
        top.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(
            testing::ResultRows(*top.ResultTable),
            SqliteRowsInOrder("SELECT DISTINCT A FROM T ORDER BY A LIMIT " + std::to_string(count)))
            << "TOP " << count;
    }
    // The input of a union is prepared twice: the copy is made once.
    TZEMAOUnion all(DistinctScan({"B"}), DistinctScan({"B"}), TZEMAOUnion::ukUnion, nullptr,
                    nullptr, false, false, nullptr);
    all.Prepare(true, nullptr, nullptr);
    EXPECT_EQ(Rows(all), (std::vector<std::string>{"x", "x", "y", "y"}));
}

// The read lock taken before Prepare is the scanned table's, and so is the one given back:
// another session may then write.
TEST(DistinctScanLock, TheScannedTablesLockIsGivenBack) {
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    {
        TZEMTable create;
        file.Attach(create, "T");
        create.FieldDefs().Add("A", ftInteger);
        create.CreateTable();
        create.Open();
        for (const std::int32_t a : {1, 1, 2}) {
            create.Append();
            create.Fields(0).SetAsInteger(a);
            create.Post();
        }
    }
    auto table = std::make_unique<TZEMTable>();
    file.Attach(*table, "T");
    TZEMAOTable scan("T", std::move(table), &file.database, "");
    SelectFields(scan, {"A"}, true);
    TZEMTreeReadLock::Lock(scan);
    scan.Prepare(true, nullptr, nullptr);
    EXPECT_TRUE(scan.UnlockTreeTables(true));
    EXPECT_EQ(scan.RecordCount(), 2);
    auto session = file.storage.Connect(true, "other");
    testing::OpenCursor other(*session, "T");
    EXPECT_TRUE(other.cursor.LockTable(4, 1, 0));
    other.cursor.UnlockTable(4);
}

}  // namespace
}  // namespace orlo::engine

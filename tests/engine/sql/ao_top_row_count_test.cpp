// The row limit and the projection over one input: the TOP window against SQLite's LIMIT
// and OFFSET, applied once however deep the input that it caps; computed columns and
// DISTINCT of a projection; an ORDER BY that a projection takes over from the scan below.
#include "engine/sql/operators/ao_top_row_count.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/sql/operators/ao_table_expr.h"
#include "tests/engine/sql/operator_tables.h"

namespace orlo::engine {
namespace {

using testing::SelectFields;

// T(ID, A, B): ten rows in ID order, A repeating with NULLs, B unique.
class RowLimitTest : public testing::OperatorTables {
  protected:
    void SetUp() override {
        MakeTable("T", {{"ID"}, {"A"}, {"B", true}},
                  {{"1", "1", "j"},
                   {"2", nullptr, "c"},
                   {"3", "2", "h"},
                   {"4", "1", "a"},
                   {"5", "2", "e"},
                   {"6", nullptr, "i"},
                   {"7", "1", "b"},
                   {"8", "3", "g"},
                   {"9", "2", "d"},
                   {"10", "1", "f"}});
    }
    std::unique_ptr<TZEMAOTable> ScanOf(const std::vector<std::string>& names) {
        auto scan = Scan("T");
        SelectFields(*scan, names);
        return scan;
    }
};

TEST_F(RowLimitTest, WindowAgreesWithLimitAndOffsetOverEveryInput) {
    const struct {
        const char* shows;
        std::function<std::unique_ptr<TZEMAO>()> input;
    } inputs[] = {
        {"a scan",
         [&] {
             return ScanOf({"ID", "A"});
         }},
        // Given the window itself, a materialising input would skip the first rows twice.
        {"a projection that materialises",
         [&] {
             auto projection = std::make_unique<TZEMAOTableExpr>(ScanOf({"ID", "A"}));
             SelectFields(*projection, {"ID", "A"});
             return projection;
         }},
        {"a row limit over a row limit",
         [&] {
             return std::make_unique<TZEMAOSQLTopRowCount>(
                 std::make_unique<TZEMAOSQLTopRowCount>(ScanOf({"ID", "A"})));
         }},
    };
    const struct {
        std::int64_t first, count;
    } windows[] = {{1, 3}, {3, 5}, {8, 5}, {11, 2}, {1, 0}, {4, -1}, {-1, 2}};
    for (const auto& input : inputs) {
        for (const auto& window : windows) {
            TZEMAOSQLTopRowCount top(input.input());
            top.SetTopRowCount(window.first, window.count);
            top.Prepare(true, nullptr, nullptr);
            const std::int64_t offset = window.first < 1 ? 0 : window.first - 1;
            EXPECT_EQ(testing::ResultRows(*top.ResultTable),
                      SqliteRowsInOrder("SELECT ID, A FROM T ORDER BY rowid LIMIT " +
                                        std::to_string(window.count) + " OFFSET " +
                                        std::to_string(offset)))
                << input.shows << ", TOP " << window.count << " from row " << window.first;
        }
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// A scan of "*" has no select list: the row limit shows all its columns.
TEST_F(RowLimitTest, AScanOfEveryColumn) {
    auto scan = Scan("T");
    std::vector<TZEMSelectListItem> star(1);
    star[0].IsStar = true;
    scan->ResolveSelectList(star, 0, false);
    TZEMAOSQLTopRowCount top(std::move(scan));
    top.SetTopRowCount(2, 2);
    top.Prepare(true, nullptr, nullptr);
    EXPECT_EQ(testing::ResultRows(*top.ResultTable),
              SqliteRowsInOrder("SELECT * FROM T ORDER BY rowid LIMIT 2 OFFSET 1"));
}

TEST_F(RowLimitTest, ProjectionComputesItsColumnsAndDistinct) {
    const struct {
        const char* expression;
        const char* oracle;
    } computed[] = {
        {"2 * 3 + 1", "SELECT ID, 2 * 3 + 1 FROM T"},
        {"ID * 10 + A", "SELECT ID, ID * 10 + A FROM T"},
        {"CASE WHEN A IS NULL THEN -ID ELSE A END", "SELECT ID, COALESCE(A, -ID) FROM T"},
    };
    for (const auto& c : computed) {
        TZEMAOTableExpr projection(ScanOf({"ID", "A"}));
        std::vector<TZEMSelectListItem> items(2);
        items[0].FieldName = "ID";
        items[1].IsExpression = true;
        items[1].Expression = Value(c.expression);
        items[1].Alias = "C";
        projection.ResolveSelectList(items, 1, false);
        projection.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(Rows(projection), SqliteRows(c.oracle)) << c.expression;
        EXPECT_EQ(projection.ResultTable->Fields(1).FieldName, "C");
    }
    {
        TZEMAOTableExpr projection(ScanOf({"A"}));
        SelectFields(projection, {"A"}, true);
        projection.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(Rows(projection), SqliteRows("SELECT DISTINCT A FROM T"));
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// The scan's ORDER BY is served by the projection's result: on a column the projection
// shows under another name, or on one it does not show at all.
TEST_F(RowLimitTest, ProjectionTakesOverTheScansOrderBy) {
    const struct {
        const char* shows;
        std::vector<std::string> scanned;
        const char* orderBy;
        const char* oracle;
    } cases[] = {
        {"a column shown under an alias",
         {"A", "B AS X"},
         "B",
         "SELECT A, B FROM T ORDER BY B DESC"},
        {"a column not shown", {"A"}, "B", "SELECT A FROM T ORDER BY B DESC"},
        {"two columns, one not shown", {"B"}, "A;B", "SELECT B FROM T ORDER BY A DESC, B DESC"},
    };
    for (const auto& c : cases) {
        auto scan = ScanOf(c.scanned);
        scan->SetOrderBy(c.orderBy, c.orderBy, "");
        TZEMAOTableExpr projection(std::move(scan));
        std::vector<TZEMSelectListItem> all;
        projection.ResolveSelectList(all, -1, false);
        projection.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(testing::ResultRows(*projection.ResultTable), SqliteRowsInOrder(c.oracle))
            << c.shows;
    }
}

}  // namespace
}  // namespace orlo::engine

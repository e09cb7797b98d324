// Operators built through their own calls: a table scan with a filter and ORDER BY against
// SQLite on the same rows; a materialising operator over a scan (DISTINCT, TOP, ORDER BY)
// whose temporary table leaves "TEMP" when the tree is freed, also after a failed fill;
// unique column names; the error codes of the column model.
#include "engine/sql/operators/ao.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/engine_error.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

// The seed is fixed and the standard pins the output of mt19937, so a failing run can be repeated
// with the same rows.
constexpr std::uint32_t kSeed = 20261213;

// One call expected to raise an engine error: code is compared with the NativeError of what action
// raises, and shows labels a mismatch.
struct ErrorCase {
    const char* shows;
    std::int32_t code;
    std::function<void()> action;
};

// Uses EXPECT rather than ASSERT, so a wrong code in one case still lets the later cases run.
void ExpectCodes(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(RaisedEngineError(c.action).NativeError(), c.code) << c.shows;
    }
}

// Reads its left child row by row and materialises it; throwAt > 0 raises on that row,
// slowAt > 0 makes that row take a few milliseconds.
class ReadingOperator final : public TZEMAO {
  public:
    // The base takes over the child, which is read as Left from then on. Zero for throwAt or
    // slowAt turns that behaviour off, because row_ is at least 1 once FirstRaw has run.
    explicit ReadingOperator(std::unique_ptr<TZEMAO> child, std::int64_t throwAt = 0,
                             std::int64_t slowAt = 0)
        : TZEMAO(std::move(child), nullptr, "", ""), throwAt_(throwAt), slowAt_(slowAt) {
        Materialised = false;
        // One column is added per child column in the child's order, so column numbers agree
        // between the two; tests rely on this when they index Columns directly.
        for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) AddChildColumn(no, true);
    }
    // Restarts the count together with the child, so a second pass would sleep and raise on the
    // same rows as the first.
    void FirstRaw() override {
        row_ = 1;
        Left->First();
    }
    // On entry row_ is still the row being left, so the delay belongs to that row: with slowAt 4
    // the sleep falls between reading row 4 and moving to row 5.
    void NextRaw() override {
        if (row_ == slowAt_) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // Raises before the child moves. With throwAt 7 the sixth call brings row_ to 7 and
        // throws, so six rows have been read by then.
        if (++row_ == throwAt_) throw std::runtime_error("raised in the fill");
        Left->Next();
    }
    bool EofRaw() override { return Left->Eof(); }

  private:
    std::int64_t throwAt_;
    std::int64_t slowAt_;
    // Number of the current row, counted from 1; 0 until FirstRaw has run.
    std::int64_t row_ = 0;
};

// T(ID INTEGER, A INTEGER, B STRING(8)) with random rows, A often NULL; the same in SQLite.
class AOFixture : public ::testing::Test {
  protected:
    // Writes each row to the engine's table and to an in-memory SQLite table in the same order, so
    // that a query on the second can serve as the expected result for the first. The parser is
    // registered here because tests parse filter texts.
    void SetUp() override {
        RegisterSqlExpressionParser();
        TZEMTable create;
        file.Attach(create, "T");
        create.FieldDefs().Add("ID", ftInteger);
        create.FieldDefs().Add("A", ftInteger);
        create.FieldDefs().Add("B", ftString, 8);
        create.CreateTable();
        sqlite3_open(":memory:", &db_);
        Sql("CREATE TABLE T (ID INTEGER, A INTEGER, B TEXT)");
        std::mt19937 random(kSeed);
        TZEMTable table;
        file.Attach(table, "T");
        table.Open();
        for (std::int32_t id = 1; id <= 60; ++id) {
            // Draws 0 to 5, where 0 stands for NULL, so stored values run from 1 to 5. A and B are
            // drawn in separate statements, which fixes the order of the draws and with it the
            // rows a seed gives.
            const std::int32_t a = static_cast<std::int32_t>(random() % 6);
            const std::string b(1, static_cast<char>('a' + random() % 4));
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            // A field that is not set before Post stays NULL, matching the NULL written to SQLite
            // below.
            if (a != 0) table.FieldByName("A").SetAsInteger(a);
            table.FieldByName("B").SetAsString(b);
            table.Post();
            // The letter can go into the text unescaped because b is one of a to d.
            Sql("INSERT INTO T VALUES (" + std::to_string(id) + ", " +
                (a != 0 ? std::to_string(a) : "NULL") + ", '" + b + "')");
        }
    }
    // Closing a null handle does nothing in SQLite, so this also holds when SetUp stopped before
    // the database was opened.
    void TearDown() override { sqlite3_close(db_); }

    // Each call attaches a new table object to the same file, so a test can hold several scans at
    // once. The scan owns its table but is handed a plain pointer to the database, which lives in
    // the fixture and outlasts a test's local operators.
    std::unique_ptr<TZEMAOTable> Scan() {
        auto table = std::make_unique<TZEMTable>();
        file.Attach(*table, "T");
        return std::make_unique<TZEMAOTable>("T", std::move(table), &file.database, "");
    }

    // A failed ASSERT leaves only this function: the test is marked as failed, but the calling
    // code carries on.
    void Sql(const std::string& text) {
        ASSERT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << text;
    }

    // Rows of a query as "ID|A|B" texts, NULL as "-".
    std::vector<std::string> SqliteRows(const std::string& query) {
        std::vector<std::string> rows;
        // Stays null if the query does not compile; stepping it then returns no row, and the
        // caller gets an empty list.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The pointer is null for a NULL value and otherwise lasts only until the next
                // step, hence the copy into row. A row with ID 7, no A and letter c becomes
                // "7|-|c".
                const auto* text = sqlite3_column_text(statement, i);
                row +=
                    (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "-");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The engine's session "Default" and global databases, for the rest of the process.
    struct Started {
        // Declared ahead of file because members are constructed in declaration order: the engine
        // has to be started before the table file is set up.
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file;
    sqlite3* db_ = nullptr;
};

// Rows with a NULL in A fail A >= 2 on both sides. ID is unique and comes last in the sort, so the
// order is total and the two lists can be compared position by position.
TEST_F(AOFixture, ScanFilterAndOrderByAgreeWithSqlite) {
    auto scan = Scan();
    auto condition = std::make_unique<TZEMExpression>();
    // The filter is parsed against the scan's own cursor, and before the move below hands the
    // condition to the scan.
    condition->ParseFilter(scan->ResultTable->Cursor(), "A >= 2 AND B <> 'c'", false, false);
    scan->AddCondition(std::move(condition));
    // The second argument names the descending fields among those of the first: A runs down, ID
    // up.
    scan->SetOrderBy("A;ID", "A", "");
    scan->Prepare(true, nullptr, nullptr);
    EXPECT_EQ(testing::ResultRows(*scan->ResultTable),
              SqliteRows("SELECT ID, A, B FROM T WHERE A >= 2 AND B <> 'c' ORDER BY A DESC, ID"))
        << "seed " << kSeed;
}

// Each operator lives in its own block, because its temporary table must be gone once the block
// has destroyed it.
TEST_F(AOFixture, MaterialisedDistinctAndTopAgreeWithSqliteAndLeaveNoTable) {
    {
        auto scan = Scan();
        std::vector<TZEMSelectListItem> items(2);
        items[0].FieldName = "B";
        items[1].FieldName = "A";
        // The second argument is the index of the last item, here 1 for two items; -1 shows all
        // the child's shown columns.
        scan->ResolveSelectList(items, 1, false);
        ReadingOperator distinct(std::move(scan));
        distinct.ResolveSelectList(items, -1, true);
        distinct.SetOrderBy("B;A", "", "");
        distinct.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(testing::TemporaryResultTables().size(), 1U);
        // The result keeps the table's column order, so SQLite is asked for A, B although the list
        // names B first.
        EXPECT_EQ(testing::ResultRows(*distinct.ResultTable),
                  SqliteRows("SELECT DISTINCT A, B FROM T ORDER BY B, A"));
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
    {
        ReadingOperator top(Scan());
        std::vector<TZEMSelectListItem> none;
        top.ResolveSelectList(none, -1, false);
        // Start row, counted from 1, and number of rows: 3 and 5 give rows 3 to 7, which is OFFSET
        // 2 LIMIT 5 in SQLite.
        top.SetTopRowCount(3, 5);
        top.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(testing::ResultRows(*top.ResultTable),
                  SqliteRows("SELECT * FROM T LIMIT 5 OFFSET 2"));
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// After the throw the operator still holds its half-filled table, so one is counted inside the
// block; destroying the operator is what removes it.
TEST_F(AOFixture, AFillThatRaisesLeavesNoTemporaryTable) {
    {
        ReadingOperator failing(Scan(), 7);
        std::vector<TZEMSelectListItem> none;
        failing.ResolveSelectList(none, -1, false);
        EXPECT_THROW(failing.Prepare(true, nullptr, nullptr), std::runtime_error);
        EXPECT_EQ(testing::TemporaryResultTables().size(), 1U);
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// A column of any autoincrement type stores as its plain type: its NULLs stay NULL rather
// than draw a counter, with a shown list and without.
TEST_F(AOFixture, AutoincrementColumnsKeepTheirNulls) {
    const std::vector<std::string> expected = SqliteRows("SELECT ID, A, B FROM T");
    for (std::uint8_t type = aftAutoInc; type <= aftAutoIncCardinal; ++type) {
        for (const bool shown : {false, true}) {
            ReadingOperator op(Scan());
            if (shown) {
                std::vector<TZEMSelectListItem> none;
                op.ResolveSelectList(none, -1, false);
            } else {
                // Without a resolved list the Hidden flags decide what the result shows, so they
                // are cleared by hand.
                for (TZEMFieldLink& column : op.Columns) column.Hidden = false;
            }
            // Column 1 is A, the one with NULLs. Its type has to change before Prepare, which
            // builds the result table from the columns.
            op.Columns[1].DataType = type;
            op.Prepare(true, nullptr, nullptr);
            EXPECT_EQ(testing::ResultRows(*op.ResultTable), expected)
                << "type " << int(type) << (shown ? " shown" : " without shown list");
        }
    }
}

TEST_F(AOFixture, RowTraceHookSeesSlowRowsOnly) {
    std::vector<std::int64_t> rows;
    // The hook is set outside the operator and captures rows by reference, so it is cleared again
    // before rows goes out of scope.
    SetRowTraceHook([&](std::int64_t row, std::int64_t milliseconds) {
        EXPECT_GE(milliseconds, 1);
        rows.push_back(row);
    });
    ReadingOperator op(Scan(), 0, 4);
    std::vector<TZEMSelectListItem> none;
    op.ResolveSelectList(none, -1, false);
    op.Prepare(true, nullptr, nullptr);
    SetRowTraceHook(nullptr);
    // Only row 4 is counted, since on a busy machine other rows may also take a millisecond and be
    // reported.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 4), 1);
    EXPECT_EQ(op.RecordCount(), 60);
}

// Columns named by the operator itself, so that the names are their own field names.
class NamedColumns final : public TZEMAO {
  public:
    // Has no children; each column points back to this object as its source, so the object must
    // stay where it was built.
    explicit NamedColumns(const std::vector<std::string>& names)
        : TZEMAO(nullptr, nullptr, "", "") {
        for (const std::string& name : names) {
            TZEMFieldLink column;
            column.Name = name;
            column.SourceOperator = this;
            Columns.push_back(std::move(column));
        }
    }
};

// A clash first adds "_1" and then one more digit per further clash: the third A finds A and A_1
// taken and becomes A_12.
TEST(AONames, MakeColumnNamesUniqueExtendsByDigits) {
    const struct {
        const char* shows;
        std::vector<std::string> names, unique;
    } cases[] = {
        {"distinct names stay", {"A", "B"}, {"A", "B"}},
        {"a second A gets _1, a third _12", {"A", "A", "A"}, {"A", "A_1", "A_12"}},
        {"case is ignored", {"a", "A"}, {"a", "A_1"}},
        {"A_1 taken already: the next A goes on to A_12", {"A", "A_1", "A"}, {"A", "A_1", "A_12"}},
        {"four give A_123", {"A", "A", "A", "A"}, {"A", "A_1", "A_12", "A_123"}},
    };
    for (const auto& c : cases) {
        NamedColumns op(c.names);
        op.MakeColumnNamesUnique();
        std::vector<std::string> got;
        for (const TZEMFieldLink& column : op.Columns) got.push_back(column.Name);
        EXPECT_EQ(got, c.unique) << c.shows;
    }
}

// The scan shows only B but keeps all three columns, so numbers 0 to 2 are valid and column 0, ID,
// is hidden. The actions capture by reference and run before these locals end.
TEST_F(AOFixture, ErrorCodes) {
    auto scan = Scan();
    std::vector<TZEMSelectListItem> items(1);
    items[0].FieldName = "B";
    scan->ResolveSelectList(items, 0, false);
    TZEMVariant value;
    TZEMAO* op = scan.get();
    NamedColumns unlinked({"X"});
    // Removes the source that the constructor set, so reading the column has nowhere to get a
    // value from.
    unlinked.Columns[0].SourceOperator = nullptr;
    ExpectCodes({
        {"unknown select-list name", 10305,
         [&] {
             std::vector<TZEMSelectListItem> bad(1);
             bad[0].FieldName = "NOPE";
             Scan()->ResolveSelectList(bad, 0, false);
         }},
        {"field name beyond the columns", 10306, [&] { op->GetColumnFieldName(3, false); }},
        {"value beyond the columns", 10307, [&] { op->GetColumnValue(value, -1, true); }},
        {"type beyond the columns", 10376, [&] { op->GetColumnDataType(3); }},
        {"size beyond the columns", 10377, [&] { op->GetColumnDataSize(-1); }},
        {"precision beyond the columns", 10378, [&] { op->GetColumnPrecision(9); }},
        {"ORDER BY index without result table", 10308,
         [&] {
             NamedColumns bare({"A"});
             bare.ResultTable.reset();
             bare.SetOrderBy("A", "", "");
             bare.ApplyOrderByIndex(true);
         }},
        {"a column with no source", 10309, [&] { unlinked.GetColumnValue(value, 0, true); }},
        {"a hidden column read", 10310, [&] { op->GetColumnValue(value, 0, false); }},
        {"ORDER BY 0", 20243, [&] { op->GetOrderByColumnName(-1); }},
        {"ORDER BY 5 over one shown column", 20243, [&] { op->GetOrderByColumnName(4); }},
        {"a scan's ORDER BY without table", 10513,
         [&] {
             auto bare = Scan();
             bare->ResultTable->Close();
             // Moving the table out leaves the scan with a null ResultTable, while owned keeps the
             // closed table alive until the action ends.
             auto owned = std::move(bare->ResultTable);
             std::vector<std::string> a, b, c;
             bare->TakeOrderBy(a, b, c);
         }},
    });
}

TEST_F(AOFixture, ScanAndShownListErrorCodes) {
    ExpectCodes({
        {"a scan of a missing table", 10303,
         [&] {
             auto table = std::make_unique<TZEMTable>();
             file.Attach(*table, "Missing");
             TZEMAOTable scan("Missing", std::move(table), &file.database, "");
         }},
        {"a select-list item of another table", 30327,
         [&] {
             std::vector<TZEMSelectListItem> items(1);
             // Field A does exist in T, so it is the table name that makes the item fail.
             items[0].TableName = "U";
             items[0].FieldName = "A";
             Scan()->ResolveSelectList(items, 0, false);
         }},
        {"a shown column that is hidden", 10312,
         [&] {
             ReadingOperator op(Scan());
             std::vector<TZEMSelectListItem> none;
             op.ResolveSelectList(none, -1, false);
             // Hidden after the list was resolved, so the list still refers to the column when
             // Prepare runs.
             op.Columns[0].Hidden = true;
             op.Prepare(true, nullptr, nullptr);
         }},
    });
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// A projection above a scan takes its ORDER BY only while no index serves it; the tree
// locks walk down to the scan.
TEST_F(AOFixture, TakeOrderByAndTreeLocks) {
    auto scan = Scan();
    scan->SetOrderBy("B;ID", "B", "");
    std::vector<std::string> fields, directions, cases;
    // Taking the order also clears it from the scan. Fields missing from the second argument come
    // back as ASC, and those missing from the third as CASE.
    EXPECT_TRUE(scan->TakeOrderBy(fields, directions, cases));
    EXPECT_EQ(fields, (std::vector<std::string>{"B", "ID"}));
    EXPECT_EQ(directions, (std::vector<std::string>{"DESC", "ASC"}));
    EXPECT_EQ(cases, (std::vector<std::string>{"CASE", "CASE"}));
    EXPECT_FALSE(scan->HasOrderBy());
    scan->SetOrderBy("B", "", "");
    // Once an index serves the order, the scan keeps it and TakeOrderBy returns false.
    scan->ApplyOrderByIndex(false);
    EXPECT_FALSE(scan->TakeOrderBy(fields, directions, cases));

    // Kept as a plain pointer because the scan moves into root, which owns it from then on and
    // keeps it valid for the checks below.
    TZEMAOTable* leaf = scan.get();
    ReadingOperator root(std::move(scan));
    EXPECT_TRUE(root.LockTreeTables(true));
    EXPECT_TRUE(leaf->TablesLocked);
    EXPECT_TRUE(root.UnlockTreeTables(true));
    EXPECT_FALSE(leaf->TablesLocked);
}

// A root with a shown list reads its i-th shown column from field i of its result, under
// the display names.
TEST_F(AOFixture, RootReadsShownColumnsByDisplayName) {
    auto scan = Scan();
    std::vector<TZEMSelectListItem> all;
    scan->ResolveSelectList(all, -1, false);
    ReadingOperator root(std::move(scan));
    std::vector<TZEMSelectListItem> items(2);
    items[0].FieldName = "B";
    items[0].Alias = "Letter";
    items[1].FieldName = "ID";
    root.ResolveSelectList(items, 1, false);
    // The order uses the field name ID, not a display name. It is descending, so the first row
    // read below is ID 60.
    root.SetOrderBy("ID", "ID", "");
    root.Prepare(true, nullptr, nullptr);
    TZEMTable& result = *root.ResultTable;
    // A is not in the list and gets no field. ASSERT stops here on a wrong count, before a field
    // is read by index.
    ASSERT_EQ(result.FieldCount(), 2);
    EXPECT_EQ(result.Fields(0).FieldName, "Letter");
    root.First();
    TZEMVariant value;
    // GetColumnValue counts hidden columns too, so the shown position 1 is first turned into the
    // column number of ID.
    root.GetColumnValue(value, root.VisibleColumnNo(1), false);
    EXPECT_EQ(value.GetAsInteger(), 60);
    EXPECT_EQ(root.GetOrderByColumnName(0), "Letter");
}

}  // namespace
}  // namespace orlo::engine

// Query statements run through the statement processor over a database file and compared
// with SQLite on the same rows: single-table selections, ordering, and the error codes of
// the SELECT grammar and of building its operator tree, with their lines and columns.
#include "engine/sql/statements/sql_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_union.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/sqlite_oracle.h"
#include "tests/support/thread_waits.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

using Cell = std::optional<std::string>;
struct Row {
    std::vector<Cell> cells;
};

// BILL(BILLNO, CUSTOMER, PAID) and BILLITEM(BILLNO, ITEM, PRICE, NUMBER): a bill without
// items, items of a bill that does not exist, NULLs in every nullable column.
const std::vector<std::vector<Cell>> kBills = {{"1", "ann", "10"}, {"2", "bob", std::nullopt},
                                               {"3", "ann", "30"}, {"4", std::nullopt, "5"},
                                               {"5", "cid", "30"}, {"6", "bob", "12"}};
// Bill 4 is the one without items, and BILLNO 9 is the one without a bill. Bills 1 and 3 have two
// items each, which gives joins and set operations repeated BILLNO values to deal with.
const std::vector<std::vector<Cell>> kItems = {
    {"1", "tea", "2", "3"}, {"1", "cake", "4", "1"}, {"2", "tea", "2", std::nullopt},
    {"3", "pc", "5", "6"},  {"3", "tea", "2", "2"},  {"5", std::nullopt, "7", "1"},
    {"9", "tea", "2", "1"}, {"6", "cake", "4", "2"}};

// The size is the length of a string column; the integer columns here pass 0.
struct Column {
    const char* name;
    TFieldType type;
    std::int32_t size;
};

// Keeps the same rows twice, in an engine database file and in SQLite, so that one query text can
// be put to both and the answers compared. The expected rows of most tests are therefore not
// written down but asked of SQLite at run time.
class SelectFixture : public ::testing::Test {
  protected:
    // The expression parser is registered before any statement runs. The query component is
    // pointed at the database "db" last, and the processor reaches that database through it.
    void SetUp() override {
        RegisterSqlExpressionParser();
        MakeTable("BILL",
                  {{"BILLNO", ftInteger, 0}, {"CUSTOMER", ftString, 10}, {"PAID", ftInteger, 0}},
                  kBills);
        MakeTable("BILLITEM",
                  {{"BILLNO", ftInteger, 0},
                   {"ITEM", ftString, 10},
                   {"PRICE", ftInteger, 0},
                   {"NUMBER", ftInteger, 0}},
                  kItems);
        query_.SetDatabaseName("db");
    }
    // Builds a table on both sides from one description. The engine table is made through one
    // table component and filled through a second, opened one, while the matching SQL text is put
    // together along the way and sent to SQLite. Each row needs as many cells as there are
    // columns, since cells are read by column index.
    void MakeTable(const std::string& name, const std::vector<Column>& columns,
                   const std::vector<std::vector<Cell>>& rows) {
        TZEMTable create;
        file_.Attach(create, name);
        std::string ddl = "CREATE TABLE " + name + " (";
        for (const Column& column : columns) {
            create.FieldDefs().Add(column.name, column.type, column.size);
            // The text ends in an opening bracket only before the first column, which is how that
            // column goes without a comma. BILL becomes "CREATE TABLE BILL (BILLNO INTEGER,
            // CUSTOMER TEXT, PAID INTEGER" and gets its closing bracket when it is sent.
            ddl += std::string(ddl.back() == '(' ? "" : ", ") + column.name +
                   (column.type == ftString ? " TEXT" : " INTEGER");
        }
        create.CreateTable();
        Sqlite(ddl + ")");
        TZEMTable table;
        file_.Attach(table, name);
        table.Open();
        for (const auto& row : rows) {
            table.Append();
            std::string values;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                // A cell without a value is not assigned at all, and the appended record keeps
                // NULL in that field.
                if (row[i]) table.FieldByName(columns[i].name).SetAsString(*row[i]);
                // Bill 2 gives "2, 'bob', NULL": an empty cell is the bare word NULL, text gets
                // quotes and a number goes as it is. Quotes inside a cell are not doubled, so the
                // test data must hold no apostrophes.
                values += std::string(i ? ", " : "") + (!row[i] ? "NULL"
                                                        : columns[i].type == ftString
                                                            ? "'" + *row[i] + "'"
                                                            : *row[i]);
            }
            table.Post();
            Sqlite("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }

    void Sqlite(const std::string& text) { oracle_.Execute(text); }
    std::vector<std::string> SqliteRows(const std::string& text) { return oracle_.Rows(text); }

    // Runs the text and reads the last statement's result.
    std::vector<std::string> EngineRows(const std::string& text, bool requestLive = false) {
        // The processor is shared by all statements of a test and its settings stay on it, so the
        // live flag is set anew for each run.
        processor_.RequestLive = requestLive;
        processor_.SetSQL(text);
        processor_.Execute();
        // The result table is reached through the last command, which the processor keeps after
        // the run. The rows are copied out as strings here, and the caller does not depend on that
        // command any longer.
        return testing::ResultRows(*processor_.LastCommand()->GetResultTable());
    }

    static std::vector<std::string> Sorted(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Declared before the other members so that its constructor starts the engine before any of
    // the engine components below is constructed.
    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file_;
    TZEMQuery query_;
    // Takes the address of query_, which has to be declared above it to be constructed earlier and
    // destroyed later.
    TZEMLocalSQLProcessor processor_{&query_};
    test::SqliteOracle oracle_;
};

// Each case runs with and without a live result; ordered cases compare as sequences.
struct OracleCase {
    const char* engine;
    const char* sqlite;  // nil: the same text
    // False sorts both sides before the comparison. Repeated rows still count, as sorting keeps
    // duplicates: a UNION ALL that lost one would differ in length.
    bool ordered;
};

// Puts every case to the engine twice, without and with a live result, and to SQLite, then
// compares the rows as strings. The rows come in through callbacks because EngineRows and
// SqliteRows are protected: a test body derives from the fixture and can call them, a free
// function cannot.
void ExpectAgree(SelectFixture& fixture, const std::vector<OracleCase>& cases,
                 const std::function<std::vector<std::string>(const char*, bool)>& engineRows,
                 const std::function<std::vector<std::string>(const char*)>& sqliteRows) {
    for (const OracleCase& c : cases) {
        for (const bool live : {false, true}) {
            std::vector<std::string> engine;
            // An exception is noted as a failure of this case and mode only, and the remaining
            // cases still run.
            try {
                engine = engineRows(c.engine, live);
            } catch (const std::exception& e) {
                ADD_FAILURE() << c.engine << (live ? " (live)" : "") << ": " << e.what();
                continue;
            }
            std::vector<std::string> expected = sqliteRows(c.sqlite ? c.sqlite : c.engine);
            if (!c.ordered) {
                std::sort(engine.begin(), engine.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(engine, expected) << c.engine << (live ? " (live)" : "");
        }
    }
    (void)fixture;
}

// With two numbers, TOP takes a count and a first row counted from 1: TOP 2, 3 over BILLNO 6, 5,
// 4, 3, 2, 1 gives 4 and 3, which SQLite writes as LIMIT 2 OFFSET 2. TOP 3 by PAID gives bills 2,
// 4 and 1, because SQLite sorts NULL before 5 and 10 and the engine has to do the same.
TEST_F(SelectFixture, DistinctTopAndSetOperationsAgreeWithSqlite) {
    // Of the set operations, BILL EXCEPT BILLITEM leaves just bill 4. BILLITEM EXCEPT the bills
    // above 4 leaves 1, 2, 3 and 9. The bracketed UNION holds 1 to 6 and 9, and taking away the
    // BILLNO values of BILLITEM again leaves 4; SQLite gets the bracket as a subquery in FROM.
    ExpectAgree(
        *this,
        {
            {"SELECT DISTINCT CUSTOMER FROM BILL", nullptr, false},
            {"SELECT DISTINCT ITEM, PRICE FROM BILLITEM ORDER BY ITEM DESC, PRICE", nullptr, true},
            {"SELECT TOP 3 * FROM BILL ORDER BY PAID, BILLNO",
             "SELECT * FROM BILL ORDER BY PAID, BILLNO LIMIT 3", true},
            {"SELECT TOP 2, 3 BILLNO, CUSTOMER FROM BILL ORDER BY BILLNO DESC",
             "SELECT BILLNO, CUSTOMER FROM BILL ORDER BY BILLNO DESC LIMIT 2 OFFSET 2", true},
            {"SELECT BILLNO FROM BILL UNION SELECT BILLNO FROM BILLITEM", nullptr, false},
            {"SELECT BILLNO FROM BILLITEM UNION ALL SELECT BILLNO FROM BILL", nullptr, false},
            // The ORDER BY after the last SELECT orders the whole union.
            {"SELECT ITEM, PRICE FROM BILLITEM UNION SELECT CUSTOMER, PAID FROM BILL "
             "ORDER BY 2 DESC, 1",
             nullptr, true},
            {"SELECT BILLNO FROM BILL EXCEPT SELECT BILLNO FROM BILLITEM", nullptr, false},
            // Without ALL a left row that repeats comes once (items of bill 1 and 3 twice).
            {"SELECT BILLNO FROM BILLITEM EXCEPT SELECT BILLNO FROM BILL WHERE BILLNO > 4", nullptr,
             false},
            {"SELECT BILLNO FROM BILLITEM INTERSECT SELECT BILLNO FROM BILL", nullptr, false},
            {"SELECT ITEM, PRICE FROM BILLITEM EXCEPT SELECT CUSTOMER, PAID FROM BILL", nullptr,
             false},
            {"SELECT CUSTOMER FROM BILL INTERSECT SELECT CUSTOMER FROM BILL WHERE PAID > 9",
             nullptr, false},
            {"SELECT BILLNO FROM BILL MINUS SELECT BILLNO FROM BILLITEM",
             "SELECT BILLNO FROM BILL EXCEPT SELECT BILLNO FROM BILLITEM", false},
            // INTERSECT binds tighter than UNION.
            {"SELECT BILLNO FROM BILL WHERE BILLNO > 5 UNION SELECT BILLNO FROM BILL INTERSECT "
             "SELECT BILLNO FROM BILLITEM",
             nullptr, false},
            {"(SELECT BILLNO FROM BILL UNION SELECT BILLNO FROM BILLITEM) EXCEPT SELECT BILLNO "
             "FROM BILLITEM",
             "SELECT * FROM (SELECT BILLNO FROM BILL UNION SELECT BILLNO FROM BILLITEM) EXCEPT "
             "SELECT BILLNO FROM BILLITEM",
             false},
        },
        [&](const char* text, bool live) { return EngineRows(text, live); },
        [&](const char* text) { return SqliteRows(text); });
}

// Where rows are compared in sequence, the ordering must leave no ties that could fall either way.
// Bills 3 and 5 both have PAID 30, which is why BILLNO follows PAID as a second key. Ordering by
// CUSTOMER, PAID DESC over the named customers gives 3, 1, 6, 2, 5, with bob's NULL after his 12
// because the direction is descending.
TEST_F(SelectFixture, SingleTableSelectionsAgreeWithSqlite) {
    // Column numbers in ORDER BY count the columns after a star has been spread out. B.CUSTOMER,
    // B.* shows CUSTOMER, BILLNO, CUSTOMER, PAID, so ORDER BY 3 DESC, 2 means the second CUSTOMER
    // and then BILLNO. A comparison with NULL is not true, so PAID >= 10 drops bill 2 and keeps 1,
    // 3, 5 and 6.
    ExpectAgree(
        *this,
        {
            {"SELECT * FROM BILL", nullptr, false},
            {"SELECT CUSTOMER, BILLNO FROM BILL WHERE PAID >= 10", nullptr, false},
            {"SELECT * FROM BILL ORDER BY PAID DESC, BILLNO", nullptr, true},
            {"SELECT BILLNO, PAID FROM BILL ORDER BY 2, 1 DESC", nullptr, true},
            // A column that is not selected still orders the rows.
            {"SELECT BILLNO FROM BILL WHERE CUSTOMER IS NOT NULL ORDER BY CUSTOMER, PAID DESC",
             nullptr, true},
            {"SELECT B.BILLNO FROM BILL B WHERE B.PAID < 30 ORDER BY B.BILLNO DESC", nullptr, true},
            {"SELECT ITEM FROM BILLITEM WHERE BILLNO = 1 AND ITEM = 'tea'", nullptr, false},
            // A star beside other items shows every column in its place, once more each.
            {"SELECT B.CUSTOMER, B.* FROM BILL B", nullptr, false},
            {"SELECT B.*, B.PAID FROM BILL B WHERE PAID > 5 ORDER BY BILLNO", nullptr, true},
            {"SELECT B.PAID * 2 AS D, B.*, B.BILLNO FROM BILL B", nullptr, false},
            {"SELECT B.*, B.* FROM BILL B ORDER BY BILLNO DESC", nullptr, true},
            {"SELECT DISTINCT B.CUSTOMER, B.* FROM BILL B", nullptr, false},
            {"SELECT B.CUSTOMER, B.* FROM BILL B ORDER BY 3 DESC, 2", nullptr, true},
        },
        [&](const char* text, bool live) { return EngineRows(text, live); },
        [&](const char* text) { return SqliteRows(text); });
}

// The outer joins lean on the rows without a partner. With I.PRICE > 2 inside the ON condition,
// the left join still shows all six bills: bills 2 and 4 come with NULLs, as bill 2 has only an
// item at price 2. The right and full joins keep the item of BILLNO 9, whose bill columns are
// NULL. The cross join without a condition gives 6 times 8, or 48 rows.
TEST_F(SelectFixture, JoinsAgreeWithSqlite) {
    // Joining C.BILLNO to I.PRICE ties together unrelated columns to get both outcomes from small
    // data: price 2 finds bill 2, while price 7 finds no bill and leaves C empty in the left join.
    // NATURAL JOIN matches on BILLNO alone, the one column name the tables share. For the join
    // nested before its ON, the SQLite text spells out the brackets that the engine text leaves
    // implied.
    ExpectAgree(
        *this,
        {
            {"SELECT B.BILLNO, I.ITEM FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO", nullptr,
             false},
            {"SELECT I.ITEM, B.*, I.PRICE FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM FROM BILL B INNER JOIN BILLITEM I ON B.BILLNO = I.BILLNO "
             "AND I.PRICE > 2",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM, I.PRICE FROM BILL B LEFT OUTER JOIN BILLITEM I ON "
             "B.BILLNO = I.BILLNO AND I.PRICE > 2",
             nullptr, false},
            {"SELECT B.CUSTOMER, I.BILLNO FROM BILL B RIGHT JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO",
             nullptr, false},
            {"SELECT B.BILLNO, I.BILLNO FROM BILL B FULL JOIN BILLITEM I ON B.BILLNO = I.BILLNO",
             "SELECT B.BILLNO, I.BILLNO FROM BILL B FULL OUTER JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO",
             false},
            {"SELECT B.BILLNO, I.ITEM FROM BILL B CROSS JOIN BILLITEM I WHERE I.PRICE = 2", nullptr,
             false},
            {"SELECT B.CUSTOMER, I.ITEM FROM BILL B JOIN BILLITEM I USING (BILLNO)", nullptr,
             false},
            {"SELECT B.PAID, I.ITEM FROM BILL B NATURAL JOIN BILLITEM I", nullptr, false},
            // FROM entries joined on the WHERE's equality, and a cross join without one.
            {"SELECT B.BILLNO, I.ITEM FROM BILL B, BILLITEM I WHERE I.BILLNO = B.BILLNO AND "
             "B.PAID > 5",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM FROM BILL B, BILLITEM I", nullptr, false},
            // Three tables, the last one joined to the first.
            {"SELECT B.BILLNO, I.ITEM, C.CUSTOMER FROM BILL B JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO LEFT JOIN BILL C ON C.BILLNO = I.PRICE",
             nullptr, false},
            // A join after a CROSS, NATURAL or USING join joins their result, whose columns
            // its ON condition names; a join awaiting its ON may nest one inside its right side.
            {"SELECT B.BILLNO, I.ITEM, C.CUSTOMER FROM BILL B CROSS JOIN BILLITEM I JOIN BILL C "
             "ON B.BILLNO = C.BILLNO WHERE I.PRICE > 4",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM, C.CUSTOMER FROM BILL B NATURAL JOIN BILLITEM I LEFT JOIN "
             "BILL C ON C.BILLNO = I.PRICE",
             nullptr, false},
            {"SELECT B.CUSTOMER, I.ITEM, C.BILLNO FROM BILL B NATURAL JOIN BILLITEM I JOIN BILL C "
             "ON B.PAID = C.PAID",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM, C.PAID FROM BILL B JOIN BILLITEM I USING (BILLNO) RIGHT "
             "JOIN BILL C ON C.BILLNO = I.PRICE",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM, C.CUSTOMER FROM BILL B JOIN BILLITEM I JOIN BILL C ON "
             "C.BILLNO = I.PRICE ON B.BILLNO = I.BILLNO",
             "SELECT B.BILLNO, I.ITEM, C.CUSTOMER FROM BILL B JOIN (BILLITEM I JOIN BILL C ON "
             "C.BILLNO = I.PRICE) ON B.BILLNO = I.BILLNO",
             false},
            // A WHERE on the null-supplying side filters after the join: bills without items.
            {"SELECT B.BILLNO FROM BILL B LEFT JOIN BILLITEM I ON B.BILLNO = I.BILLNO WHERE "
             "I.BILLNO IS NULL",
             nullptr, false},
            {"SELECT B.BILLNO, I.ITEM FROM BILL B LEFT JOIN BILLITEM I ON B.BILLNO = I.BILLNO "
             "WHERE B.PAID > 10 AND (I.ITEM = 'tea' OR I.ITEM IS NULL)",
             nullptr, false},
            {"SELECT I.BILLNO, B.CUSTOMER FROM BILL B RIGHT JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO WHERE B.CUSTOMER IS NULL",
             nullptr, false},
            {"SELECT B.BILLNO, I.BILLNO FROM BILL B FULL JOIN BILLITEM I ON B.BILLNO = I.BILLNO "
             "WHERE B.BILLNO IS NULL OR I.BILLNO IS NULL",
             "SELECT B.BILLNO, I.BILLNO FROM BILL B FULL OUTER JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO WHERE B.BILLNO IS NULL OR I.BILLNO IS NULL",
             false},
            // A parenthesised join and a derived table.
            {"SELECT B.BILLNO, I.ITEM FROM (BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO)",
             nullptr, false},
            {"SELECT B.BILLNO, I.TOTAL FROM BILL B, (SELECT BILLNO, SUM(PRICE * NUMBER) AS TOTAL "
             "FROM BILLITEM GROUP BY BILLNO) I WHERE I.BILLNO = B.BILLNO",
             nullptr, false},
            {"SELECT T.ITEM FROM (SELECT ITEM, PRICE FROM BILLITEM WHERE PRICE > 2) T", nullptr,
             false},
        },
        [&](const char* text, bool live) { return EngineRows(text, live); },
        [&](const char* text) { return SqliteRows(text); });
}

// SUM and COUNT(*) treat NULL differently: bob's two bills count as 2 but sum to 12, since the
// NULL in bill 2 is skipped. GROUP BY puts the bill without a customer into a group of its own.
// HAVING COUNT(*) > 1 keeps tea with four rows and cake with two.
TEST_F(SelectFixture, GroupingAndComputedColumnsAgreeWithSqlite) {
    // In the two-part overview, the first SELECT gives A, tea, 6, from 3 + 2 + 1 with one NULL
    // skipped. The second gives B with NULL 1, cake 3 and pc 6. The closing ORDER BY names KIND, a
    // pseudonym given only in the first SELECT, so the column names of the union have to come from
    // there.
    ExpectAgree(
        *this,
        {
            {"SELECT CUSTOMER, COUNT(*), SUM(PAID) FROM BILL GROUP BY CUSTOMER", nullptr, false},
            {"SELECT COUNT(*) FROM BILL WHERE PAID > 5", nullptr, false},
            {"SELECT B.BILLNO, B.CUSTOMER, SUM(I.PRICE * I.NUMBER) FROM BILL B LEFT OUTER JOIN "
             "BILLITEM I ON B.BILLNO = I.BILLNO WHERE B.PAID > 5 GROUP BY B.BILLNO, B.CUSTOMER",
             nullptr, false},
            {"SELECT ITEM, MAX(PRICE) FROM BILLITEM GROUP BY ITEM HAVING COUNT(*) > 1", nullptr,
             false},
            {"SELECT ITEM, SUM(NUMBER) FROM BILLITEM GROUP BY ITEM ORDER BY 2 DESC, ITEM", nullptr,
             true},
            // Grouping on a computed column's pseudonym.
            {"SELECT PRICE * 2 AS DOUBLED, COUNT(*) FROM BILLITEM GROUP BY DOUBLED ORDER BY "
             "DOUBLED",
             nullptr, true},
            {"SELECT BILLNO, PRICE * NUMBER FROM BILLITEM WHERE PRICE > 2", nullptr, false},
            {"SELECT DISTINCT ITEM FROM BILLITEM WHERE ITEM IS NOT NULL ORDER BY ITEM", nullptr,
             true},
            {"SELECT TOP 2 ITEM, PRICE * NUMBER AS TOTAL FROM BILLITEM ORDER BY TOTAL DESC, ITEM",
             "SELECT ITEM, PRICE * NUMBER AS TOTAL FROM BILLITEM ORDER BY TOTAL DESC, ITEM "
             "LIMIT 2",
             true},
            // The console's overview shape: two grouped SELECTs, UNION ALL, one ORDER BY.
            {"SELECT 'A' AS KIND, ITEM, SUM(NUMBER) AS N FROM BILLITEM WHERE PRICE < 4 GROUP BY "
             "ITEM UNION ALL SELECT 'B', ITEM, SUM(NUMBER) FROM BILLITEM WHERE PRICE >= 4 GROUP "
             "BY ITEM ORDER BY KIND, ITEM",
             nullptr, true},
        },
        [&](const char* text, bool live) { return EngineRows(text, live); },
        [&](const char* text) { return SqliteRows(text); });
}

TEST_F(SelectFixture, ARepeatedColumnIsNamedWithTheFirstFreeNumber) {
    // A number goes to a repeated column, not just to a repeated name. In the second case no
    // result column is called plain BILLNO, yet the third one shows the same column again: 1 is
    // taken by the pseudonym, and it becomes BILLNO_2. In the first case the repeats simply count
    // up to BILLNO_1 and BILLNO_2.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT BILLNO, BILLNO, PAID, BILLNO FROM BILL",
         {"BILLNO", "BILLNO_1", "PAID", "BILLNO_2"}},
        // A pseudonym takes its number too; another qualifier does not.
        {"SELECT BILLNO AS BILLNO_1, CUSTOMER, BILLNO FROM BILL",
         {"BILLNO_1", "CUSTOMER", "BILLNO_2"}},
        {"SELECT B.BILLNO, BILLNO AS X, B.BILLNO FROM BILL B", {"BILLNO", "X", "BILLNO_1"}},
        // A table's star beside other items, on a scan as on a join.
        {"SELECT B.CUSTOMER, B.* FROM BILL B", {"CUSTOMER", "BILLNO", "CUSTOMER_1", "PAID"}},
        {"SELECT B.CUSTOMER, B.* FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO",
         {"CUSTOMER", "BILLNO", "CUSTOMER_1", "PAID"}},
    };
    for (const auto& c : cases) {
        // The names must not depend on whether a live result was asked for, so both modes are held
        // to one list.
        for (const bool live : {false, true}) {
            processor_.RequestLive = live;
            processor_.SetSQL(c.text);
            processor_.Execute();
            TZEMTable* table = processor_.LastCommand()->GetResultTable();
            std::vector<std::string> names;
            for (std::int32_t i = 0; i < table->FieldCount(); ++i) {
                names.push_back(table->Fields(i).FieldName);
            }
            EXPECT_EQ(names, c.names) << c.text << (live ? " (live)" : "");
        }
    }
}

TEST_F(SelectFixture, ParametersGiveValuesNamesAndCountsButNeverAFile) {
    // Everything up to and including the last slash: a database file "/tmp/a/x" gives "/tmp/a/". A
    // file made by mistake would be looked for there.
    const std::string folder = file_.storage.file.substr(0, file_.storage.file.rfind('/') + 1);
    const struct {
        const char* text;
        const char* value;
        const char* sqlite;  // nil: the statement fails with code
        std::int32_t code;
    } cases[] = {
        {"SELECT BILLNO FROM BILL WHERE CUSTOMER = :C", "ann",
         "SELECT BILLNO FROM BILL WHERE CUSTOMER = 'ann'", 0},
        {"SELECT * FROM :T", "BILLITEM", "SELECT * FROM BILLITEM", 0},
        {"SELECT TOP :N BILLNO FROM BILL ORDER BY BILLNO DESC", "2",
         "SELECT BILLNO FROM BILL ORDER BY BILLNO DESC LIMIT 2", 0},
        {"SELECT TOP :N BILLNO FROM BILL", "two", nullptr, 30158},
        {"SELECT BILLNO, PAID FROM BILL ORDER BY :F DESC, 1", "PAID",
         "SELECT BILLNO, PAID FROM BILL ORDER BY PAID DESC, 1", 0},
        // A value that looks like a quoted file name is a table name, taken whole.
        {"SELECT * FROM :T", "\"other.zdb\"BILL", nullptr, 10303},
    };
    for (const auto& c : cases) {
        // Parameters stay on the processor from one case to the next, so the former one is removed
        // first.
        processor_.Params().Clear();
        TZEMSQLParam& param = processor_.Params().Add();
        // The name is the single character after the first colon, "C" for ":C". A new case needs a
        // parameter of one letter and no earlier colon in its text.
        param.Name = std::string(c.text).substr(std::string(c.text).find(':') + 1, 1);
        param.SetAsString(c.value);
        if (c.sqlite == nullptr) {
            processor_.SetSQL(c.text);
            EXPECT_EQ(RaisedEngineError([&] { processor_.Execute(); }).NativeError(), c.code)
                << c.text;
            // The failure alone would not show that the value was taken as a name. That no such
            // file has appeared beside the database shows that its quoted part was not opened or
            // created as a database.
            EXPECT_FALSE(std::filesystem::exists(folder + "other.zdb"));
            continue;
        }
        // Both sides are sorted, so a case checks which rows come back. The ordering still matters
        // for TOP :N, where the value 2 with BILLNO DESC has to keep bills 6 and 5.
        EXPECT_EQ(Sorted(EngineRows(c.text)), Sorted(SqliteRows(c.sqlite))) << c.text;
    }
}

TEST_F(SelectFixture, IntoLeavesTheRowsInTheNamedTable) {
    const struct {
        const char* into;
        const char* read;
    } cases[] = {
        {"SELECT BILLNO, CUSTOMER INTO MEMORY PAIDBILLS%d FROM BILL WHERE PAID > 5",
         "SELECT * FROM MEMORY PAIDBILLS%d"},
        {"SELECT BILLNO, CUSTOMER INTO PAIDBILLS%d FROM BILL WHERE PAID > 5",
         "SELECT * FROM PAIDBILLS%d"},
        {"SELECT BILLNO, CUSTOMER INTO MEMORY IMMEDIATE TOPBILLS%d FROM BILL WHERE PAID > 5 "
         "ORDER BY BILLNO",
         "SELECT * FROM MEMORY TOPBILLS%d"},
    };
    const auto expected = Sorted(SqliteRows("SELECT BILLNO, CUSTOMER FROM BILL WHERE PAID > 5"));
    // Gives each run a table of its own, numbered 1 to 6: the first case uses 1 and 2, the second
    // 3 and 4, the third 5 and 6. A read can then find only what its own run has written.
    int run = 0;
    for (const auto& c : cases) {
        for (const bool live : {false, true}) {
            const std::string n = std::to_string(++run);
            auto named = [&](const char* text) {
                std::string sql = text;
                // Fills in the first "%d" of the text. Every text needs one, because replace
                // raises when find has found nothing.
                return sql.replace(sql.find("%d"), 2, n);
            };
            // The INTO statement hands back the rows itself, and the read that follows has to find
            // the same rows under the table's name.
            EXPECT_EQ(Sorted(EngineRows(named(c.into), live)), expected) << named(c.into);
            EXPECT_EQ(Sorted(EngineRows(named(c.read), live)), expected) << named(c.read);
        }
    }
    // INTO a table that exists replaces it.
    EngineRows("SELECT BILLNO INTO PAIDBILLS3 FROM BILL");
    // PAIDBILLS3 comes from the second case's first run, with two columns and bills 1, 3, 5 and 6.
    // After the replacement it has the single column BILLNO and all six bills; rows added to the
    // old ones would make ten.
    EXPECT_EQ(Sorted(EngineRows("SELECT * FROM PAIDBILLS3")),
              Sorted(SqliteRows("SELECT BILLNO FROM BILL")));
}

// A join may be ordered by a column that is not shown, as B.BILLNO in the first case. TOP 3 by
// BILLNO DESC, ITEM cuts inside bill 3: the rows are 6 with cake, 5 with NULL and 3 with pc, while
// 3 with tea falls away. For the bracketed UNION, the ORDER BY after the last bracket sorts the
// joint rows 6, 5, 3.
TEST_F(SelectFixture, OrderingOverJoinsGroupsAndParenthesesAgreesWithSqlite) {
    ExpectAgree(
        *this,
        {
            {"SELECT B.CUSTOMER, I.ITEM, I.PRICE FROM BILL B JOIN BILLITEM I ON B.BILLNO = "
             "I.BILLNO ORDER BY I.PRICE DESC, B.BILLNO, I.ITEM",
             nullptr, true},
            {"SELECT TOP 3 B.BILLNO, I.ITEM FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO "
             "ORDER BY B.BILLNO DESC, I.ITEM",
             "SELECT B.BILLNO, I.ITEM FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO ORDER "
             "BY B.BILLNO DESC, I.ITEM LIMIT 3",
             true},
            {"SELECT CUSTOMER AS WHO, SUM(PAID) AS TOTAL FROM BILL GROUP BY CUSTOMER ORDER BY "
             "TOTAL DESC, WHO",
             nullptr, true},
            {"(SELECT BILLNO FROM BILL WHERE PAID > 10) UNION (SELECT BILLNO FROM BILLITEM WHERE "
             "PRICE > 4) ORDER BY 1 DESC",
             "SELECT BILLNO FROM BILL WHERE PAID > 10 UNION SELECT BILLNO FROM BILLITEM WHERE "
             "PRICE > 4 ORDER BY 1 DESC",
             true},
            {"SELECT BILLNO, CUSTOMER FROM BILL WHERE PAID > 5 INTERSECT SELECT BILLNO, CUSTOMER "
             "FROM BILL WHERE CUSTOMER <> 'cid'",
             nullptr, false},
        },
        [&](const char* text, bool live) { return EngineRows(text, live); },
        [&](const char* text) { return SqliteRows(text); });
}

// Cut-off and odd statements end in a result or an engine error, never a crash, and leave
// no temporary table.
TEST_F(SelectFixture, MalformedStatementsFailCleanly) {
    // Some of these texts may be accepted, and the test does not say which: it asks only that each
    // one ends normally or in an EZEMException. An exception of another type escapes the loop and
    // fails the test. The last text has a complete first statement, so there the failure comes
    // after a result has already been made.
    const char* texts[] = {
        "SELECT",
        "SELECT *",
        "SELECT * FROM",
        "SELECT * FROM BILL WHERE",
        "SELECT * FROM BILL JOIN",
        "SELECT * FROM BILL JOIN BILLITEM ON",
        "SELECT * FROM BILL B JOIN BILLITEM I USING ()",
        "SELECT * FROM (SELECT * FROM BILL)",
        "SELECT * FROM ((BILL))",
        "SELECT * FROM (BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO) X",
        "SELECT * FROM BILL UNION",
        "SELECT * FROM BILL UNION ALL CORRESPONDING",
        "SELECT * FROM BILL UNION CORRESPONDING BY (BILLNO) SELECT * FROM BILLITEM",
        "SELECT TOP 0 * FROM BILL",
        "SELECT TOP 1, 0 * FROM BILL",
        "SELECT DISTINCT * FROM BILL ORDER BY 9",
        "SELECT * FROM BILL GROUP BY",
        "SELECT * FROM BILL GROUP BY NOSUCH",
        "SELECT BILLNO, COUNT(*) FROM BILL",
        "SELECT SUM(BILLNO) FROM BILL HAVING CUSTOMER = 'x'",
        "SELECT * FROM BILL NATURAL",
        "SELECT * FROM BILL NATURAL FULL OUTER JOIN BILLITEM",
        "SELECT * FROM BILL, BILL",
        "SELECT B.* FROM BILL B, BILLITEM I WHERE B.BILLNO = I.BILLNO",
        "SELECT X.* FROM BILL B",
        "SELECT * FROM BILL ORDER BY BILL.BILLNO, B.BILLNO",
        "SELECT * INTO MEMORY FROM BILL",
        "((SELECT * FROM BILL))",
        "SELECT * FROM BILL; SELECT * FROM",
    };
    for (const char* text : texts) {
        for (const bool live : {false, true}) {
            processor_.RequestLive = live;
            processor_.SetSQL(text);
            try {
                processor_.Execute();
            } catch (const EZEMException&) {
                // Looked at only after a failure, since a statement that succeeds stays as the
                // last command along with its result.
                EXPECT_TRUE(testing::TemporaryResultTables().empty()) << text;
            }
        }
    }
}

// One failing statement with the engine error code it must raise and, where the message tells it,
// the place.
struct ErrorCase {
    const char* text;
    std::int32_t code;
    std::int32_t line, column;  // 0: the message names no place
};

TEST_F(SelectFixture, ErrorsNameTheirCodeAndPlace) {
    // The place is the token that did not fit, or the last token when the text ends too soon:
    // ORDER BY with nothing after it points at BY in column 26. A count too large for 32 bits,
    // such as 99999999999, is refused with the same code as a word in its place, 30158 for the
    // first number of TOP and 30159 for the second. Column numbers in ORDER BY run from 1 to the
    // number of columns, so 0 fails just as 2 does for a single column.
    const ErrorCase cases[] = {
        // The grammar.
        {"SELECT FROM BILL", 30160, 1, 8},
        {"SELECT BILLNO BILL", 30161, 1, 15},
        {"SELECT BILLNO, PAID WHERE", 30184, 1, 21},
        {"SELECT TOP X BILLNO FROM BILL", 30158, 1, 12},
        {"SELECT TOP 2, X BILLNO FROM BILL", 30159, 1, 15},
        {"SELECT TOP 99999999999 BILLNO FROM BILL", 30158, 1, 12},
        {"SELECT TOP 1, 99999999999 BILLNO FROM BILL", 30159, 1, 15},
        {"SELECT BILLNO AS 5 FROM BILL", 30162, 1, 18},
        {"SELECT * INTO 5 FROM BILL", 30165, 1, 15},
        {"SELECT * INTO F. 5 FROM BILL", 30166, 1, 18},
        {"SELECT * FROM 5", 30180, 1, 15},
        {"SELECT * FROM BILL, 5", 30181, 1, 21},
        {"SELECT * FROM BILL PASSWORD X", 30178, 1, 29},
        {"SELECT * FROM ( 5 )", 30179, 1, 17},
        {"SELECT * FROM BILL CROSS BILLITEM", 30168, 1, 26},
        {"SELECT * FROM BILL LEFT BILLITEM", 30171, 1, 25},
        {"SELECT * FROM BILL LEFT OUTER BILLITEM", 30174, 1, 31},
        {"SELECT * FROM BILL INNER WHERE", 30175, 1, 26},
        {"SELECT * FROM BILL JOIN 5", 30176, 1, 25},
        {"SELECT * FROM BILL JOIN BILLITEM USING BILLNO", 30167, 1, 40},
        {"SELECT * FROM BILL GROUP BILLNO", 30185, 1, 26},
        {"SELECT * FROM BILL ORDER BILLNO", 30188, 1, 26},
        {"SELECT * FROM BILL ORDER BY ()", 30187, 1, 29},
        {"SELECT * FROM BILL ORDER BY BILLNO, 1.5", 30189, 1, 37},
        {"SELECT * FROM BILL ORDER BY B. 5", 30186, 1, 32},
        {"SELECT * FROM BILL UNION BILL", 30194, 1, 26},
        {"SELECT * FROM BILL UNION CORRESPONDING BY BILLNO", 30193, 1, 43},
        {"SELECT * FROM BILL UNION SELECT * INTO X FROM BILL", 20272, 0, 0},
        {"SELECT * FROM BILL B I", 20260, 1, 22},
        {"SELECT * FROM BILL ORDER BY", 30161, 1, 26},
        // Building the tree.
        {"SELECT * FROM BILL ORDER BY 0", 20243, 0, 0},
        {"SELECT BILLNO FROM BILL ORDER BY 2", 20243, 0, 0},
        {"SELECT * FROM BILL ORDER BY NOSUCH", 30195, 0, 0},
        {"SELECT * FROM BILL HAVING BILLNO > 0", 20244, 0, 0},
        {"SELECT * FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO JOIN BILL C ON "
         "C.PAID = X.PAID",
         20270, 0, 0},
        {"SELECT NOSUCH FROM BILL", 10305, 0, 0},
        {"SELECT * FROM NOSUCH", 10303, 0, 0},
    };
    for (const ErrorCase& c : cases) {
        processor_.RequestLive = true;
        processor_.SetSQL(c.text);
        const EZEMException e = RaisedEngineError([&] { processor_.Execute(); });
        EXPECT_EQ(e.NativeError(), c.code) << c.text << ": " << e.what();
        // Errors found while the operator tree is built come after parsing, when temporary tables
        // could already exist, so each failure is checked for leftovers.
        EXPECT_TRUE(testing::TemporaryResultTables().empty()) << c.text;
        // Zero stands for a message without a place, and then only the code is compared.
        if (c.line > 0) {
            const std::string place =
                "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
            EXPECT_NE(std::string(e.what()).find(place), std::string::npos)
                << c.text << ": " << e.what();
        }
    }
}

TEST_F(SelectFixture, OnlyALiveSingleTableResultIsEditable) {
    // Asking for a live result is needed but not enough. The same SELECT * FROM BILL is editable
    // with live set and read-only without it, while a join, grouping, computed column, TOP or
    // UNION stays read-only even when live is asked for.
    const struct {
        const char* text;
        bool live;
        bool readOnly;
    } cases[] = {
        {"SELECT * FROM BILL", true, false},
        {"SELECT * FROM BILL WHERE PAID > 5", true, false},
        {"SELECT * FROM BILL", false, true},
        {"SELECT BILLNO FROM BILL WHERE PAID > 5", false, true},
        {"SELECT B.BILLNO FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO", true, true},
        {"SELECT CUSTOMER, COUNT(*) FROM BILL GROUP BY CUSTOMER", true, true},
        {"SELECT BILLNO, PAID + 1 FROM BILL", true, true},
        // A column shown twice has no single field to edit.
        {"SELECT B.PAID, B.* FROM BILL B", true, true},
        {"SELECT TOP 2 * FROM BILL", true, true},
        {"SELECT BILLNO FROM BILL UNION SELECT BILLNO FROM BILLITEM", true, true},
    };
    for (const auto& c : cases) {
        processor_.RequestLive = c.live;
        processor_.SetSQL(c.text);
        processor_.Execute();
        EXPECT_EQ(processor_.ResultReadOnly, c.readOnly) << c.text;
        // The processor and the result table each carry a flag of their own, and the two must tell
        // the same.
        EXPECT_EQ(processor_.LastCommand()->GetResultTable()->ReadOnly, c.readOnly) << c.text;
    }
}

// Bounds the waits of a statement's reads for its scope: the tree's read lock and the
// table reads that opening a table makes.
struct StatementLockWaits {
    // The old table read settings are saved in the initialiser list, which runs before the body
    // overwrites them. These are static settings shared by the whole process, so an object of this
    // type should live only around the statement it is meant for.
    StatementLockWaits(std::int32_t tries, std::int32_t delayMs)
        : readTries_(TZEMDiskTableData::ReadLockTries),
          readDelayMs_(TZEMDiskTableData::ReadLockDelayMs) {
        TZEMTreeReadLock::Tries = TZEMDiskTableData::ReadLockTries = tries;
        TZEMTreeReadLock::DelayMs = TZEMDiskTableData::ReadLockDelayMs = delayMs;
    }
    // The table reads get back the values found on entry. The tree's read lock is set to fixed
    // values instead, 900 tries 100 ms apart, or about 90 seconds.
    ~StatementLockWaits() {
        TZEMTreeReadLock::Tries = 900;
        TZEMTreeReadLock::DelayMs = 100;
        TZEMDiskTableData::ReadLockTries = readTries_;
        TZEMDiskTableData::ReadLockDelayMs = readDelayMs_;
    }

  private:
    std::int32_t readTries_, readDelayMs_;
};

// Another process holds the write lock of BILL: a SELECT and a UNION wait for it, go on
// once it is given back, and fail when it outlasts their tries. Opening the table already
// reads it, so the table component's own waits give up first (10303) before the tree's
// read lock is tried.
TEST(SelectLocks, AnotherProcessWriteLockDelaysTheStatement) {
    // This test has no fixture, so it starts the engine and registers the expression parser itself
    // before using either.
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    file.CreateOneTwoThree("BILL", "BILLNO");
    TZEMQuery query;
    query.SetDatabaseName("db");
    TZEMLocalSQLProcessor processor(&query);
    // The counts follow from BILLNO values 1, 2 and 3: two lie above 1, the whole table has three,
    // and UNION ALL of the table with itself keeps duplicates and gives six.
    const struct {
        const char* text;
        std::int64_t rows;
    } statements[] = {{"SELECT * FROM BILL WHERE BILLNO > 1", 2},
                      {"SELECT * FROM BILL", 3},
                      {"SELECT BILLNO FROM BILL UNION ALL SELECT BILLNO FROM BILL", 6}};
    for (const auto& statement : statements) {
        // The waiting run comes first and the failing one second, on one processor, so the next
        // statement's run also shows that a failed one leaves the processor usable.
        for (const bool outlasts : {false, true}) {
            SCOPED_TRACE(std::string(statement.text) + (outlasts ? " (outlasted)" : ""));
            test::HoldingChild other(testing::TableLock(file.storage, "BILL", 4));
            // The statement may start only when the other process really has the lock; otherwise
            // it would meet no delay and the test would prove nothing.
            ASSERT_TRUE(other.Holding());
            processor.SetSQL(statement.text);
            if (outlasts) {
                // Held until the statement has failed.
                StatementLockWaits waits(3, 20);
                // Three tries 20 ms apart give up after roughly 60 ms. The lock is released only
                // further down, after the failure, so it cannot be given back in time by chance.
                EXPECT_EQ(RaisedEngineError([&] { processor.Execute(); }).NativeError(), 10303);
                EXPECT_TRUE(testing::TemporaryResultTables().empty());
                EXPECT_EQ(other.Release(), 0);
            } else {
                // Given back once the statement waits, well inside its tries.
                StatementLockWaits waits(6000, 20);
                // The second function runs once the statement is found waiting, and it is what
                // ends the wait by releasing the lock. With 6000 tries of 20 ms, about two
                // minutes, a slow machine does not turn the delay into a failure. A false result
                // means that Execute finished without waiting.
                EXPECT_TRUE(test::RunUntilItWaits([&] { processor.Execute(); },
                                                  [&] { EXPECT_EQ(other.Release(), 0); }))
                    << "the statement never met the lock";
                // The full count shows that the delayed statement went on to a complete result.
                EXPECT_EQ(processor.LastCommand()->GetResultTable()->RecordCount(), statement.rows);
            }
        }
    }
}

// The tree's read locks as a statement holds them while it prepares its result, seen from
// another process: outside a transaction they refuse that process's write lock on each
// table; a session inside an explicit transaction holds none.
TEST(SelectLocks, InsideATransactionTheTreeTakesNoReadLock) {
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    file.CreateOneTwoThree("BILL", "BILLNO");
    file.CreateOneTwoThree("BILLITEM", "BILLNO");
    TZEMQuery query;
    query.SetDatabaseName("db");
    const char* const tables[] = {"BILL", "BILLITEM"};
    // The run outside a transaction is the control: it shows that the other process would notice
    // the read locks, which gives meaning to their absence in the second run.
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
        // The transaction has to be open before the tree is built and locked, as it is the
        // session's state at that time that is being tested.
        if (inTransaction) file.database.StartTransaction();
        TZEMLexer lexer("SELECT B.BILLNO FROM BILL B JOIN BILLITEM I ON B.BILLNO = I.BILLNO",
                        nullptr);
        // Moves the lexer to the first statement, which Parse then reads. The steps are taken by
        // hand here because Execute would run through to the end, leaving no moment to look at the
        // locks from outside.
        lexer.NextCommand();
        TZEMSQLUnion statement(&lexer, &query);
        statement.Parse();
        // The caller owns the tree. It works with the statement and the query built above, which
        // are declared earlier and so outlive it.
        const std::unique_ptr<TZEMAO> root = statement.BuildOperatorTree(&query, false, {}, false);
        TZEMTreeReadLock::Lock(*root);
        // The tables the other process could write-lock at once, one try each.
        const int granted = test::RunInChild([&] {
            // The child connects with a session of its own, so its lock requests compete with
            // those of the parent's session.
            auto session = file.storage.Connect(true, "other");
            int count = 0;
            for (const char* name : tables) {
                testing::OpenCursor table(*session, name);
                // A refused lock is skipped without waiting. A granted one is given back at once,
                // so the child leaves no lock behind and its count is simply the number of tables
                // that were free.
                if (!table.cursor.LockTable(4, 1, 0)) continue;
                table.cursor.UnlockTable(4);
                ++count;
            }
            return count;
        });
        // Outside the transaction both tables refuse the lock and the count is 0; inside it
        // neither is read-locked by the tree, and both are granted.
        EXPECT_EQ(granted, inTransaction ? 2 : 0);
        // Unlocking must report success in both runs, including the one where the tree took no
        // lock.
        EXPECT_TRUE(root->UnlockTreeTables(true));
        // Ends the transaction opened for this pass while the database is still there.
        if (inTransaction) file.database.Rollback();
    }
}

}  // namespace
}  // namespace orlo::engine

// The grouping operator built through its own calls over a table scan: grouped and
// whole-input aggregates, HAVING, DISTINCT aggregates and groups of only NULLs against SQLite
// on the same rows (as multisets); the COUNT(*) shortcut that reads no row, and not when
// HAVING needs the rows; a grouped child that is itself materialised; many groups over many
// pages, in order, read in one pass; the error codes.
#include "engine/sql/operators/ao_group_by.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/sql/parsing/lexer.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/engine_error.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

constexpr std::uint32_t kSeed = 20261213;

std::unique_ptr<TZEMExpression> Parse(const std::string& text, bool condition) {
    auto expression = std::make_unique<TZEMExpression>();
    TZEMLexer lexer(text, nullptr);
    lexer.NextCommand();
    if (condition) {
        expression->ParseCondition(nullptr, &lexer);
    } else {
        expression->ParseValueExpression(nullptr, &lexer);
    }
    expression->Lexer = nullptr;
    return expression;
}

// A select-list item: a bare name is a field, anything else an expression.
TZEMSelectListItem Item(const std::string& text, const std::string& alias = "") {
    TZEMSelectListItem item;
    item.Alias = alias;
    if (std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(c) || c == '_'; })) {
        item.FieldName = text;
    } else {
        item.IsExpression = true;
        item.Expression = Parse(text, false);
    }
    return item;
}

// A number as the same text on both sides; other texts unchanged.
std::string Canonical(const std::string& cell) {
    char* end = nullptr;
    const double number = std::strtod(cell.c_str(), &end);
    if (cell.empty() || end != cell.c_str() + cell.size()) return cell;
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", number);
    return text;
}

// Rows with their numbers in that form, in their order.
std::vector<std::string> CanonicalInOrder(const std::vector<std::string>& rows) {
    std::vector<std::string> result;
    for (const std::string& row : rows) {
        std::string out;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = row.find('|', start);
            out += Canonical(row.substr(start, end - start));
            if (end == std::string::npos) break;
            out += '|';
            start = end + 1;
        }
        result.push_back(out);
    }
    return result;
}

// The same as a multiset.
std::vector<std::string> Canonical(const std::vector<std::string>& rows) {
    std::vector<std::string> result = CanonicalInOrder(rows);
    std::sort(result.begin(), result.end());
    return result;
}

// Passes its child's rows through without a result table of its own, counting its moves in
// a counter that outlives it.
class Streaming final : public TZEMAO {
  public:
    Streaming(std::unique_ptr<TZEMAO> child, std::int64_t& moves)
        : TZEMAO(std::move(child), nullptr, "", ""), moves_(moves) {
        Materialised = false;
        for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) AddChildColumn(no, false);
    }
    void Prepare(bool, TZEMAO* bind1, TZEMLocalCursor* bind2) override {
        Left->Prepare(false, bind1, bind2);
    }
    void FirstRaw() override { Left->First(); }
    void NextRaw() override {
        ++moves_;
        Left->Next();
    }
    bool EofRaw() override { return Left->Eof(); }
    std::int64_t RecordCountRaw() override { return Left->RecordCount(); }

  private:
    std::int64_t& moves_;
};

// Materialises its child: a grouped input that lives in "TEMP".
class Copying final : public TZEMAO {
  public:
    explicit Copying(std::unique_ptr<TZEMAO> child) : TZEMAO(std::move(child), nullptr, "", "") {
        Materialised = false;
        for (std::int32_t no = 0; no < Left->ColumnCount(); ++no) AddChildColumn(no, false);
        for (TZEMFieldLink& column : Columns) column.Hidden = false;
    }
    void FirstRaw() override { Left->First(); }
    void NextRaw() override { Left->Next(); }
    bool EofRaw() override { return Left->Eof(); }
};

struct Query {
    std::vector<std::pair<std::string, std::string>> items;  // text, alias
    std::vector<std::string> groupBy;
    std::string having = "";
    std::string where = "";  // the scan's filter
};

// T(ID, G, A, B, C, F) with random rows: G from {NULL,1,2,2,3} and a group 4 whose A are all
// NULL, A often NULL, B lower-case letters or NULL, C of mixed case, F halves; the same rows
// in SQLite.
class GroupByFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        Create("T");
        Create("Empty");
        Create("One");
        sqlite.Execute("CREATE TABLE T (ID INTEGER, G INTEGER, A INTEGER, B TEXT, C TEXT, F REAL)");
        std::mt19937 random(kSeed);
        TZEMTable table;
        file.Attach(table, "T");
        table.Open();
        auto pick = [&](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
        for (std::int32_t id = 1; id <= 80; ++id) {
            const std::int32_t gs[] = {0, 1, 2, 2, 3, 4};
            const std::int32_t g = gs[pick(6)];
            const std::int32_t a = g == 4 || pick(3) == 0 ? 0 : 1 + pick(9);
            const std::int32_t b = pick(5);
            const char* cs[] = {"x", "X", "y"};
            const std::string c = cs[pick(3)];
            const double f = pick(20) / 2.0;
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            if (g != 0) table.FieldByName("G").SetAsInteger(g);
            if (a != 0) table.FieldByName("A").SetAsInteger(a);
            if (b != 0) table.FieldByName("B").SetAsString(std::string(1, char('a' + b)));
            table.FieldByName("C").SetAsString(c);
            table.FieldByName("F").SetAsFloat(f);
            table.Post();
            auto sqlOf = [](std::int32_t v) { return v != 0 ? std::to_string(v) : "NULL"; };
            sqlite.Execute("INSERT INTO T VALUES (" + std::to_string(id) + ", " + sqlOf(g) + ", " +
                           sqlOf(a) + ", " +
                           (b != 0 ? "'" + std::string(1, char('a' + b)) + "'" : "NULL") + ", '" +
                           c + "', " + std::to_string(f) + ")");
        }
        TZEMTable one;
        file.Attach(one, "One");
        one.Open();
        one.Append();
        one.FieldByName("ID").SetAsInteger(7);
        one.FieldByName("G").SetAsInteger(5);
        one.Post();
    }

    void Create(const std::string& name) {
        TZEMTable create;
        file.Attach(create, name);
        create.FieldDefs().Add("ID", ftInteger);
        create.FieldDefs().Add("G", ftInteger);
        create.FieldDefs().Add("A", ftInteger);
        create.FieldDefs().Add("B", ftString, 8);
        create.FieldDefs().Add("C", ftString, 8);
        create.FieldDefs().Add("F", ftFloat);
        create.CreateTable();
    }

    std::unique_ptr<TZEMAO> Scan(const std::string& name = "T", const std::string& where = "") {
        auto table = std::make_unique<TZEMTable>();
        file.Attach(*table, name);
        auto scan = std::make_unique<TZEMAOTable>(name, std::move(table), &file.database, "");
        if (!where.empty()) {
            auto condition = std::make_unique<TZEMExpression>();
            condition->ParseFilter(scan->ResultTable->Cursor(), where, false, false);
            scan->AddCondition(std::move(condition));
        }
        return scan;
    }

    // The grouping operator over child for the query, resolved and with its HAVING.
    static std::unique_ptr<TZEMAOGroupBy> Build(std::unique_ptr<TZEMAO> child, const Query& q) {
        std::vector<TZEMSelectListItem> items;
        for (const auto& [text, alias] : q.items) items.push_back(Item(text, alias));
        TZEMFields fields;
        for (const std::string& name : q.groupBy) {
            TZEMSelectListItem entry;
            entry.FieldName = name;
            fields.Add(std::move(entry));
        }
        const auto last = static_cast<std::int32_t>(items.size()) - 1;
        auto op = std::make_unique<TZEMAOGroupBy>(std::move(child), last, items, &fields);
        op->ResolveSelectList(items, last, false);
        if (!q.having.empty()) op->AddCondition(Parse(q.having, true));
        return op;
    }

    std::vector<std::string> Run(const Query& q, const std::string& table = "T") {
        auto op = Build(Scan(table, q.where), q);
        op->Prepare(true, nullptr, nullptr);
        return testing::ResultRows(*op->ResultTable);
    }

    struct Started {
        Started() { EngineStartup(); }
    } started_;
    testing::TableFile file;
    test::SqliteOracle sqlite;
};

TEST_F(GroupByFixture, GroupsAgreeWithSqlite) {
    const struct {
        const char* shows;
        Query query;
        const char* sql;
    } cases[] = {
        {"one field, NULL keys form one group",
         {{{"G", ""}, {"COUNT(*)", ""}}, {"G"}},
         "SELECT G, COUNT(*) FROM T GROUP BY G"},
        {"every function; group 4 holds only NULLs of A",
         {{{"G", ""},
           {"SUM(A)", ""},
           {"AVG(A)", ""},
           {"MIN(A)", ""},
           {"MAX(A)", ""},
           {"COUNT(A)", ""},
           {"COUNT(*)", ""},
           {"SUM(F)", ""}},
          {"G"}},
         "SELECT G, SUM(A), AVG(A), MIN(A), MAX(A), COUNT(A), COUNT(*), SUM(F) FROM T GROUP BY G"},
        {"two fields",
         {{{"B", ""}, {"G", ""}, {"COUNT(*)", ""}, {"MAX(F)", ""}}, {"G", "B"}},
         "SELECT B, G, COUNT(*), MAX(F) FROM T GROUP BY G, B"},
        {"text keys group case-sensitively",
         {{{"C", ""}, {"COUNT(*)", ""}, {"MIN(ID)", ""}}, {"C"}},
         "SELECT C, COUNT(*), MIN(ID) FROM T GROUP BY C"},
        {"HAVING on an aggregate",
         {{{"G", ""}, {"COUNT(*)", ""}}, {"G"}, "COUNT(*) > 12"},
         "SELECT G, COUNT(*) FROM T GROUP BY G HAVING COUNT(*) > 12"},
        {"HAVING on an aggregate that is not shown and on a group field",
         {{{"G", ""}, {"MIN(A)", ""}}, {"G"}, "SUM(A) > 40 AND G > 1"},
         "SELECT G, MIN(A) FROM T GROUP BY G HAVING SUM(A) > 40 AND G > 1"},
        {"DISTINCT aggregates skip repeated values; case counts",
         {{{"G", ""},
           {"COUNT(DISTINCT A)", ""},
           {"SUM(DISTINCT A)", ""},
           {"COUNT(DISTINCT C)", ""},
           {"AVG(DISTINCT F)", ""}},
          {"G"}},
         "SELECT G, COUNT(DISTINCT A), SUM(DISTINCT A), COUNT(DISTINCT C), AVG(DISTINCT F) FROM T "
         "GROUP BY G"},
        {"an expression of aggregates and a group field",
         {{{"SUM(A) * 2 + G", "X"}, {"COUNT(*) - COUNT(A)", ""}}, {"G"}},
         "SELECT SUM(A) * 2 + G, COUNT(*) - COUNT(A) FROM T GROUP BY G"},
        {"GROUP BY the alias of a select item",
         {{{"G", "K"}, {"COUNT(*)", ""}}, {"K"}},
         "SELECT G AS K, COUNT(*) FROM T GROUP BY K"},
        {"a grouped scan with a filter",
         {{{"G", ""}, {"COUNT(*)", ""}, {"SUM(A)", ""}}, {"G"}, "", "A >= 3 AND C <> 'y'"},
         "SELECT G, COUNT(*), SUM(A) FROM T WHERE A >= 3 AND C <> 'y' GROUP BY G"},
        {"the whole input",
         {{{"COUNT(*)", ""}, {"SUM(A)", ""}, {"MIN(B)", ""}, {"MAX(C)", ""}, {"AVG(F)", ""}}, {}},
         "SELECT COUNT(*), SUM(A), MIN(B), MAX(C), AVG(F) FROM T"},
        {"the whole input through a filter, COUNT(*) alone",
         {{{"COUNT(*)", ""}}, {}, "", "G = 2"},
         "SELECT COUNT(*) FROM T WHERE G = 2"},
        {"the whole input with HAVING that fails",
         {{{"COUNT(*)", ""}, {"MAX(A)", ""}}, {}, "MAX(A) > 9"},
         "SELECT COUNT(*), MAX(A) FROM T HAVING MAX(A) > 9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Canonical(Run(c.query)), Canonical(sqlite.Rows(c.sql)))
            << c.shows << " (seed " << kSeed << ")";
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// No input gives one row without GROUP BY and none with it; one input row is one group.
TEST_F(GroupByFixture, EmptyAndSingleRowInputs) {
    const struct {
        const char* shows;
        const char* table;
        Query query;
        std::vector<std::string> rows;
    } cases[] = {
        {"COUNT(*) of no rows", "Empty", {{{"COUNT(*)", ""}}, {}}, {"0"}},
        {"aggregates of no rows",
         "Empty",
         {{{"COUNT(A)", ""}, {"SUM(A)", ""}, {"AVG(F)", ""}, {"MIN(B)", ""}}, {}},
         {"0|-|-|-"}},
        {"grouped, no rows", "Empty", {{{"G", ""}, {"COUNT(*)", ""}}, {"G"}}, {}},
        {"grouped, one row",
         "One",
         {{{"G", ""}, {"COUNT(*)", ""}, {"SUM(ID)", ""}}, {"G"}},
         {"5|1|7"}},
        {"one row with HAVING that holds",
         "One",
         {{{"COUNT(*)", ""}}, {"G"}, "COUNT(*) = 1"},
         {"1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.query, c.table), c.rows) << c.shows;
}

// A TOP window over groups counts only the groups that HAVING keeps, as LIMIT and OFFSET
// do; groups arrive in the order of their fields.
TEST_F(GroupByFixture, TopWindowCountsGroupsThatPassHaving) {
    const struct {
        std::int64_t first, count;
        const char* having;
    } cases[] = {
        {1, 2, "COUNT(*) < 16"}, {2, 2, "COUNT(*) < 16"}, {3, 5, "COUNT(*) > 6"}, {2, 9, ""}};
    for (const auto& c : cases) {
        auto op = Build(Scan(), {{{"G", ""}, {"COUNT(*)", ""}}, {"G"}, c.having});
        op->SetTopRowCount(c.first, c.count);
        op->Prepare(true, nullptr, nullptr);
        const std::string having = *c.having != 0 ? std::string(" HAVING ") + c.having : "";
        EXPECT_EQ(
            testing::ResultRows(*op->ResultTable),
            sqlite.Rows("SELECT G, COUNT(*) FROM T GROUP BY G" + having + " ORDER BY G LIMIT " +
                        std::to_string(c.count) + " OFFSET " + std::to_string(c.first - 1)))
            << "TOP " << c.first << "," << c.count << having;
    }
}

// COUNT(*) of the whole input takes the child's record count and reads no row, unless
// HAVING holds an aggregate: its aggregates need the rows (else HAVING COUNT(*) > 0 would
// see an empty count and drop the row).
TEST_F(GroupByFixture, CountShortcutReadsNoRowUnlessHavingNeedsThem) {
    const struct {
        const char* shows;
        Query query;
        bool reads;
        std::vector<std::string> rows;
    } cases[] = {
        {"COUNT(*) alone", {{{"COUNT(*)", ""}}, {}}, false, {"80"}},
        {"COUNT(*) twice and a constant",
         {{{"COUNT(*)", ""}, {"1 + 1", ""}, {"COUNT(*)", "N"}}, {}},
         false,
         {"80|2|80"}},
        {"HAVING without aggregate", {{{"COUNT(*)", ""}}, {}, "1 = 1"}, false, {"80"}},
        {"HAVING COUNT(*) > 0", {{{"COUNT(*)", ""}}, {}, "COUNT(*) > 0"}, true, {"80"}},
        {"HAVING COUNT(*) < 0", {{{"COUNT(*)", ""}}, {}, "COUNT(*) < 0"}, true, {}},
        {"COUNT(*) + 1 is no bare count", {{{"COUNT(*) + 1", ""}}, {}}, true, {"81"}},
        {"COUNT(A) counts values",
         {{{"COUNT(*)", ""}, {"COUNT(A)", ""}}, {}},
         true,
         {sqlite.Rows("SELECT COUNT(*) || '|' || COUNT(A) FROM T")[0]}},
    };
    for (const auto& c : cases) {
        std::int64_t moves = 0;
        auto op = Build(std::make_unique<Streaming>(Scan(), moves), c.query);
        op->Prepare(true, nullptr, nullptr);
        EXPECT_EQ(testing::ResultRows(*op->ResultTable), c.rows) << c.shows;
        EXPECT_EQ(moves, c.reads ? 80 : 0) << c.shows;
    }
}

// A child with a result table of its own in "TEMP": the grouping reads that table, and
// both tables leave "TEMP" with the tree, also when an aggregate raises in the middle.
TEST_F(GroupByFixture, MaterialisedChildAndItsTemporaryTables) {
    const Query query{{{"G", ""}, {"COUNT(*)", ""}, {"MAX(B)", ""}}, {"G"}};
    {
        auto op = Build(std::make_unique<Copying>(Scan()), query);
        op->Prepare(true, nullptr, nullptr);
        EXPECT_EQ(Canonical(testing::ResultRows(*op->ResultTable)),
                  Canonical(sqlite.Rows("SELECT G, COUNT(*), MAX(B) FROM T GROUP BY G")));
        EXPECT_EQ(testing::TemporaryResultTables().size(), 1U);
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
    {
        auto op = Build(std::make_unique<Copying>(Scan()), {{{"G", ""}, {"SUM(B)", ""}}, {"G"}});
        EXPECT_EQ(RaisedEngineError([&] { op->Prepare(true, nullptr, nullptr); }).NativeError(),
                  30132);
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// Groups read in one pass of the child: each ends at the first row of the next, where the
// child steps back to build the group's row. Over thousands of rows on many pages, keys in
// random order with NULLs, runs of one row (also first and last), a filter that drops rows
// at group edges, and a child in "TEMP": the rows and their order are SQLite's.
TEST_F(GroupByFixture, ManyGroupsOverManyPagesInOrder) {
    Create("Big");
    sqlite.Execute("CREATE TABLE Big (ID INTEGER, G INTEGER, A INTEGER, B TEXT, C TEXT, F REAL)");
    std::mt19937 random(kSeed + 7);
    TZEMTable table;
    file.Attach(table, "Big");
    table.Open();
    const std::int32_t kRows = 3000;
    for (std::int32_t id = 1; id <= kRows; ++id) {
        // Keys 1..600 with NULL now and then; the smallest and the largest key once each.
        std::int32_t g = 2 + static_cast<std::int32_t>(random() % 598);
        if (id == 1) g = 1;
        if (id == kRows) g = 600;
        const bool nullKey = random() % 50 == 0;
        const std::int32_t a = static_cast<std::int32_t>(random() % 7);
        const std::string b(1, static_cast<char>('a' + random() % 26));
        table.Append();
        table.FieldByName("ID").SetAsInteger(id);
        if (!nullKey) table.FieldByName("G").SetAsInteger(g);
        if (a != 0) table.FieldByName("A").SetAsInteger(a);
        table.FieldByName("B").SetAsString(b);
        table.FieldByName("C").SetAsString(std::string(8, 'c'));
        table.FieldByName("F").SetAsFloat(a / 4.0);
        table.Post();
        sqlite.Execute("INSERT INTO Big VALUES (" + std::to_string(id) + ", " +
                       (nullKey ? std::string("NULL") : std::to_string(g)) + ", " +
                       (a != 0 ? std::to_string(a) : std::string("NULL")) + ", '" + b +
                       "', 'cccccccc', " + std::to_string(a / 4.0) + ")");
    }
    const Query byG{{{"G", ""},
                     {"COUNT(*)", ""},
                     {"SUM(A)", ""},
                     {"MIN(B)", ""},
                     {"MAX(ID)", ""},
                     {"AVG(F)", ""}},
                    {"G"}};
    Query filtered = byG;
    filtered.where = "A >= 3";
    Query twoKeys{{{"B", ""}, {"A", ""}, {"COUNT(*)", ""}, {"MIN(ID)", ""}}, {"B", "A"}};
    Query having = byG;
    having.having = "COUNT(*) > 5";
    const char* const kSelect = "SELECT G, COUNT(*), SUM(A), MIN(B), MAX(ID), AVG(F) FROM Big";
    const struct {
        const char* shows;
        const Query& query;
        bool inTemp;
        std::string sql;
    } cases[] = {
        {"a scan", byG, false, std::string(kSelect) + " GROUP BY G ORDER BY G"},
        {"a filtered scan", filtered, false,
         std::string(kSelect) + " WHERE A >= 3 GROUP BY G ORDER BY G"},
        {"a child in TEMP", byG, true, std::string(kSelect) + " GROUP BY G ORDER BY G"},
        {"two keys, NULLs in the second", twoKeys, false,
         "SELECT B, A, COUNT(*), MIN(ID) FROM Big GROUP BY B, A ORDER BY B, A"},
        {"HAVING drops most groups", having, true,
         std::string(kSelect) + " GROUP BY G HAVING COUNT(*) > 5 ORDER BY G"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TZEMAO> child = Scan("Big", c.query.where);
        if (c.inTemp) child = std::make_unique<Copying>(std::move(child));
        auto op = Build(std::move(child), c.query);
        op->Prepare(true, nullptr, nullptr);
        const std::vector<std::string> rows = testing::ResultRows(*op->ResultTable);
        EXPECT_GT(rows.size(), 20U) << c.shows;
        EXPECT_EQ(CanonicalInOrder(rows), CanonicalInOrder(sqlite.Rows(c.sql)))
            << c.shows << " (seed " << kSeed + 7 << ")";
    }
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

// SUM over INTEGER values is a LARGEINT that does not wrap at 32 bits (SQLite's sum); over
// LARGEINT values it wraps at 64 bits, as it always has (SQLite refuses); FLOAT values add in
// the group's row order, each addition made in long double and rounded once. AVG is a FLOAT
// of such a running sum, COUNT an INTEGER; a group of NULLs sums and averages to NULL.
TEST_F(GroupByFixture, SumsAndAveragesKeepTheirTypesAndArithmetic) {
    {
        TZEMTable create;
        file.Attach(create, "Sums");
        create.FieldDefs().Add("ID", ftInteger);
        create.FieldDefs().Add("G", ftInteger);
        create.FieldDefs().Add("N", ftInteger);
        create.FieldDefs().Add("L", ftLargeint);
        create.FieldDefs().Add("F", ftFloat);
        create.CreateTable();
    }
    constexpr std::int64_t kLarge = INT64_MAX - 7;
    const struct {
        std::int32_t g;
        std::optional<std::int32_t> n;
        std::optional<std::int64_t> l;
        std::optional<double> f;
    } rows[] = {
        {1, INT32_MAX, kLarge, 0.1},
        {1, INT32_MAX, 100, 0.2},
        {1, -5, std::nullopt, 0.3},
        {1, 2147483000, 1, 1e16},
        {2, std::nullopt, std::nullopt, std::nullopt},
        {2, std::nullopt, std::nullopt, std::nullopt},
    };
    TZEMTable table;
    file.Attach(table, "Sums");
    table.Open();
    std::int32_t id = 0;
    for (const auto& row : rows) {
        table.Append();
        table.FieldByName("ID").SetAsInteger(++id);
        table.FieldByName("G").SetAsInteger(row.g);
        if (row.n) table.FieldByName("N").SetAsInteger(*row.n);
        if (row.l) table.FieldByName("L").SetAsLargeInt(*row.l);
        if (row.f) table.FieldByName("F").SetAsFloat(*row.f);
        table.Post();
    }
    table.Close();
    // The running sums of group 1 in row order.
    auto add = [](double sum, double value) {
        return static_cast<double>(static_cast<long double>(sum) + static_cast<long double>(value));
    };
    const double sumF = add(add(add(0.1, 0.2), 0.3), 1e16);
    const double sumN = add(add(add(INT32_MAX, INT32_MAX), -5), 2147483000);
    const auto wrapped = static_cast<std::int64_t>(static_cast<std::uint64_t>(kLarge) + 101U);

    auto op = Build(Scan("Sums"), {{{"G", ""},
                                    {"SUM(N)", ""},
                                    {"SUM(L)", ""},
                                    {"SUM(F)", ""},
                                    {"AVG(N)", ""},
                                    {"AVG(F)", ""},
                                    {"COUNT(N)", ""},
                                    {"MIN(L)", ""}},
                                   {"G"}});
    op->Prepare(true, nullptr, nullptr);
    TZEMTable& result = *op->ResultTable;
    const TFieldType types[] = {ftInteger, ftLargeint, ftLargeint, ftFloat,
                                ftFloat,   ftFloat,    ftInteger,  ftLargeint};
    ASSERT_EQ(result.FieldCount(), 8);
    for (std::int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(result.Fields(i).DataType(), types[i]) << "column " << i;
    }
    result.First();
    EXPECT_EQ(result.Fields(1).GetAsLargeInt(), 2 * std::int64_t{INT32_MAX} - 5 + 2147483000);
    EXPECT_EQ(result.Fields(2).GetAsLargeInt(), wrapped);
    EXPECT_EQ(result.Fields(3).GetAsFloat(), sumF);
    EXPECT_EQ(result.Fields(4).GetAsFloat(), sumN / 4);
    EXPECT_EQ(result.Fields(5).GetAsFloat(), sumF / 4);
    EXPECT_EQ(result.Fields(6).GetAsInteger(), 4);
    EXPECT_EQ(result.Fields(7).GetAsLargeInt(), 1);
    EXPECT_EQ(testing::ResultRows(result).back(), "2|-|-|-|-|-|0|-") << "a group of NULLs";
}

TEST_F(GroupByFixture, ErrorCodes) {
    const struct {
        const char* shows;
        Query query;
        std::int32_t code;
    } cases[] = {
        {"GROUP BY a name of no column", {{{"G", ""}}, {"Nope"}}, 20245},
        {"GROUP BY the alias of an aggregate", {{{"COUNT(*)", "N"}}, {"N"}}, 20245},
        {"GROUP BY the alias of an expression", {{{"G + 1", "N"}}, {"N"}}, 20245},
        {"an ungrouped field outside the aggregates", {{{"A + SUM(G)", ""}}, {"G"}}, 20269},
        {"a field beside an aggregate without GROUP BY",
         {{{"A * 2", ""}, {"COUNT(*)", ""}}, {}},
         20269},
        {"a plain item that is not grouped", {{{"G", ""}, {"A", ""}}, {"G"}}, 10342},
        {"a plain item without GROUP BY", {{{"A", ""}, {"COUNT(*)", ""}}, {}}, 10342},
        {"a plain item of no column", {{{"Nope", ""}}, {"G"}}, 10305},
        {"SUM of a text", {{{"SUM(B)", ""}}, {"G"}}, 30132},
        {"AVG of a text", {{{"AVG(C)", ""}}, {}}, 30133},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedEngineError([&] { Run(c.query); }).NativeError(), c.code) << c.shows;
    }
    const EZEMException error = RaisedEngineError([&] { Run({{{"G", ""}}, {"G", "Nope"}}); });
    EXPECT_NE(std::string(error.what()).find("FieldName = 'Nope', i = 1, FieldExists = 0"),
              std::string::npos)
        << error.what();
    EXPECT_TRUE(testing::TemporaryResultTables().empty());
}

}  // namespace
}  // namespace orlo::engine

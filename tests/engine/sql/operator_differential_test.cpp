// Operator trees against SQLite: random tables of at most 8 rows (keys from {NULL,1,2,2,3}),
// random trees built through the operators' own calls and the same query written for
// SQLite; the results agree as multisets, and in order under a total ORDER BY. Where the
// engine's statement can say the same, its text runs too and gives the same rows. Each
// case runs from its own seed, printed with the query on a mismatch. Where the engine
// departs from SQLite on purpose (texts sort by the locale, MIN and MAX ignore case, '' is
// NULL) the generator stays out of the way: texts are single lower-case letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/names.h"
#include "engine/components/query.h"
#include "engine/sql/operators/ao_group_by.h"
#include "engine/sql/operators/ao_join.h"
#include "engine/sql/operators/ao_table_expr.h"
#include "engine/sql/operators/ao_top_row_count.h"
#include "engine/sql/operators/ao_union.h"
#include "engine/sql/sql_processor.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/engine/sql/operator_tables.h"
#include "tests/engine/sql/random_sql.h"

namespace orlo::engine {
namespace {

using testing::Clause;
using testing::ConditionWriter;
using testing::Dice;
using testing::Joined;
using testing::RandomAggregate;
using testing::SqliteAggregate;
using testing::TableColumn;
using testing::TableRow;

constexpr std::uint32_t kSeed = 20261213;
constexpr int kDataSets = 20;
constexpr int kQueriesPerDataSet = 12;

// T1 and T2 share K and V, T3 only K: NATURAL joins match on two columns or on one.
struct TableShape {
    const char* alias;
    std::vector<TableColumn> columns;
};
const TableShape kShapes[] = {
    {"T1", {{"K"}, {"V", true}, {"A"}}},
    {"T2", {{"K"}, {"V", true}, {"B"}}},
    {"T3", {{"K"}, {"W", true}, {"C"}}},
};

// One column of one of the tables.
struct Column {
    int table;
    int no;
    const std::string& Name() const { return kShapes[table].columns[no].name; }
    bool Text() const { return kShapes[table].columns[no].text; }
    std::string Qualified() const { return std::string(kShapes[table].alias) + "." + Name(); }
    static int Spread() { return 4; }
};

// A subtree being built: its operator, the SQLite FROM text it stands for and the columns
// it offers, in the operator's order, with the names the operator gives them.
struct Source {
    std::unique_ptr<TZEMAO> op;
    std::string from;
    // The same in the engine's own statement text; empty where it has no such form (a join
    // on the right of a join).
    std::string text;
    std::vector<Column> columns;
    std::vector<std::string> names;
    bool IsJoin() const { return columns.size() > 3; }
};

// The names a join gives its columns: a name taken by an earlier column (ignoring case) is
// extended by "_1", then by one more digit at each further attempt.
std::vector<std::string> UniqueNames(std::vector<std::string> names) {
    auto taken = [&](std::size_t upTo, const std::string& name) {
        return std::any_of(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(upTo),
                           [&](const std::string& other) { return SameText(other, name); });
    };
    for (std::size_t i = 1; i < names.size(); ++i) {
        for (int digit = 1; taken(i, names[i]); ++digit) {
            names[i] += (digit == 1 ? "_" : "") + std::to_string(digit);
        }
    }
    return names;
}

// A tree whose shown columns are C1, C2 ..., with its SQLite query. A projection straight
// over a scan keeps the scan and the scan's names of the shown columns.
struct Shaped {
    std::unique_ptr<TZEMAO> op;
    std::string sql;
    std::string text;  // the engine's statement, or empty
    bool compound = false;
    TZEMAO* scan = nullptr;
    std::vector<std::string> fieldNames;
};

// How a join is given its keys.
enum JoinForm { kOnKey, kKeyAndResidual, kUsing, kNatural, kResidual, kNoKey };

// A finished tree with its SQLite query; ordered when the query's ORDER BY is total.
struct Query {
    std::unique_ptr<TZEMAO> root;
    std::string sql;
    std::string text;
    bool ordered = false;
};

class OperatorDifferential : public testing::OperatorTables {
  protected:
    // The tables' database opens before the fixture's own start-up runs.
    static void SetUpTestSuite() { EngineStartup(); }

    void MakeTables(Dice& dice) {
        static const std::vector<const char*> kKeys = {nullptr, "1", "2", "2", "3"};
        static const std::vector<const char*> kTexts = {nullptr, "a", "b", "b", "c"};
        for (const TableShape& shape : kShapes) {
            std::vector<TableRow> rows(static_cast<std::size_t>(dice.Pick(9)));
            for (TableRow& row : rows) {
                for (const TableColumn& column : shape.columns) {
                    row.push_back(dice.Of(column.text ? kTexts : kKeys));
                }
            }
            MakeTable(shape.alias, shape.columns, rows);
        }
    }
    void DropTables() {
        for (const TableShape& shape : kShapes) {
            Sql(std::string("DROP TABLE ") + shape.alias);
            TZEMTable table;
            file.Attach(table, shape.alias);
            table.DeleteTable();
        }
    }

    Source Plain(int table) {
        const std::string alias = kShapes[table].alias;
        Source source{Scan(alias), alias, alias, {}, {}};
        for (int no = 0; no < static_cast<int>(kShapes[table].columns.size()); ++no) {
            source.columns.push_back({table, no});
            source.names.push_back(kShapes[table].columns[no].name);
        }
        return source;
    }

    // A scan of one table, now and then with a WHERE condition of its own: for SQLite a
    // derived table, so that the filter applies before any join as the scan applies it.
    Source ScanSource(Dice& dice, int table) {
        Source source = Plain(table);
        const std::string alias = kShapes[table].alias;
        if (dice.OneIn(2)) {
            const Clause where = ConditionWriter(dice, source.columns, false).Next();
            source.op->AddCondition(Condition(where.engine));
            source.from = "(SELECT * FROM " + alias + " WHERE " + where.sqlite + ") AS " + alias;
            source.text = "(SELECT * FROM " + alias + " WHERE " + where.engine + ") " + alias;
        }
        return source;
    }

    // A join of two sources, of a random kind, with its keys given in a random form: ON
    // equalities, the same with a residual condition, USING, NATURAL, or a residual alone.
    Source JoinSource(Dice& dice, Source left, Source right) {
        static const std::vector<std::uint8_t> kKinds = {jkCross, jkInner, jkLeft, jkRight, jkFull};
        const std::uint8_t kind = dice.Of(kKinds);
        const JoinForm form = kind == jkCross ? kNoKey : static_cast<JoinForm>(dice.Pick(5));
        std::vector<std::pair<Column, Column>> keys;
        auto columnNamed = [](const Source& side, const std::string& name) {
            for (std::size_t i = 0; i < side.names.size(); ++i) {
                if (SameText(side.names[i], name)) return side.columns[i];
            }
            return Column{-1, -1};
        };
        if (form == kOnKey || form == kKeyAndResidual) {
            for (int pair = 1 + dice.Pick(2); pair > 0; --pair) {
                Column l{-1, -1}, r{-1, -1};
                while (l.table < 0 || l.Text()) l = dice.Of(left.columns);
                while (r.table < 0 || r.Text()) r = dice.Of(right.columns);
                keys.emplace_back(l, r);
            }
        } else if (form == kUsing || form == kNatural) {
            // The right side's columns whose name a left column bears; USING takes some.
            for (std::size_t i = 0; i < right.columns.size(); ++i) {
                const Column l = columnNamed(left, right.names[i]);
                if (l.table >= 0 && (form == kNatural || keys.empty() || dice.OneIn(2))) {
                    keys.emplace_back(l, right.columns[i]);
                }
            }
        }
        std::optional<Clause> residual;
        if (form == kKeyAndResidual || form == kResidual) {
            std::vector<Column> both = left.columns;
            both.insert(both.end(), right.columns.begin(), right.columns.end());
            residual = ConditionWriter(dice, both, true).Next();
        }
        return Join(std::move(left), std::move(right), kind, form, keys, residual);
    }

    // The join with the given keys (for NATURAL, the pairs the engine will find by name).
    // SQLite reads USING and NATURAL as written only between two tables: above a join its
    // coalesced columns are not the engine's first column of the name, so the keys the
    // engine takes are spelt out with ON.
    static Source Join(Source left, Source right, std::uint8_t kind, JoinForm form,
                       const std::vector<std::pair<Column, Column>>& keys,
                       const std::optional<Clause>& residual) {
        static const char* const kKindSql[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
        const bool plain = !left.IsJoin() && !right.IsJoin();
        TZEMFields leftFields, rightFields;
        std::vector<std::string> on, usingNames;
        for (const auto& [l, r] : keys) {
            for (auto [fields, column] : {std::pair{&leftFields, l}, std::pair{&rightFields, r}}) {
                TZEMSelectListItem item;
                item.TableName = kShapes[column.table].alias;
                item.FieldName = column.Name();
                fields->Add(std::move(item));
            }
            on.push_back(l.Qualified() + " = " + r.Qualified());
            usingNames.push_back(r.Name());
        }
        std::vector<std::string> onText = on;
        if (residual) {
            on.push_back(residual->sqlite);
            onText.push_back(residual->engine);
        }
        const bool natural = form == kNatural;
        const bool innerResidual = residual && kind == jkInner;
        auto join = std::make_unique<TZEMAOJoin>(
            std::move(left.op), std::move(right.op), kind, natural, natural ? nullptr : &leftFields,
            natural ? nullptr : &rightFields,
            residual && !innerResidual ? Condition(residual->engine) : nullptr);
        if (innerResidual) {
            // An INNER join's ON condition reaches it as the statement builder hands it on.
            auto condition = Condition(residual->engine);
            condition->MoveConditionsToJoin(join.get(), nullptr, false, true, nullptr);
            EXPECT_TRUE(condition->IsEmpty()) << residual->engine;
        }

        Source joined;
        joined.op = std::move(join);
        auto render = [&](const std::string& first, const std::string& kindWord,
                          const std::string& second, const std::vector<std::string>& conditions) {
            if (natural && plain) return first + " NATURAL " + kindWord + " JOIN " + second;
            std::string text = first + " " + kindWord + " JOIN " + second;
            if (form == kUsing && plain) return text + " USING (" + Joined(usingNames, ", ") + ")";
            return conditions.empty() ? text : text + " ON " + Joined(conditions, " AND ");
        };
        // SQLite (3.40) loses rows of a RIGHT JOIN inside compound queries: it reads the
        // same join the other way round, as a LEFT JOIN.
        const bool swap = kind == jkRight;
        const Source& first = swap ? right : left;
        const Source& second = swap ? left : right;
        joined.from = render(swap && first.IsJoin() ? "(" + first.from + ")" : first.from,
                             swap ? "LEFT" : kKindSql[kind],
                             second.IsJoin() ? "(" + second.from + ")" : second.from, on);
        // The statement text joins left-deep only.
        if (!left.text.empty() && !right.text.empty() && !right.IsJoin()) {
            joined.text = render(left.text, kKindSql[kind], right.text, onText);
        }
        joined.columns = left.columns;
        joined.columns.insert(joined.columns.end(), right.columns.begin(), right.columns.end());
        joined.names = left.names;
        joined.names.insert(joined.names.end(), right.names.begin(), right.names.end());
        joined.names = UniqueNames(joined.names);
        return joined;
    }

    // Two or three tables, joined left-deep or right-deep.
    Source Joins(Dice& dice) {
        std::vector<int> tables = {0, 1, 2};
        dice.Shuffle(tables);
        Source first = ScanSource(dice, tables[0]);
        Source second = ScanSource(dice, tables[1]);
        if (dice.OneIn(2)) return JoinSource(dice, std::move(first), std::move(second));
        Source third = ScanSource(dice, tables[2]);
        if (dice.OneIn(2)) {
            return JoinSource(dice, JoinSource(dice, std::move(first), std::move(second)),
                              std::move(third));
        }
        return JoinSource(dice, std::move(first),
                          JoinSource(dice, std::move(second), std::move(third)));
    }

    // A projection of a source on the given columns, shown as C1, C2 ... in both dialects.
    // bare: a scan resolves the select list itself, without a projection above it.
    Shaped Select(Source source, const std::vector<Column>& shown, bool distinct,
                  bool bare = false) {
        std::vector<TZEMSelectListItem> items(shown.size());
        std::vector<std::string> select;
        Shaped shaped;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            items[i].TableName = kShapes[shown[i].table].alias;
            items[i].FieldName = shown[i].Name();
            items[i].Alias = "C" + std::to_string(i + 1);
            select.push_back(shown[i].Qualified() + " AS " + items[i].Alias);
            shaped.fieldNames.push_back(shown[i].Name());
        }
        if (source.op->IsTableScan) shaped.scan = source.op.get();
        shaped.op =
            bare ? std::move(source.op) : std::make_unique<TZEMAOTableExpr>(std::move(source.op));
        shaped.op->ResolveSelectList(items, static_cast<std::int32_t>(items.size()) - 1, distinct);
        const std::string head = std::string("SELECT ") + (distinct ? "DISTINCT " : "") +
                                 Joined(select, ", ") + " FROM ";
        shaped.sql = head + source.from;
        if (!source.text.empty()) shaped.text = head + source.text;
        return shaped;
    }

    // Some of the source's columns in a random order, now and then DISTINCT; a scan now and
    // then shows them itself; over a join now and then with a WHERE condition of the
    // projection over every table's columns.
    Shaped RandomSelect(Dice& dice, Source source) {
        std::vector<Column> shown = source.columns;
        dice.Shuffle(shown);
        shown.resize(static_cast<std::size_t>(1 + dice.Pick(static_cast<int>(shown.size()))));
        std::optional<Clause> where;
        if (source.IsJoin() && dice.OneIn(2)) {
            where = ConditionWriter(dice, source.columns, true).Next();
        }
        const bool bare = source.op->IsTableScan && dice.OneIn(3);
        Shaped shaped = Select(std::move(source), shown, dice.OneIn(3), bare);
        if (where) {
            shaped.op->AddCondition(Condition(where->engine));
            shaped.sql += " WHERE " + where->sqlite;
            if (!shaped.text.empty()) shaped.text += " WHERE " + where->engine;
        }
        return shaped;
    }

    // GROUP BY none, one or two of the source's columns, shown first, then one or two
    // aggregates, and now and then HAVING over an aggregate and the group columns.
    Shaped Group(Dice& dice, Source source) {
        std::vector<Column> groups = source.columns;
        dice.Shuffle(groups);
        groups.resize(static_cast<std::size_t>(dice.Pick(3)));
        Shaped shaped;
        std::vector<TZEMSelectListItem> items;
        std::vector<std::string> select, selectText, groupBy;
        TZEMFields fields;
        auto add = [&](TZEMSelectListItem item, const std::string& sql, const std::string& text) {
            item.Alias = "C" + std::to_string(items.size() + 1);
            select.push_back(sql + " AS " + item.Alias);
            selectText.push_back(text + " AS " + item.Alias);
            shaped.fieldNames.push_back(item.Alias);
            items.push_back(std::move(item));
        };
        for (const Column& column : groups) {
            TZEMSelectListItem item;
            item.TableName = kShapes[column.table].alias;
            item.FieldName = column.Name();
            TZEMSelectListItem entry;
            entry.TableName = item.TableName;
            entry.FieldName = item.FieldName;
            fields.Add(std::move(entry));
            groupBy.push_back(column.Qualified());
            add(std::move(item), column.Qualified(), column.Qualified());
        }
        for (int n = 1 + dice.Pick(2); n > 0; --n) {
            const std::string aggregate = RandomAggregate(dice, source.columns);
            TZEMSelectListItem item;
            item.IsExpression = true;
            item.Expression = Value(aggregate);
            add(std::move(item), SqliteAggregate(aggregate), aggregate);
        }
        const auto last = static_cast<std::int32_t>(items.size()) - 1;
        auto op = std::make_unique<TZEMAOGroupBy>(std::move(source.op), last, items,
                                                  groups.empty() ? nullptr : &fields);
        op->ResolveSelectList(items, last, false);
        shaped.sql = "SELECT " + Joined(select, ", ") + " FROM " + source.from;
        if (!source.text.empty()) {
            shaped.text = "SELECT " + Joined(selectText, ", ") + " FROM " + source.text;
        }
        const std::string grouping = groups.empty() ? "" : " GROUP BY " + Joined(groupBy, ", ");
        shaped.sql += grouping;
        if (!shaped.text.empty()) shaped.text += grouping;
        if (dice.OneIn(2)) {
            static const std::vector<std::string> kOperators = {"=", "<>", "<", ">="};
            const std::string test = RandomAggregate(dice, source.columns) + " " +
                                     dice.Of(kOperators) + " " + std::to_string(dice.Pick(4));
            Clause having{test, "COALESCE(" + test + ", 0)"};
            if (!groups.empty() && dice.OneIn(2)) {
                const Clause more = ConditionWriter(dice, groups, true).Next();
                having = {having.engine + " OR " + more.engine,
                          having.sqlite + " OR " + more.sqlite};
            }
            op->AddCondition(Condition(having.engine));
            shaped.sql += " HAVING " + having.sqlite;
            if (!shaped.text.empty()) shaped.text += " HAVING " + having.engine;
        }
        shaped.op = std::move(op);
        return shaped;
    }

    // UNION [ALL], INTERSECT or EXCEPT of two projections of one to two columns of the same
    // types. For INTERSECT and EXCEPT SQLite tests each left row with [NOT] EXISTS, pairing
    // NULLs with IS, and DISTINCT drops the left side's duplicates.
    // Either input may itself be a set operation of the same column types.
    Shaped SetOperation(Dice& dice) {
        std::vector<bool> texts(static_cast<std::size_t>(1 + dice.Pick(2)));
        for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = dice.OneIn(3);
        return SetOperation(dice, texts, 1);
    }
    Shaped SetOperation(Dice& dice, const std::vector<bool>& texts, int depth) {
        auto input = [&]() {
            if (depth > 0 && dice.OneIn(4)) return SetOperation(dice, texts, depth - 1);
            Source source = dice.OneIn(4) ? Joins(dice) : ScanSource(dice, dice.Pick(3));
            std::vector<Column> shown;
            for (const bool text : texts) {
                Column column = dice.Of(source.columns);
                while (column.Text() != text) column = dice.Of(source.columns);
                shown.push_back(column);
            }
            return Select(std::move(source), shown, dice.OneIn(4));
        };
        Shaped left = input();
        Shaped right = input();
        static const std::vector<std::pair<std::uint8_t, bool>> kForms = {
            {TZEMAOUnion::ukUnion, false},
            {TZEMAOUnion::ukUnion, true},
            {TZEMAOUnion::ukIntersect, true},
            {TZEMAOUnion::ukExcept, true}};
        const auto& [kind, distinct] = dice.Of(kForms);
        Shaped shaped;
        // LIMIT -1 keeps SQLite (3.40) from flattening either form into a query around it,
        // which loses rows of outer joins beside a correlated subquery.
        if (kind == TZEMAOUnion::ukUnion) {
            shaped.sql = "SELECT * FROM (" + left.sql + (distinct ? " UNION " : " UNION ALL ") +
                         right.sql + " LIMIT -1) AS u";
        } else {
            std::vector<std::string> match;
            for (std::size_t i = 1; i <= texts.size(); ++i) {
                const std::string c = "C" + std::to_string(i);
                match.push_back("lhs." + c + " IS rhs." + c);
            }
            shaped.sql = "SELECT * FROM (SELECT DISTINCT * FROM (" + left.sql + ") AS lhs WHERE " +
                         (kind == TZEMAOUnion::ukExcept ? "NOT " : "") + "EXISTS (SELECT 1 FROM (" +
                         right.sql + ") AS rhs WHERE " + Joined(match, " AND ") + ") LIMIT -1)";
        }
        static const char* const kWords[] = {"UNION", "INTERSECT", "EXCEPT"};
        if (!left.text.empty() && !right.text.empty()) {
            auto operand = [](const Shaped& input) {
                return input.compound ? "(" + input.text + ")" : input.text;
            };
            shaped.text = operand(left) + " " + kWords[kind] +
                          (kind == TZEMAOUnion::ukUnion && !distinct ? " ALL " : " ") +
                          operand(right);
        }
        shaped.compound = true;
        shaped.fieldNames = left.fieldNames;
        shaped.op =
            std::make_unique<TZEMAOUnion>(std::move(left.op), std::move(right.op), kind, nullptr,
                                          nullptr, dice.OneIn(2), distinct, nullptr);
        return shaped;
    }

    // ORDER BY over the shown columns (total under a TOP window, so that the window takes
    // the same rows on both sides) and the window, TOP n,m against LIMIT n OFFSET m-1. An
    // order is given by the scan's own field names to a scan that shows the columns itself,
    // and now and then to a scan below a projection, for the projection to take over.
    Query Finish(Dice& dice, Shaped shaped) {
        const bool top = dice.OneIn(2);
        Query query;
        query.ordered = top || dice.OneIn(3);
        query.sql = std::move(shaped.sql);
        query.text = std::move(shaped.text);
        if (query.ordered) {
            const bool byScan =
                shaped.scan != nullptr && (shaped.scan == shaped.op.get() || dice.OneIn(2));
            std::vector<std::size_t> order(shaped.fieldNames.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            dice.Shuffle(order);
            std::vector<std::string> names, descending, sqlite;
            for (const std::size_t i : order) {
                const std::string name =
                    byScan ? shaped.fieldNames[i] : "C" + std::to_string(i + 1);
                const bool desc = dice.OneIn(2);
                names.push_back(name);
                if (desc) descending.push_back(name);
                sqlite.push_back("C" + std::to_string(i + 1) + (desc ? " DESC" : ""));
            }
            TZEMAO& ordered = byScan ? *shaped.scan : *shaped.op;
            ordered.SetOrderBy(Joined(names, ";"), Joined(descending, ";"), "");
            query.sql += " ORDER BY " + Joined(sqlite, ", ");
            if (!query.text.empty()) query.text += " ORDER BY " + Joined(sqlite, ", ");
        }
        if (!top) {
            query.root = std::move(shaped.op);
            return query;
        }
        const std::int64_t count = dice.Pick(5);
        const std::int64_t first = 1 + dice.Pick(4);
        auto limit = std::make_unique<TZEMAOSQLTopRowCount>(std::move(shaped.op));
        limit->SetTopRowCount(first, count);
        query.sql += " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(first - 1);
        query.root = std::move(limit);
        // The statement writes its window after SELECT [DISTINCT]; a set operation has none.
        if (shaped.compound) {
            query.text.clear();
        } else if (!query.text.empty()) {
            const std::size_t at = query.text.rfind("SELECT DISTINCT ", 0) == 0 ? 16 : 7;
            query.text.insert(at,
                              "TOP " + std::to_string(count) + ", " + std::to_string(first) + " ");
        }
        return query;
    }

    // Runs both sides; the tree leaves no temporary table behind. ORLO_DIFF_TRACE=1 prints
    // each case before it runs, so that a crash names its case.
    void Compare(Query query) {
        SCOPED_TRACE(query.sql);
        if (std::getenv("ORLO_DIFF_TRACE") != nullptr) {
            std::fprintf(stderr, "%s\n", query.sql.c_str());
        }
        std::vector<std::string> engine;
        try {
            query.root->Prepare(true, nullptr, nullptr);
            engine =
                query.ordered ? testing::ResultRows(*query.root->ResultTable) : Rows(*query.root);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the engine raised: " << error.what();
        }
        query.root.reset();
        EXPECT_TRUE(testing::TemporaryResultTables().empty());
        const std::vector<std::string> expected =
            query.ordered ? SqliteRowsInOrder(query.sql) : SqliteRows(query.sql);
        EXPECT_EQ(engine, expected) << TablesText();
        if (query.text.empty()) return;
        // The same query as the engine's own statement text.
        SCOPED_TRACE(query.text);
        try {
            TZEMLocalSQLProcessor processor(&statementQuery_);
            processor.SetSQL(query.text);
            processor.Execute();
            engine = testing::ResultRows(*processor.LastCommand()->GetResultTable());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the statement raised: " << error.what();
            return;
        }
        EXPECT_TRUE(testing::TemporaryResultTables().empty());
        if (!query.ordered) std::sort(engine.begin(), engine.end());
        EXPECT_EQ(engine, expected) << TablesText();
    }

    // Statements run against the fixture's database.
    struct StatementQuery : TZEMQuery {
        StatementQuery() { SetDatabaseName("db"); }
    } statementQuery_;

    // The rows of the tables, for reducing a failed case.
    std::string TablesText() {
        std::string text;
        for (const TableShape& shape : kShapes) {
            text += std::string(shape.alias) + ":";
            for (const std::string& row : SqliteRows(std::string("SELECT * FROM ") + shape.alias)) {
                text += " (" + row + ")";
            }
            text += "\n";
        }
        return text;
    }

    // Every data set and query from its own seed, drawn from kSeed; a failure names both.
    template <typename Build>
    void Run(Build build) {
        std::mt19937 seeds(kSeed);
        for (int set = 0; set < kDataSets; ++set) {
            const std::uint32_t dataSeed = seeds();
            Dice data(dataSeed);
            MakeTables(data);
            for (int q = 0; q < kQueriesPerDataSet; ++q) {
                const std::uint32_t seed = seeds();
                SCOPED_TRACE(::testing::Message() << "data seed " << dataSeed << ", query seed "
                                                  << seed << " (from " << kSeed << ")");
                Dice dice(seed);
                Query query;
                try {
                    query = build(dice);
                } catch (const std::exception& error) {
                    // A set operation prepares its inputs while it is made.
                    ADD_FAILURE() << "the engine raised while the tree was made: " << error.what();
                    continue;
                }
                Compare(std::move(query));
            }
            DropTables();
        }
    }
};

TEST_F(OperatorDifferential, ScansWithConditionsDistinctOrderAndTop) {
    Run([&](Dice& dice) {
        return Finish(dice, RandomSelect(dice, ScanSource(dice, dice.Pick(3))));
    });
}

TEST_F(OperatorDifferential, JoinsOfTwoAndThreeTablesOfEveryKindAndKeyForm) {
    Run([&](Dice& dice) { return Finish(dice, RandomSelect(dice, Joins(dice))); });
}

TEST_F(OperatorDifferential, GroupsWithAggregatesAndHavingOverScansAndJoins) {
    Run([&](Dice& dice) {
        return Finish(dice,
                      Group(dice, dice.OneIn(2) ? ScanSource(dice, dice.Pick(3)) : Joins(dice)));
    });
}

TEST_F(OperatorDifferential, SetOperationsOfScansAndJoins) {
    Run([&](Dice& dice) { return Finish(dice, SetOperation(dice)); });
}

// Trees the harness found wrong, on fixed rows: a column read above an input must reach
// that input's result table (an input frees its own inputs once materialised), an input of
// which no column is read keeps its rows, a WHERE condition never filters the side an outer
// join fills with NULLs, a scan filters on columns it does not show, an input prepared a
// second time (a set operation prepares its inputs when made) stays as it is, and a column
// shown twice keeps both places.
TEST_F(OperatorDifferential, TreesFoundWrongOnFixedRows) {
    MakeTable("T1", kShapes[0].columns, {{"1", "a", "5"}, {"2", "b", "6"}, {"3", "c", "7"}});
    MakeTable("T2", kShapes[1].columns, {{"1", "a", "7"}, {"2", "c", "8"}});
    MakeTable("T3", kShapes[2].columns, {{"1", "x", "9"}, {"2", "y", "3"}});
    const Column k1{0, 0}, a1{0, 2}, k2{1, 0}, b2{1, 2}, k3{2, 0}, c3{2, 2};
    auto keyJoin = [&](std::uint8_t kind) {
        return Join(Plain(0), Plain(1), kind, kOnKey, {{k1, k2}}, std::nullopt);
    };
    std::vector<TZEMSelectListItem> none;
    // A scan with a WHERE condition, in the same words on both sides.
    auto Filtered = [&](int table, const std::string& where) {
        Source source = Plain(table);
        source.op->AddCondition(Condition(where));
        source.from = "(SELECT * FROM " + source.from + " WHERE " + where + ") AS " + source.from;
        return source;
    };
    // A WHERE condition as the statement hands it to a tree, moved to where it can be
    // evaluated; SQLite reads the same text.
    auto Where = [&](Source source, const std::string& where) {
        auto condition = Condition(where);
        condition->MoveConditionsToJoin(source.op.get(), nullptr, false, true, nullptr);
        EXPECT_TRUE(condition->IsEmpty()) << where;
        Shaped shaped = Select(std::move(source), {k1, k2}, false);
        shaped.sql += " WHERE " + where;
        return shaped;
    };
    const struct {
        const char* shows;
        std::function<Shaped()> tree;
    } cases[] = {
        {"a projection shows a column of a join's input that is no key",
         [&] {
             return Select(keyJoin(jkInner), {b2, k1}, false);
         }},
        {"an outer join's residual reads a column of the inner join's input",
         [&] {
             const Clause residual{"T2.B > 7", "T2.B > 7"};
             return Select(
                 Join(keyJoin(jkLeft), Plain(2), jkLeft, kKeyAndResidual, {{k1, k3}}, residual),
                 {k1, c3}, false);
         }},
        {"a projection's condition reads a column it does not show",
         [&] {
             Shaped shaped = Select(keyJoin(jkFull), {k2}, false);
             shaped.op->AddCondition(Condition("T1.A <> 6"));
             shaped.sql += " WHERE COALESCE(T1.A <> 6, 0)";
             return shaped;
         }},
        {"a join none of whose columns is read above still gives its rows",
         [&] {
             Source cross = Join(Plain(0), Plain(2), jkCross, kNoKey, {}, std::nullopt);
             return Select(Join(std::move(cross), Plain(1), jkCross, kNoKey, {}, std::nullopt),
                           {b2}, false);
         }},
        {"a WHERE condition over the rows a LEFT join fills stays above the join",
         [&] { return Where(keyJoin(jkLeft), "T2.B IS NULL"); }},
        {"the same for a RIGHT join", [&] { return Where(keyJoin(jkRight), "T1.A IS NULL"); }},
        {"the same for a FULL join", [&] { return Where(keyJoin(jkFull), "T2.B IS NULL"); }},
        {"a scan showing its own select list filters on a column it does not show",
         [&] { return Select(Filtered(1, "K >= 2"), {b2}, false, true); }},
        {"a DISTINCT scan copies its filtered rows without testing the filter again",
         [&] {
             return Select(Filtered(0, "K > 1"), {k1, a1}, true, true);
         }},
        {"a join as the input of a set operation, which prepares its inputs twice",
         [&] {
             Source join = keyJoin(jkInner);
             join.op->ResolveSelectList(none, -1, false);
             const Column w3{2, 1};
             Shaped right = Select(Plain(2), {k3, w3, c3, k3, w3, c3}, false);
             Shaped shaped;
             shaped.sql = "SELECT * FROM T1 INNER JOIN T2 ON T1.K = T2.K UNION ALL " + right.sql;
             shaped.op = std::make_unique<TZEMAOUnion>(std::move(join.op), std::move(right.op),
                                                       TZEMAOUnion::ukUnion, nullptr, nullptr,
                                                       false, false, nullptr);
             return shaped;
         }},
        {"the same for a grouping with HAVING",
         [&] {
             std::vector<TZEMSelectListItem> items(2);
             items[0].FieldName = "K";
             items[1].IsExpression = true;
             items[1].Expression = Value("COUNT(*)");
             TZEMFields fields;
             fields.Add(TZEMSelectListItem{"", false, "K", false, nullptr, ""});
             auto group = std::make_unique<TZEMAOGroupBy>(Plain(0).op, 1, items, &fields);
             group->ResolveSelectList(items, 1, false);
             group->AddCondition(Condition("COUNT(*) > 0"));
             Shaped right = Select(Plain(1), {k2, b2}, false);
             Shaped shaped;
             shaped.sql =
                 "SELECT K, COUNT(*) FROM T1 GROUP BY K HAVING COUNT(*) > 0 UNION ALL " + right.sql;
             shaped.op = std::make_unique<TZEMAOUnion>(std::move(group), std::move(right.op),
                                                       TZEMAOUnion::ukUnion, nullptr, nullptr,
                                                       false, false, nullptr);
             return shaped;
         }},
        {"a column shown twice under two names",
         [&] {
             return Select(Plain(0), {a1, a1}, false);
         }},
        {"a union input showing a column twice keeps both",
         [&] {
             Shaped left = Select(Plain(0), {k1, k1}, false);
             Shaped right = Select(Plain(1), {k2, b2}, false);
             Shaped shaped;
             shaped.sql = left.sql + " UNION ALL " + right.sql;
             shaped.op = std::make_unique<TZEMAOUnion>(std::move(left.op), std::move(right.op),
                                                       TZEMAOUnion::ukUnion, nullptr, nullptr,
                                                       false, false, nullptr);
             return shaped;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        Shaped shaped = c.tree();
        Compare({std::move(shaped.op), shaped.sql, "", false});
    }
}

}  // namespace
}  // namespace orlo::engine

// Random whole statements over four console-shaped tables (BILL B, BILLITEM I, TRANSACTION T,
// COMPUTER C), each written in the engine's dialect and in SQLite's, and the random rows that
// fill the tables. Dialect differences are kept out by construction: texts are short
// lower-case words (the locale orders them as bytes), reals are quarters (sums are exact),
// nothing divides, conditions use ConditionWriter's two-valued spelling, a RIGHT join reaches
// SQLite as the LEFT join of its sides swapped, scalar subqueries aggregate (one row always),
// and quantified ones read a whole table's NOT NULL column (never empty, never NULL).
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/engine/sql/random_sql.h"

namespace orlo::engine::testing {

enum class Kind { kInteger, kReal, kText, kDateTime, kUnused };

// A column as a statement names it, through the alias of its table or derived table.
struct SqlColumn {
    std::string alias, name;
    Kind kind;
    bool nullable;
    int spread;
    const std::string& Name() const { return name; }
    std::string Qualified() const { return alias + "." + name; }
    bool Text() const { return kind == Kind::kText; }
    int Spread() const { return spread; }
};

// A column of a table, in the table's order, and its values: drawn from values (NULL as well
// when nullable); an unused column (LOGICAL, BLOB, VAT2) stays NULL.
struct ColumnDef {
    const char* name;
    Kind kind;
    bool nullable;
    std::vector<std::string> values;
    const char* check = nullptr;  // SQLite's CHECK for the engine's bounds
    int spread = 4;               // conditions compare with 0..spread
};

struct TableDef {
    const char* name;
    const char* sqliteName;
    const char* alias;
    std::vector<ColumnDef> columns;
    std::vector<const char*> key;  // the primary key's columns
};

inline std::vector<std::string> Range(const std::string& prefix, int from, int to) {
    std::vector<std::string> values;
    for (int n = from; n <= to; ++n) values.push_back(prefix + std::to_string(n));
    return values;
}

inline const std::vector<TableDef>& ConsoleTables() {
    static const std::vector<std::string> kQuarters = {"0", "0.25", "0.5", "1.25", "2.5", "3"};
    static const std::vector<std::string> kNames = {"a", "b", "c"};
    static const std::vector<std::string> kTimes = {"2026-12-01 09:00:00", "2026-12-01 10:30:00",
                                                    "2026-12-02 23:00:00", "2026-12-03 00:00:00"};
    static const std::vector<std::string> kPercent = {"0", "10", "50", "100"};
    static const std::vector<TableDef> tables = {
        {"BILL",
         "BILL",
         "B",
         {{"BILLNO", Kind::kInteger, false, Range("", 1, 60), nullptr, 40},
          {"BILLNAME", Kind::kText, true, {"a", "b", "c", "ab"}},
          {"USERNAME", Kind::kText, true, kNames},
          {"PTIME", Kind::kDateTime, true, kTimes},
          {"VAT", Kind::kUnused, true, {}},
          {"VAT1", Kind::kReal, true, kPercent, "VAT1 BETWEEN 0 AND 100", 60},
          {"VAT2", Kind::kUnused, true, {}},
          {"RATE", Kind::kReal, true, {"0.25", "1", "1.5", "2"}, "RATE >= 0"},
          {"CURRENCY2", Kind::kText, true, {"a", "b"}}},
         {"BILLNO"}},
        {"BILLITEM",
         "BILLITEM",
         "I",
         {{"BILLNO", Kind::kInteger, false, Range("", 1, 15), nullptr, 12},
          {"ITEM", Kind::kText, false, {"a", "b", "c", "ab", "ba", "abc"}},
          {"ITEMTYPE", Kind::kInteger, false, {"0", "1", "2"}},
          {"REFNR", Kind::kInteger, true, {"1", "2", "3", "4"}},
          {"NUMBER", Kind::kInteger, false, {"1", "2", "3", "4"}, "NUMBER >= 1"},
          {"PRICE", Kind::kReal, false, kQuarters, "PRICE >= 0"},
          {"VAT", Kind::kInteger, true, {"0", "1", "2"}, "VAT BETWEEN 0 AND 2"}},
         {"BILLNO", "ITEM"}},
        {"TRANSACTION",
         "\"TRANSACTION\"",
         "T",
         {{"TID", Kind::kInteger, false, Range("", 1, 60), nullptr, 40},
          {"USERNAME", Kind::kText, true, kNames},
          {"COMPUTER", Kind::kText, false, Range("pc", 1, 6)},
          {"LOGIN", Kind::kDateTime, false, kTimes},
          {"LOGOUT", Kind::kDateTime, false, kTimes},
          {"DURATION", Kind::kInteger, false, {"0", "1", "2", "3", "4"}, "DURATION >= 0"},
          {"PRICE", Kind::kReal, false, kQuarters, "PRICE >= 0"},
          {"DISCOUNT", Kind::kReal, true, kPercent, "DISCOUNT BETWEEN 0 AND 100", 60},
          {"NOTE", Kind::kText, true, {"a", "b"}},
          {"BILLNO", Kind::kInteger, true, Range("", 1, 15), nullptr, 12},
          {"CUSTOMERNAME", Kind::kText, true, kNames}},
         {"TID"}},
        {"COMPUTER",
         "COMPUTER",
         "C",
         {{"CNAME", Kind::kText, false, Range("pc", 1, 12)}, {"CSTATE", Kind::kUnused, true, {}}},
         {"CNAME"}},
    };
    return tables;
}

// SQLite's copy of the tables: the same keys, NOT NULLs and bounds.
inline std::string SqliteSchema() {
    std::string sql;
    for (const TableDef& table : ConsoleTables()) {
        std::vector<std::string> parts;
        for (const ColumnDef& column : table.columns) {
            static const char* const kTypes[] = {"INTEGER", "REAL", "TEXT", "TEXT", "BLOB"};
            std::string part =
                std::string(column.name) + " " + kTypes[static_cast<int>(column.kind)];
            if (!column.nullable) part += " NOT NULL";
            if (column.check != nullptr) part += std::string(" CHECK (") + column.check + ")";
            parts.push_back(part);
        }
        std::vector<std::string> key(table.key.begin(), table.key.end());
        parts.push_back("PRIMARY KEY (" + Joined(key, ", ") + ")");
        sql += std::string("CREATE TABLE ") + table.sqliteName + " (" + Joined(parts, ", ") + ");";
    }
    return sql;
}

// A row of a table: each column's value text, or none for NULL.
using FixtureRow = std::vector<std::optional<std::string>>;

inline FixtureRow RandomRow(Dice& dice, const TableDef& table) {
    FixtureRow row;
    for (const ColumnDef& column : table.columns) {
        if (column.kind == Kind::kUnused || (column.nullable && dice.OneIn(4))) {
            row.emplace_back();
        } else {
            row.emplace_back(dice.Of(column.values));
        }
    }
    return row;
}

// 5 to 50 rows of distinct keys (fewer where the key's values run out).
inline std::vector<FixtureRow> RandomRows(Dice& dice, const TableDef& table) {
    std::vector<FixtureRow> rows;
    std::set<std::string> keys;
    const int wanted = 5 + dice.Pick(46);
    for (int attempt = 0; attempt < 4 * wanted && static_cast<int>(rows.size()) < wanted;
         ++attempt) {
        FixtureRow row = RandomRow(dice, table);
        std::string key;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            for (const char* name : table.key) {
                if (table.columns[i].name == std::string(name)) key += *row[i] + "|";
            }
        }
        if (keys.insert(key).second) rows.push_back(std::move(row));
    }
    return rows;
}

// A value as a literal of either dialect: a date-time is a TIMESTAMP for the engine.
inline Clause Literal(Kind kind, const std::optional<std::string>& value) {
    if (!value) return Same("NULL");
    if (kind == Kind::kText) return Same("'" + *value + "'");
    if (kind == Kind::kDateTime) return {"TIMESTAMP '" + *value + "'", "'" + *value + "'"};
    return Same(*value);
}

// One generated query; ordered when its ORDER BY fixes the order of its rows.
struct GeneratedQuery {
    Clause text;
    bool ordered = false;
};

class StatementGenerator {
  public:
    explicit StatementGenerator(Dice& dice) : dice_(dice) {}

    // A projection of a table, a derived table or joins, now and then DISTINCT, with WHERE.
    GeneratedQuery Projection() { return Finish(Select(FromAny(), false), true); }
    // Joins of two or three tables of every kind and form.
    GeneratedQuery Joins() { return Finish(Select(JoinedFrom(), false), true); }
    // GROUP BY none to two columns with aggregates and HAVING.
    GeneratedQuery Grouping() { return Finish(Group(FromAny()), true); }
    // UNION [ALL], INTERSECT or EXCEPT of two selections, now and then DISTINCT.
    GeneratedQuery SetOperation();
    // Projections whose WHERE and select list hold subqueries.
    GeneratedQuery Subqueries() { return Finish(Select(FromAny(), true), true); }

    // The next statement of a sequence: INSERT (VALUES rows or ... SELECT from the same
    // table), UPDATE or DELETE on one table, or START TRANSACTION, COMMIT or ROLLBACK.
    Clause Step();
    bool InTransaction() const { return inTransaction_; }

  private:
    struct From {
        Clause text;
        std::vector<SqlColumn> columns;
        std::vector<std::string> tables;  // the aliases of the base tables
        std::optional<Clause> where;      // a comma join's key condition
    };
    struct Shaped {
        Clause text;  // SELECT ... without ORDER BY
        std::size_t shown = 0;
        bool distinct = false;
    };

    static const TableDef& Table(int no) { return ConsoleTables()[static_cast<std::size_t>(no)]; }
    static int TableNamed(const std::string& name) {
        for (std::size_t i = 0; i < ConsoleTables().size(); ++i) {
            if (ConsoleTables()[i].name == name) return static_cast<int>(i);
        }
        return -1;
    }
    static Clause TableText(const TableDef& table, const std::string& alias) {
        return {std::string(table.name) + " " + alias, std::string(table.sqliteName) + " " + alias};
    }
    // The columns a condition or a select list may name (no dates, no unused columns).
    static std::vector<SqlColumn> Columns(const TableDef& table, const std::string& alias) {
        std::vector<SqlColumn> columns;
        for (const ColumnDef& c : table.columns) {
            if (c.kind == Kind::kUnused || c.kind == Kind::kDateTime) continue;
            columns.push_back({alias, c.name, c.kind, c.nullable, c.spread});
        }
        return columns;
    }
    static std::vector<SqlColumn> OfKind(const std::vector<SqlColumn>& columns, Kind kind) {
        std::vector<SqlColumn> chosen;
        for (const SqlColumn& c : columns) {
            if (c.kind == kind) chosen.push_back(c);
        }
        return chosen;
    }
    static bool Numeric(const SqlColumn& c) {
        return c.kind == Kind::kInteger || c.kind == Kind::kReal;
    }

    Clause Condition(const std::vector<SqlColumn>& columns, bool qualify) {
        return ConditionWriter(dice_, columns, qualify).Next();
    }

    // A base table, or a derived table of some of its columns with a WHERE of its own; keep
    // names a column the derived table must show.
    From Source(int table, const std::string& keep = "") {
        const TableDef& def = Table(table);
        const std::string alias = def.alias;
        if (!dice_.OneIn(3)) return {TableText(def, alias), Columns(def, alias), {alias}, {}};
        std::vector<SqlColumn> all = Columns(def, alias);
        dice_.Shuffle(all);
        std::vector<SqlColumn> shown;
        for (const SqlColumn& c : all) {
            if (c.name == keep || shown.empty() || dice_.OneIn(2)) shown.push_back(c);
        }
        std::vector<std::string> names;
        for (const SqlColumn& c : shown) names.push_back(c.Qualified());
        Clause text = Same("(SELECT " + Joined(names, ", ") + " FROM ") + TableText(def, alias);
        if (dice_.OneIn(2)) text = text + Same(" WHERE ") + Condition(Columns(def, alias), false);
        const std::string derived = "D" + alias;
        From from{text + Same(") " + derived), {}, {alias}, {}};
        for (SqlColumn c : shown) {
            c.alias = derived;
            from.columns.push_back(c);
        }
        return from;
    }

    From FromAny() {
        if (dice_.OneIn(2)) return Source(dice_.Pick(4));
        return JoinedFrom();
    }

    // Two tables, now and then a third, joined left-deep on their shared keys.
    From JoinedFrom();
    From JoinTwo(int left, int right, const std::string& leftKey, const std::string& rightKey);
    From JoinThird(From chain, int table);
    static std::vector<std::pair<std::string, SqlColumn>> ChainKeys(const From& chain, int table);

    static const SqlColumn* Find(const std::vector<SqlColumn>& columns, const std::string& name) {
        for (const SqlColumn& c : columns) {
            if (c.name == name) return &c;
        }
        return nullptr;
    }

    // A select list over the source (C1, C2 ...), now and then DISTINCT, with a WHERE;
    // subqueries: some items and conditions are subqueries.
    Shaped Select(From from, bool subqueries);
    Shaped Group(From from);
    GeneratedQuery Finish(Shaped shaped, bool windowed);

    // Subqueries over a table named with a fresh alias, correlated with an outer column
    // where one of its name and kind exists in the inner table.
    struct Inner {
        const TableDef* table;
        std::string alias;
        std::vector<SqlColumn> columns;
        std::optional<Clause> correlation;
    };
    Inner InnerTable(const std::vector<SqlColumn>& outer, std::optional<Kind> kind);
    // outer: the columns the subquery's enclosing queries show it.
    Clause InnerFrom(const Inner& inner, const std::vector<SqlColumn>& outer);
    Clause ScalarSubquery(const std::vector<SqlColumn>& outer);
    Clause SubqueryCondition(const std::vector<SqlColumn>& outer);

    Clause Insert(const TableDef& table);
    Clause InsertSelect(const TableDef& table);
    Clause WriteCondition(const TableDef& table, const std::vector<SqlColumn>& focus);
    Clause Update(const TableDef& table);
    Clause Delete(const TableDef& table);

    Dice& dice_;
    int innerAliases_ = 0;
    // Subqueries inside the subquery being made.
    int nesting_ = 0;
    bool inTransaction_ = false;
};

// Pairs of tables and the columns they join on.
struct TableLink {
    const char* left;
    const char* right;
    const char* leftKey;
    const char* rightKey;
};
inline const std::vector<TableLink>& TableLinks() {
    static const std::vector<TableLink> links = {
        {"BILL", "BILLITEM", "BILLNO", "BILLNO"},
        {"BILL", "TRANSACTION", "BILLNO", "BILLNO"},
        {"BILL", "TRANSACTION", "USERNAME", "USERNAME"},
        {"BILLITEM", "TRANSACTION", "BILLNO", "BILLNO"},
        {"BILLITEM", "TRANSACTION", "PRICE", "PRICE"},
        {"TRANSACTION", "COMPUTER", "COMPUTER", "CNAME"},
    };
    return links;
}

// NATURAL joins two tables on every name they share; only where each shared name has one
// kind in both (BILL and BILLITEM share VAT as LOGICAL and BYTE).
inline bool NaturalJoinable(const TableDef& a, const TableDef& b) {
    bool shared = false;
    for (const ColumnDef& x : a.columns) {
        for (const ColumnDef& y : b.columns) {
            if (std::string(x.name) != y.name) continue;
            if (x.kind != y.kind || x.kind == Kind::kUnused) return false;
            shared = true;
        }
    }
    return shared;
}

enum JoinKind { kCross, kInner, kLeft, kRight, kFull, kComma };

inline std::string JoinWords(Dice& dice, int kind) {
    static const char* const kWords[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
    if (kind == kInner && dice.OneIn(2)) return "JOIN";
    if (kind >= kLeft && dice.OneIn(2)) return std::string(kWords[kind]) + " OUTER JOIN";
    return std::string(kWords[kind]) + " JOIN";
}

inline StatementGenerator::From StatementGenerator::JoinedFrom() {
    const TableLink& link = dice_.Of(TableLinks());
    const bool swap = dice_.OneIn(2);
    From from =
        swap ? JoinTwo(TableNamed(link.right), TableNamed(link.left), link.rightKey, link.leftKey)
             : JoinTwo(TableNamed(link.left), TableNamed(link.right), link.leftKey, link.rightKey);
    if (from.where || !dice_.OneIn(3)) return from;
    std::vector<int> thirds;
    for (std::size_t t = 0; t < ConsoleTables().size(); ++t) {
        const std::string alias = ConsoleTables()[t].alias;
        if (std::find(from.tables.begin(), from.tables.end(), alias) == from.tables.end() &&
            !ChainKeys(from, static_cast<int>(t)).empty()) {
            thirds.push_back(static_cast<int>(t));
        }
    }
    if (thirds.empty()) return from;
    return JoinThird(std::move(from), dice_.Of(thirds));
}

// The links from a table to the chain's tables: the table's key column and the chain's.
inline std::vector<std::pair<std::string, SqlColumn>> StatementGenerator::ChainKeys(
    const From& chain, int table) {
    const TableDef& def = Table(table);
    std::vector<std::pair<std::string, SqlColumn>> keys;
    for (const TableLink& link : TableLinks()) {
        for (const bool newIsLeft : {true, false}) {
            const char* mine = newIsLeft ? link.left : link.right;
            const char* other = newIsLeft ? link.right : link.left;
            if (def.name != std::string(mine)) continue;
            const std::string otherAlias = Table(TableNamed(other)).alias;
            const std::string otherKey = newIsLeft ? link.rightKey : link.leftKey;
            for (const SqlColumn& c : chain.columns) {
                if (c.name == otherKey && (c.alias == otherAlias || c.alias == "D" + otherAlias)) {
                    keys.emplace_back(newIsLeft ? link.leftKey : link.rightKey, c);
                }
            }
        }
    }
    return keys;
}

inline StatementGenerator::From StatementGenerator::JoinTwo(int left, int right,
                                                            const std::string& leftKey,
                                                            const std::string& rightKey) {
    From a = Source(left, leftKey);
    From b = Source(right, rightKey);
    const int kind = dice_.Pick(6);
    const bool plain = a.columns.front().alias == Table(left).alias &&
                       b.columns.front().alias == Table(right).alias;
    enum { kOn, kOnAndResidual, kUsing, kNatural, kResidual } form = kOn;
    if (kind != kCross) form = static_cast<decltype(form)>(dice_.Pick(5));
    if (form == kUsing && leftKey != rightKey) form = kOn;
    if (form == kNatural &&
        (kind == kComma || !plain || !NaturalJoinable(Table(left), Table(right)))) {
        form = kOnAndResidual;
    }
    if (kind == kComma && form == kUsing) form = kOn;
    std::vector<SqlColumn> both = a.columns;
    both.insert(both.end(), b.columns.begin(), b.columns.end());
    Clause on = Same(Find(a.columns, leftKey)->Qualified() + " = " +
                     Find(b.columns, rightKey)->Qualified());
    if (form == kOnAndResidual) on = on + Same(" AND ") + Condition(both, true);
    if (form == kResidual) on = Condition(both, true);

    From from;
    from.columns = both;
    from.tables = a.tables;
    from.tables.insert(from.tables.end(), b.tables.begin(), b.tables.end());
    if (kind == kComma) {
        from.text = a.text + Same(", ") + b.text;
        from.where = on;
        return from;
    }
    std::string words = (form == kNatural ? "NATURAL " : "") + JoinWords(dice_, kind);
    Clause condition;
    if (form == kUsing) {
        condition = Same(" USING (" + leftKey + ")");
    } else if (kind != kCross && form != kNatural) {
        condition = Same(" ON ") + on;
    }
    from.text.engine = a.text.engine + " " + words + " " + b.text.engine + condition.engine;
    // SQLite reads a RIGHT join as the LEFT join of the sides swapped.
    const bool rightJoin = kind == kRight;
    if (rightJoin) words.replace(words.find("RIGHT"), 5, "LEFT");
    from.text.sqlite = (rightJoin ? b.text.sqlite : a.text.sqlite) + " " + words + " " +
                       (rightJoin ? a.text.sqlite : b.text.sqlite) + condition.sqlite;
    return from;
}

inline StatementGenerator::From StatementGenerator::JoinThird(From chain, int table) {
    const auto keys = ChainKeys(chain, table);
    const auto& [key, chainColumn] = dice_.Of(keys);
    From x = Source(table, key);
    std::vector<SqlColumn> all = chain.columns;
    all.insert(all.end(), x.columns.begin(), x.columns.end());
    Clause on = Same(chainColumn.Qualified() + " = " + Find(x.columns, key)->Qualified());
    if (dice_.OneIn(3)) on = on + Same(" AND ") + Condition(all, true);
    const int kind = kInner + dice_.Pick(4);
    std::string words = JoinWords(dice_, kind);
    From from;
    from.text.engine = chain.text.engine + " " + words + " " + x.text.engine + " ON " + on.engine;
    if (kind == kRight) {
        words.replace(words.find("RIGHT"), 5, "LEFT");
        from.text.sqlite =
            x.text.sqlite + " " + words + " (" + chain.text.sqlite + ") ON " + on.sqlite;
    } else {
        from.text.sqlite =
            chain.text.sqlite + " " + words + " " + x.text.sqlite + " ON " + on.sqlite;
    }
    from.columns = all;
    from.tables = chain.tables;
    from.tables.insert(from.tables.end(), x.tables.begin(), x.tables.end());
    return from;
}

// The parts joined by AND, each in parentheses.
inline Clause AllOf(const std::vector<Clause>& parts) {
    Clause all;
    for (const Clause& part : parts) {
        all = all + Same(all.engine.empty() ? "(" : " AND (") + part + Same(")");
    }
    return all;
}

inline StatementGenerator::Shaped StatementGenerator::Select(From from, bool subqueries) {
    Shaped shaped;
    shaped.shown = static_cast<std::size_t>(1 + dice_.Pick(4));
    shaped.distinct = dice_.OneIn(4);
    Clause list;
    for (std::size_t i = 0; i < shaped.shown; ++i) {
        Clause item;
        const SqlColumn& c = dice_.Of(from.columns);
        if (subqueries && dice_.OneIn(3)) {
            item = ScalarSubquery(from.columns);
        } else if (Numeric(c) && dice_.OneIn(5)) {
            item = Same(c.Qualified() + (dice_.OneIn(2) ? " + 1" : " * 2"));
        } else {
            item = Same(c.Qualified());
        }
        list = list + Same(i == 0 ? "" : ", ") + item + Same(" AS C" + std::to_string(i + 1));
    }
    std::vector<Clause> where;
    if (from.where) where.push_back(*from.where);
    std::optional<Clause> condition;
    if (dice_.OneIn(2)) condition = Condition(from.columns, true);
    if (subqueries) {
        const Clause subquery = SubqueryCondition(from.columns);
        if (condition && dice_.OneIn(3)) {
            condition = Same("(") + *condition + Same(") OR (") + subquery + Same(")");
        } else {
            if (condition) where.push_back(*condition);
            condition = subquery;
        }
    }
    if (condition) where.push_back(*condition);
    shaped.text = list + Same(" FROM ") + from.text;
    if (!where.empty()) shaped.text = shaped.text + Same(" WHERE ") + AllOf(where);
    return shaped;
}

inline StatementGenerator::Shaped StatementGenerator::Group(From from) {
    std::vector<SqlColumn> groups = from.columns;
    dice_.Shuffle(groups);
    groups.resize(std::min(groups.size(), static_cast<std::size_t>(dice_.Pick(3))));
    Shaped shaped;
    Clause list;
    std::vector<std::string> groupBy;
    auto add = [&](const Clause& item) {
        const std::string comma = shaped.shown == 0 ? "" : ", ";
        ++shaped.shown;
        list = list + Same(comma) + item + Same(" AS C" + std::to_string(shaped.shown));
    };
    for (const SqlColumn& c : groups) {
        add(Same(c.Qualified()));
        groupBy.push_back(c.Qualified());
    }
    for (int n = 1 + dice_.Pick(2); n > 0; --n) {
        const std::string aggregate = RandomAggregate(dice_, from.columns);
        add({aggregate, SqliteAggregate(aggregate)});
    }
    std::vector<Clause> where;
    if (from.where) where.push_back(*from.where);
    if (dice_.OneIn(2)) where.push_back(Condition(from.columns, true));
    shaped.text = list + Same(" FROM ") + from.text;
    if (!where.empty()) shaped.text = shaped.text + Same(" WHERE ") + AllOf(where);
    if (!groups.empty()) shaped.text = shaped.text + Same(" GROUP BY " + Joined(groupBy, ", "));
    if (dice_.OneIn(2)) {
        static const std::vector<std::string> kOperators = {"=", "<>", "<", ">="};
        const std::string test = RandomAggregate(dice_, from.columns) + " " + dice_.Of(kOperators) +
                                 " " + std::to_string(dice_.Pick(4));
        Clause having{test, "COALESCE(" + test + ", 0)"};
        if (!groups.empty() && dice_.OneIn(2)) {
            having = having + Same(" OR ") + Condition(groups, true);
        }
        shaped.text = shaped.text + Same(" HAVING ") + having;
    }
    return shaped;
}

// ORDER BY every shown column (a total order) by alias or number, each now and then DESC,
// and under it now and then the window TOP n, m against LIMIT n OFFSET m - 1; else now and
// then an ORDER BY of one column, compared as a multiset.
inline GeneratedQuery StatementGenerator::Finish(Shaped shaped, bool windowed) {
    GeneratedQuery query;
    const bool top = windowed && dice_.OneIn(3);
    query.ordered = top || dice_.OneIn(2);
    std::vector<std::size_t> order(shaped.shown);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i + 1;
    dice_.Shuffle(order);
    if (!query.ordered) order.resize(dice_.OneIn(3) ? 1 : 0);
    std::vector<std::string> keys;
    for (const std::size_t i : order) {
        keys.push_back((dice_.OneIn(2) ? "C" : "") + std::to_string(i) +
                       (dice_.OneIn(2) ? " DESC" : ""));
    }
    Clause head = Same(shaped.distinct ? "SELECT DISTINCT " : "SELECT ");
    std::string limit;
    if (top) {
        const int count = dice_.Pick(5);
        const int first = 1 + dice_.Pick(4);
        head.engine += "TOP " + std::to_string(count) + ", " + std::to_string(first) + " ";
        limit = " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(first - 1);
    }
    query.text = head + shaped.text;
    if (!keys.empty()) query.text = query.text + Same(" ORDER BY " + Joined(keys, ", "));
    query.text.sqlite += limit;
    return query;
}

inline GeneratedQuery StatementGenerator::SetOperation() {
    std::vector<Kind> kinds(static_cast<std::size_t>(1 + dice_.Pick(2)));
    for (Kind& kind : kinds) kind = dice_.OneIn(3) ? Kind::kText : Kind::kInteger;
    auto side = [&]() {
        std::vector<int> tables;
        for (int t = 0; t < static_cast<int>(ConsoleTables().size()); ++t) {
            bool fits = true;
            for (const Kind kind : kinds)
                fits = fits && !OfKind(Columns(Table(t), "X"), kind).empty();
            if (fits) tables.push_back(t);
        }
        const TableDef& def = Table(dice_.Of(tables));
        const std::vector<SqlColumn> columns = Columns(def, def.alias);
        std::vector<std::string> shown;
        for (const Kind kind : kinds) shown.push_back(dice_.Of(OfKind(columns, kind)).Qualified());
        Clause text = Same(std::string(dice_.OneIn(2) ? "SELECT DISTINCT " : "SELECT ") +
                           Joined(shown, ", ") + " FROM ") +
                      TableText(def, def.alias);
        if (dice_.OneIn(2)) text = text + Same(" WHERE ") + Condition(columns, true);
        return text;
    };
    static const std::vector<std::string> kOperators = {"UNION", "UNION ALL", "INTERSECT",
                                                        "EXCEPT"};
    GeneratedQuery query;
    query.text = side() + Same(" " + dice_.Of(kOperators) + " ") + side();
    query.ordered = dice_.OneIn(2);
    if (query.ordered) {
        std::vector<std::string> keys;
        for (std::size_t i = 1; i <= kinds.size(); ++i) {
            keys.push_back(std::to_string(i) + (dice_.OneIn(2) ? " DESC" : ""));
        }
        dice_.Shuffle(keys);
        query.text = query.text + Same(" ORDER BY " + Joined(keys, ", "));
    }
    return query;
}

inline StatementGenerator::Inner StatementGenerator::InnerTable(const std::vector<SqlColumn>& outer,
                                                                std::optional<Kind> kind) {
    std::vector<std::pair<int, const SqlColumn*>> correlated;
    std::vector<int> tables;
    for (int t = 0; t < static_cast<int>(ConsoleTables().size()); ++t) {
        const std::vector<SqlColumn> columns = Columns(Table(t), "X");
        if (kind && OfKind(columns, *kind).empty()) continue;
        tables.push_back(t);
        for (const SqlColumn& o : outer) {
            const SqlColumn* c = Find(columns, o.name);
            if (c != nullptr && c->kind == o.kind) correlated.emplace_back(t, &o);
        }
    }
    Inner inner;
    const SqlColumn* with = nullptr;
    int table = dice_.Of(tables);
    if (!correlated.empty() && !dice_.OneIn(3)) std::tie(table, with) = dice_.Of(correlated);
    inner.table = &Table(table);
    inner.alias = std::string(inner.table->alias) + "S" + std::to_string(++innerAliases_);
    inner.columns = Columns(*inner.table, inner.alias);
    if (with != nullptr) {
        inner.correlation = Same(inner.alias + "." + with->name + " = " + with->Qualified());
    }
    return inner;
}

// FROM the inner table, WHERE its correlation and now and then a condition of its own, or
// a subquery of its own that reads its row or the enclosing ones.
inline Clause StatementGenerator::InnerFrom(const Inner& inner,
                                            const std::vector<SqlColumn>& outer) {
    std::vector<Clause> where;
    if (inner.correlation) where.push_back(*inner.correlation);
    if (dice_.OneIn(3)) where.push_back(Condition(inner.columns, true));
    if (nesting_ == 0 && dice_.OneIn(4)) {
        std::vector<SqlColumn> visible = inner.columns;
        visible.insert(visible.end(), outer.begin(), outer.end());
        ++nesting_;
        where.push_back(SubqueryCondition(visible));
        --nesting_;
    }
    Clause text = Same(" FROM ") + TableText(*inner.table, inner.alias);
    if (!where.empty()) text = text + Same(" WHERE ") + AllOf(where);
    return text;
}

// (SELECT COUNT(*) | MAX | MIN | SUM of a numeric column ...): one row, whatever the rows.
inline Clause StatementGenerator::ScalarSubquery(const std::vector<SqlColumn>& outer) {
    const Inner inner = InnerTable(outer, Kind::kInteger);
    std::vector<SqlColumn> numbers = OfKind(inner.columns, Kind::kInteger);
    const std::vector<SqlColumn> reals = OfKind(inner.columns, Kind::kReal);
    numbers.insert(numbers.end(), reals.begin(), reals.end());
    static const std::vector<std::string> kFunctions = {"MAX", "MIN", "SUM"};
    const std::string aggregate =
        dice_.OneIn(4) ? "COUNT(*)"
                       : dice_.Of(kFunctions) + "(" + dice_.Of(numbers).Qualified() + ")";
    return Same("(SELECT " + aggregate) + InnerFrom(inner, outer) + Same(")");
}

inline Clause StatementGenerator::SubqueryCondition(const std::vector<SqlColumn>& outer) {
    std::vector<SqlColumn> numbers;
    for (const SqlColumn& c : outer) {
        if (Numeric(c)) numbers.push_back(c);
    }
    auto twoValued = [](const Clause& test) {
        return Clause{test.engine, "COALESCE(" + test.sqlite + ", 0)"};
    };
    static const std::vector<std::string> kOperators = {"=", "<>", "<", "<=", ">", ">="};
    Clause test;
    const int form = numbers.empty() ? dice_.Pick(2) : dice_.Pick(4);
    if (form == 0) {
        // [NOT] IN (SELECT a column of the same kind): three-valued on both sides, so an
        // outer NOT keeps an unknown unknown.
        const SqlColumn o = dice_.Of(outer);
        const Inner inner = InnerTable(outer, o.kind);
        test = Same(o.Qualified() + (dice_.OneIn(2) ? " NOT IN" : " IN") + " (SELECT " +
                    dice_.Of(OfKind(inner.columns, o.kind)).Qualified()) +
               InnerFrom(inner, outer) + Same(")");
    } else if (form == 1) {
        const Inner inner = InnerTable(outer, std::nullopt);
        test = Same(std::string(dice_.OneIn(2) ? "NOT " : "") + "EXISTS (SELECT *") +
               InnerFrom(inner, outer) + Same(")");
    } else if (form == 2) {
        const SqlColumn o = dice_.Of(numbers);
        test = twoValued(Same(o.Qualified() + " " + dice_.Of(kOperators) + " ") +
                         ScalarSubquery(outer));
    } else {
        // ANY, SOME or ALL over a whole table's NOT NULL numeric column; SQLite compares
        // with its MIN or MAX.
        const SqlColumn o = dice_.Of(numbers);
        std::vector<std::pair<const TableDef*, const ColumnDef*>> sets;
        for (const TableDef& t : ConsoleTables()) {
            for (const ColumnDef& c : t.columns) {
                if (!c.nullable && (c.kind == Kind::kInteger || c.kind == Kind::kReal)) {
                    sets.emplace_back(&t, &c);
                }
            }
        }
        const auto [table, column] = dice_.Of(sets);
        const std::string alias = std::string(table->alias) + "S" + std::to_string(++innerAliases_);
        const std::string from = std::string(" FROM ") + table->sqliteName + " " + alias + ")";
        const std::string value = alias + "." + column->name;
        auto of = [&](const char* function) {
            return "(SELECT " + std::string(function) + "(" + value + ")" + from;
        };
        const std::string op = dice_.Of(kOperators);
        const bool all = dice_.OneIn(2);
        const std::string quantifier = all ? "ALL" : dice_.OneIn(2) ? "ANY" : "SOME";
        const std::string x = o.Qualified();
        std::string sqlite;
        if (op == "=") {
            sqlite = all ? "(" + x + " = " + of("MIN") + " AND " + x + " = " + of("MAX") + ")"
                         : x + " IN (SELECT " + value + from;
        } else if (op == "<>") {
            sqlite = all ? x + " NOT IN (SELECT " + value + from
                         : "(" + x + " <> " + of("MIN") + " OR " + x + " <> " + of("MAX") + ")";
        } else {
            const bool greater = op[0] == '>';
            sqlite = x + " " + op + " " + of(greater == all ? "MAX" : "MIN");
        }
        test = twoValued({x + " " + op + " " + quantifier + " (SELECT " + value + " FROM " +
                              table->name + " " + alias + ")",
                          sqlite});
    }
    if (dice_.OneIn(4)) test = Same("NOT (") + test + Same(")");
    return test;
}

inline Clause StatementGenerator::Step() {
    if (dice_.OneIn(8)) {
        const bool was = inTransaction_;
        inTransaction_ = !inTransaction_;
        if (!was) return {"START TRANSACTION", "BEGIN"};
        return Same(dice_.OneIn(2) ? "COMMIT" : "ROLLBACK");
    }
    const TableDef& table = Table(dice_.Pick(4));
    // COMPUTER has nothing to update and no integer key to move: rows come and go.
    if (table.name == std::string("COMPUTER"))
        return dice_.OneIn(2) ? Insert(table) : Delete(table);
    const int pick = dice_.Pick(8);
    if (pick < 2) return Insert(table);
    if (pick == 2) return InsertSelect(table);
    if (pick < 5) return Delete(table);
    return Update(table);
}

// INSERT of one to three rows, with a column list (every NOT NULL column and some others,
// in any order) or none; integer keys now and then beyond the fixture's.
inline Clause StatementGenerator::Insert(const TableDef& table) {
    std::vector<std::size_t> columns;
    const bool listed = dice_.OneIn(2);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns[i];
        if (!listed || (c.kind != Kind::kUnused && (!c.nullable || dice_.OneIn(2)))) {
            columns.push_back(i);
        }
    }
    if (listed) dice_.Shuffle(columns);
    Clause rows;
    for (int n = 1 + dice_.Pick(3), row = 0; row < n; ++row) {
        FixtureRow values = RandomRow(dice_, table);
        if (dice_.OneIn(2)) {
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                if (table.columns[i].kind == Kind::kInteger && !table.columns[i].nullable &&
                    table.columns[i].name == std::string(table.key.front())) {
                    values[i] = std::to_string(61 + dice_.Pick(40));
                }
            }
        }
        rows = rows + Same(row == 0 ? "(" : ", (");
        for (std::size_t at = 0; at < columns.size(); ++at) {
            const std::size_t i = columns[at];
            rows = rows + Same(at == 0 ? "" : ", ") + Literal(table.columns[i].kind, values[i]);
        }
        rows = rows + Same(")");
    }
    std::vector<std::string> names;
    for (const std::size_t i : columns) names.push_back(table.columns[i].name);
    const std::string list = listed ? " (" + Joined(names, ", ") + ")" : "";
    return Clause{std::string("INSERT INTO ") + table.name,
                  std::string("INSERT INTO ") + table.sqliteName} +
           Same(list + " VALUES ") + rows;
}

// INSERT ... SELECT from the same table: its rows again, the first key column moved by a
// multiple of 100 so that the copies keep keys of their own.
inline Clause StatementGenerator::InsertSelect(const TableDef& table) {
    std::vector<std::string> names, values;
    for (const ColumnDef& c : table.columns) {
        if (c.kind == Kind::kUnused || (c.nullable && dice_.OneIn(2))) continue;
        names.push_back(c.name);
        const bool key = c.name == std::string(table.key.front());
        values.push_back(key ? std::string(c.name) + " + " +
                                   std::to_string(100 * (1 + dice_.Pick(9)))
                             : std::string(c.name));
    }
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    dice_.Shuffle(order);
    std::vector<std::string> shuffledNames, shuffledValues;
    for (const std::size_t i : order) {
        shuffledNames.push_back(names[i]);
        shuffledValues.push_back(values[i]);
    }
    Clause text = Clause{std::string("INSERT INTO ") + table.name,
                         std::string("INSERT INTO ") + table.sqliteName} +
                  Same(" (" + Joined(shuffledNames, ", ") + ") SELECT " +
                       Joined(shuffledValues, ", ") + " FROM ") +
                  TableText(table, table.alias);
    if (!dice_.OneIn(4))
        text = text + Same(" WHERE ") + Condition(Columns(table, table.alias), false);
    return text;
}

// The WHERE of an UPDATE or DELETE: seldom none; else a condition on the table's columns or
// on the one given.
inline Clause StatementGenerator::WriteCondition(const TableDef& table,
                                                 const std::vector<SqlColumn>& focus) {
    if (dice_.OneIn(16)) return {};
    return Same(" WHERE ") + Condition(dice_.OneIn(3) ? focus : Columns(table, table.alias), false);
}

// UPDATE of one or two columns: a number moved up (SET K = K + 1 WHERE K > 0 now and then,
// on an indexed column too) or a value of the column's own; never a key column.
inline Clause StatementGenerator::Update(const TableDef& table) {
    std::vector<const ColumnDef*> settable;
    for (const ColumnDef& c : table.columns) {
        const bool key =
            std::find(table.key.begin(), table.key.end(), std::string(c.name)) != table.key.end();
        if (!key && c.kind != Kind::kUnused && c.kind != Kind::kDateTime) settable.push_back(&c);
    }
    dice_.Shuffle(settable);
    settable.resize(static_cast<std::size_t>(1 + dice_.Pick(2)));
    Clause sets;
    for (const ColumnDef* c : settable) {
        const std::string name = c->name;
        Clause value;
        if (c->kind == Kind::kInteger && dice_.OneIn(2)) {
            value = Same(name + " + 1");
        } else if (c->kind == Kind::kReal && dice_.OneIn(2)) {
            value = Same(name + (dice_.OneIn(2) ? " + 0.25" : " * 2"));
        } else {
            value = Literal(c->kind, c->nullable && dice_.OneIn(4)
                                         ? std::nullopt
                                         : std::optional<std::string>(dice_.Of(c->values)));
        }
        sets = sets + Same(sets.engine.empty() ? "" : ", ") + Same(name + " = ") + value;
    }
    const ColumnDef& first = *settable.front();
    Clause where;
    if (first.kind == Kind::kInteger && dice_.OneIn(3)) {
        // SET K = K + 1 WHERE K > 0: each row moves once, however the index on K orders it.
        sets = Same(std::string(first.name) + " = " + first.name + " + 1");
        where = Clause{" WHERE " + std::string(first.name) + " > 0",
                       " WHERE COALESCE(" + std::string(first.name) + " > 0, 0)"};
    } else {
        where = WriteCondition(
            table, {{table.alias, first.name, first.kind, first.nullable, first.spread}});
    }
    return Clause{std::string("UPDATE ") + table.name + " SET ",
                  std::string("UPDATE ") + table.sqliteName + " AS " + table.alias + " SET "} +
           sets + where;
}

inline Clause StatementGenerator::Delete(const TableDef& table) {
    const std::vector<SqlColumn> columns = Columns(table, table.alias);
    return Clause{std::string("DELETE FROM ") + table.name,
                  std::string("DELETE FROM ") + table.sqliteName + " AS " + table.alias} +
           WriteCondition(table, {dice_.Of(columns)});
}

}  // namespace orlo::engine::testing

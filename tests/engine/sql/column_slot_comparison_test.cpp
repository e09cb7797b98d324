// Comparisons of a column with a constant or a parameter, read from the column's slot in the
// record (TZEMExprNodeComparison::ColumnSlotsInPlaceAllowed), and every comparison's answer
// taken by its condition without a LOGICAL value
// (TZEMExprNodeComparison::AnswersWithoutValueAllowed), against the answer read through that
// value, against the column's value compared as before and against SQLite: columns of every
// fixed-size kind with NULLs, values of every kind (past the column's range and past 32 bits,
// fractions, texts that convert and texts that do not, dates, NULL) on either side of the six
// operators, in WHERE clauses (null-aware; alone, under NOT, OR and AND), and in a cursor's lookups
// and comparisons (NULL equal to NULL, prefixes). Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expression.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/sql_test_table.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261215;

// The rows of a statement, or its error's code and text.
std::string Answer(const std::string& sql, const TVariantValue* parameter) {
    try {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        if (parameter != nullptr) query.ParamByName("P").SetValue(*parameter);
        query.Open();
        std::string rows;
        for (const std::string& row : testing::DataSetRows(query)) rows += row + ";";
        return rows;
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError()) + ": " + testing::MessageOf(e);
    }
}

// The ways a WHERE clause's comparison is answered, the first the fastest.
const struct {
    bool slots, answers;
    const char* name;
} kPaths[] = {{true, true, "answered in place"},
              {true, false, "read through its LOGICAL value"},
              {false, true, "compared as values, answered alone"},
              {false, false, "compared as values"}};

std::string SwitchedAnswer(bool slots, bool answers, const std::string& sql,
                           const TVariantValue* parameter) {
    const test::ScopedSwitch path(TZEMExprNodeComparison::ColumnSlotsInPlaceAllowed, slots);
    const test::ScopedSwitch value(TZEMExprNodeComparison::AnswersWithoutValueAllowed, answers);
    return Answer(sql, parameter);
}

// A value of a comparison: its engine text (":P" for the parameter, bound to parameter), and
// its SQLite text where SQLite compares it as the engine does with the numeric columns.
struct Operand {
    std::string engine;
    std::string sqlite;
    bool bound = false;
    TVariantValue parameter;
};

class OperandGenerator {
  public:
    explicit OperandGenerator(std::mt19937& random) : random_(random) {}

    Operand Next() {
        switch (Pick(11)) {
            case 0:
                return Same(std::to_string(Pick(41) - 20));
            case 1:
                // Past SMALLINT and past 32 bits, either sign.
                return Same((Pick(2) == 0 ? "-" : "") +
                            std::string(Pick(2) == 0 ? "40000" : "5000000000"));
            case 2:
                return Same(std::to_string(Pick(41) - 20) + ".5");
            case 3:
                return Text("'" + std::to_string(Pick(21) - 10) + "'", "");
            case 4:
                return Text("'x'", "");
            case 5:
                return Text("NULL", "");
            case 6:
                return Text("'2026-11-" + std::to_string(10 + Pick(10)) + "'", "");
            case 7:
                return Bound(varInteger, Pick(41) - 20, 0, "");
            case 8:
                return Bound(varDouble, 0, (Pick(81) - 40) / 4.0, "");
            case 9:
                return Bound(varString, 0, 0, std::to_string(Pick(21) - 10));
            default: {
                Operand operand = Bound(varNull, 0, 0, "");
                operand.sqlite.clear();
                return operand;
            }
        }
    }

  private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    static Operand Text(const std::string& engine, const std::string& sqlite) {
        Operand operand;
        operand.engine = engine;
        operand.sqlite = sqlite;
        return operand;
    }
    static Operand Same(const std::string& text) { return Text(text, text); }
    static Operand Bound(std::uint16_t type, std::int64_t integer, double real,
                         const std::string& text) {
        Operand operand = Text(":P", "");
        operand.bound = true;
        operand.parameter.VType = type;
        operand.parameter.Integer = integer;
        operand.parameter.Real = real;
        operand.parameter.Ansi = text;
        if (type == varInteger) operand.sqlite = std::to_string(integer);
        if (type == varDouble) operand.sqlite = std::to_string(real);
        return operand;
    }

    std::mt19937& random_;
};

// T: ID, then a column of each fixed-size kind, each NULL now and then. Numbers stay within
// 2^53, where SQLite's and the engine's comparisons of integers with fractions agree.
void Fill(testing::SqlDatabase& db, test::SqliteOracle& oracle, std::mt19937& random) {
    db.Run(
        "CREATE TABLE T (ID INTEGER, S SMALLINT, I INTEGER, L LARGEINT, F FLOAT, M MONEY, "
        "W WORD, D DATE, TS TIMESTAMP, B BOOLEAN)");
    oracle.Execute(
        "CREATE TABLE T (ID INTEGER, S INTEGER, I INTEGER, L INTEGER, F REAL, M REAL, W INTEGER, "
        "D TEXT, TS TEXT, B INTEGER)");
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto orNull = [&](const std::string& value) { return pick(6) == 0 ? "NULL" : value; };
    for (int id = 1; id <= 120; ++id) {
        const std::string day = std::to_string(10 + pick(10));
        const std::string numbers =
            std::to_string(id) + ", " + orNull(std::to_string(pick(41) - 20)) + ", " +
            orNull(std::to_string(pick(41) - 20)) + ", " +
            orNull(std::to_string((pick(3) - 1) * 5000000000LL + pick(41) - 20)) + ", " +
            orNull(std::to_string(pick(161) - 80) + "." + std::to_string(25 * pick(4))) + ", " +
            orNull(std::to_string(pick(41) - 20) + ".5") + ", " + orNull(std::to_string(pick(30)));
        const std::string date = orNull("'2026-11-" + day + "'");
        const std::string stamp =
            orNull("'2026-11-" + day + " 1" + std::to_string(pick(10)) + ":00:00'");
        const bool flag = pick(2) == 0;
        const std::string boolean = orNull(flag ? "TRUE" : "FALSE");
        db.Run("INSERT INTO T VALUES (" + numbers + ", " + date + ", " + stamp + ", " + boolean +
               ")");
        oracle.Execute("INSERT INTO T VALUES (" + numbers + ", " + date + ", " + stamp + ", " +
                       (boolean == "NULL" ? "NULL"
                        : flag            ? "1"
                                          : "0") +
                       ")");
    }
}

TEST(ColumnSlotComparisons, WhereClausesSelectWhatComparedValuesAndSqliteSelect) {
    std::mt19937 random(kSeed);
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle, random);
    OperandGenerator operands(random);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const columns[] = {"S", "I", "L", "F", "M", "W", "D", "TS", "B"};
    const char* const operators[] = {"=", "<>", "<", "<=", ">", ">="};
    int agreedWithSqlite = 0;
    for (int round = 0; round < 700; ++round) {
        const std::string column = columns[pick(9)];
        const std::string op = operators[pick(6)];
        const Operand value = operands.Next();
        const bool columnFirst = pick(2) == 0;
        const std::string engine = columnFirst ? column + " " + op + " " + value.engine
                                               : value.engine + " " + op + " " + column;
        // Under NOT, OR and AND too: a null-aware comparison is false, never NULL.
        const int form = pick(4);
        const auto shaped = [form](const std::string& comparison) {
            return form == 0   ? comparison
                   : form == 1 ? "NOT (" + comparison + ")"
                   : form == 2 ? "(" + comparison + " OR ID < 10)"
                               : "(ID > 5 AND " + comparison + ")";
        };
        const std::string sql = "select ID from T where " + shaped(engine) + " order by ID";
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " round " + std::to_string(round) + ": " +
                     sql);
        const TVariantValue* parameter = value.bound ? &value.parameter : nullptr;
        const std::string inPlace = SwitchedAnswer(true, true, sql, parameter);
        for (const auto& other : kPaths) {
            EXPECT_EQ(inPlace, SwitchedAnswer(other.slots, other.answers, sql, parameter))
                << other.name;
        }
        const bool numeric = column != "D" && column != "TS" && column != "B";
        if (!numeric || value.sqlite.empty()) continue;
        const std::string sqlite = columnFirst ? column + " " + op + " " + value.sqlite
                                               : value.sqlite + " " + op + " " + column;
        std::string rows;
        for (const std::string& row :
             oracle.Rows("select ID from T where " + shaped("COALESCE(" + sqlite + ", 0)") +
                         " order by ID")) {
            rows += row + ";";
        }
        EXPECT_EQ(inPlace, rows) << "SQLite";
        ++agreedWithSqlite;
    }
    EXPECT_GT(agreedWithSqlite, 150);
}

// Comparisons that no slot answers, taken by their conditions alone or through their LOGICAL
// values: rows or errors alike, under WHERE, HAVING and a join's ON.
TEST(ColumnSlotComparisons, ConditionsOfEveryComparisonAnswerAsTheirValues) {
    std::mt19937 random(kSeed);
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    Fill(db, oracle, random);
    const struct {
        const char* shows;
        const char* sql;
        bool raises;
    } statements[] = {
        {"ANY over a subquery",
         "select ID from T where I > ANY (select S from T where S > 10) order by ID", false},
        {"ALL over a subquery",
         "select ID from T where I >= ALL (select W from T where W < 5) order by ID", false},
        {"a quantified one under NOT and OR",
         "select ID from T where NOT (S = ANY (select I from T where ID < 20)) or ID > 100 order "
         "by ID",
         false},
        {"two columns", "select ID from T where S < I and (L <> 0 or F > M) order by ID", false},
        {"two constants", "select ID from T where 1 = 1 and ID < 4 order by ID", false},
        {"one that raises", "select ID from T where D > 'x' order by ID", true},
        {"HAVING", "select I, count(*) from T group by I having count(*) > 1 and I < 5 order by I",
         false},
        {"a join's ON",
         "select A.ID, B.ID from T A join T B on A.ID = B.S and A.I > B.I order by A.ID, B.ID",
         false},
    };
    for (const auto& statement : statements) {
        SCOPED_TRACE(statement.shows);
        const std::string alone = SwitchedAnswer(true, true, statement.sql, nullptr);
        EXPECT_EQ(alone.starts_with("error"), statement.raises) << alone;
        EXPECT_EQ(alone, SwitchedAnswer(true, false, statement.sql, nullptr));
    }
}

// A cursor's lookups compare without null-awareness (a NULL key finds the NULLs) and may
// compare a prefix; its comparisons take every operator. Each answer over every record, or
// the error, is the same both ways.
TEST(ColumnSlotComparisons, CursorLookupsAndComparisonsAnswerAsComparedValues) {
    testing::PeopleTable table("MEMORY", testing::Indexes::None);
    std::mt19937 random(kSeed);
    for (std::int32_t id = 1; id <= 40; ++id) {
        testing::Person p{id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        if (random() % 4 != 0) p.Qty = static_cast<std::int32_t>(random() % 30) - 10;
        if (random() % 4 != 0) p.Price = static_cast<double>(random() % 40) / 4 - 2;
        if (random() % 4 != 0) p.Born = "2026-11-1" + std::to_string(random() % 10);
        table.Insert(p);
    }
    std::vector<std::unique_ptr<TZEMVariant>> values;
    auto add = [&](std::uint8_t type, auto set) {
        values.push_back(std::make_unique<TZEMVariant>(type));
        set(*values.back());
    };
    add(dtInteger, [](TZEMVariant&) {});  // NULL
    add(dtInteger, [](TZEMVariant& v) { v.SetAsInteger(5); });
    add(dtInteger, [](TZEMVariant& v) { v.SetAsInteger(-3); });
    add(dtLargeInt, [](TZEMVariant& v) { v.SetAsLargeInt(5000000000LL); });
    add(dtFloat, [](TZEMVariant& v) { v.SetAsFloat(2.5); });
    add(dtFloat, [](TZEMVariant& v) { v.SetAsFloat(-0.0); });
    add(dtString, [](TZEMVariant& v) { v.SetAsString("1"); });
    add(dtString, [](TZEMVariant& v) { v.SetAsString("x"); });
    add(dtDate, [](TZEMVariant& v) { v.SetAsStoredDate(EncodeStoredDate(2026, 11, 14)); });
    TZEMLocalCursor& cursor = table.Cursor();
    auto answers = [&](bool inPlace, TZEMExpression& expression) {
        const test::ScopedSwitch path(TZEMExprNodeComparison::ColumnSlotsInPlaceAllowed, inPlace);
        std::string text;
        cursor.First();
        while (table.Open().Next()) {
            try {
                const TZEMVariant* value = expression.GetValue(true);
                text += value->IsNull() ? "n" : value->GetAsBoolean() ? "1" : "0";
            } catch (const EZEMException& e) {
                text += "error " + std::to_string(e.NativeError()) + ": " + e.what() + ";";
            } catch (const std::exception& e) {
                text += std::string("raised ") + e.what() + ";";
            }
        }
        return text;
    };
    for (const char* column : {"Id", "Qty", "Price", "Born"}) {
        for (std::size_t v = 0; v < values.size(); ++v) {
            for (const bool partial : {false, true}) {
                SCOPED_TRACE(std::string(column) + " lookup of value " + std::to_string(v) +
                             (partial ? " as a prefix" : ""));
                TZEMExpression lookup;
                try {
                    lookup.BuildLocateCondition(&cursor, column, {values[v].get()}, false, partial);
                } catch (const std::exception&) {
                    continue;
                }
                EXPECT_EQ(answers(true, lookup), answers(false, lookup));
            }
            for (std::uint8_t op = eoEqual; op <= eoLessOrEqual; ++op) {
                SCOPED_TRACE(std::string(column) + " " + std::string(GetOperatorName(op)) +
                             " value " + std::to_string(v));
                TZEMExpression comparison;
                try {
                    comparison.BuildComparison(&cursor, column, op, *values[v]);
                } catch (const std::exception&) {
                    continue;
                }
                EXPECT_EQ(answers(true, comparison), answers(false, comparison));
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine

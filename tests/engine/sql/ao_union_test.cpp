// Set operations built through the operators' own calls, compared with SQLite as multisets
// on small random tables (keys from {NULL,1,2,2,3}): UNION [ALL], INTERSECT and EXCEPT,
// positional and name pairing, the error codes, and inputs read under their tables' read
// locks while another process holds a write lock.
#include "engine/sql/operators/ao_union.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/components/database.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/sql/operators/ao_top_row_count.h"
#include "tests/engine/sql/operator_tables.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/thread_waits.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;
using testing::SelectFields;
using testing::TableRow;

constexpr std::uint32_t kSeed = 1213;

struct Form {
    const char* name;
    std::uint8_t kind;
    bool distinct;
    // The SQLite query over L and R with the select lists s and t.
    std::function<std::string(const std::string& s, const std::string& t)> oracle;
};

// INTERSECT ALL and EXCEPT ALL keep the left side's duplicates (SQLite has neither form):
// the oracle tests each left row.
std::string Exists(bool exists, const std::string& s) {
    const std::string match = s == "K" ? "R.K IS L.K" : "R.K IS L.K AND R.V IS L.V";
    return "SELECT " + s + " FROM L WHERE " + (exists ? "" : "NOT ") +
           "EXISTS (SELECT 1 FROM R WHERE " + match + ")";
}

class UnionTest : public testing::OperatorTables {
  protected:
    void MakeTable(const std::string& name, const std::vector<TableRow>& rows) {
        OperatorTables::MakeTable(name, {{"K"}, {"V", true}}, rows);
    }
    // Random rows of (K, V): K from {NULL,1,2,2,3}, V from {NULL,a,b}.
    static std::vector<TableRow> RandomRows(std::mt19937& random) {
        static const char* const keys[] = {nullptr, "1", "2", "2", "3"};
        static const char* const texts[] = {nullptr, "a", "b"};
        std::vector<TableRow> rows(random() % 9);
        for (TableRow& row : rows) row = {keys[random() % 5], texts[random() % 3]};
        return rows;
    }
    void MakeTables(std::mt19937& random) {
        for (const char* name : {"L", "R"}) {
            MakeTable(name, RandomRows(random));
        }
    }
    std::unique_ptr<TZEMAO> Input(const char* table, const std::vector<std::string>& names) {
        auto scan = Scan(table);
        SelectFields(*scan, names);
        return scan;
    }
};

TEST_F(UnionTest, EveryFormAgreesWithSqliteOnRandomTables) {
    const Form forms[] = {
        {"UNION ALL", TZEMAOUnion::ukUnion, false,
         [](auto& s, auto& t) {
             return "SELECT " + s + " FROM L UNION ALL SELECT " + t + " FROM R";
         }},
        {"UNION", TZEMAOUnion::ukUnion, true,
         [](auto& s, auto& t) { return "SELECT " + s + " FROM L UNION SELECT " + t + " FROM R"; }},
        {"INTERSECT", TZEMAOUnion::ukIntersect, true,
         [](auto& s, auto& t) {
             return "SELECT " + s + " FROM L INTERSECT SELECT " + t + " FROM R";
         }},
        {"EXCEPT", TZEMAOUnion::ukExcept, true,
         [](auto& s, auto& t) { return "SELECT " + s + " FROM L EXCEPT SELECT " + t + " FROM R"; }},
        {"INTERSECT ALL", TZEMAOUnion::ukIntersect, false,
         [](auto& s, auto&) { return Exists(true, s); }},
        {"EXCEPT ALL", TZEMAOUnion::ukExcept, false,
         [](auto& s, auto&) { return Exists(false, s); }},
    };
    const struct {
        const char* shows;
        std::vector<std::string> left, right;
    } lists[] = {
        {"one column", {"K"}, {"K"}},
        {"two columns", {"K", "V"}, {"K", "V"}},
        {"the right side's surplus column is dropped", {"K"}, {"K", "V"}},
    };
    std::mt19937 random(kSeed);
    for (int round = 0; round < 12; ++round) {
        MakeTables(random);
        for (const Form& form : forms) {
            for (const auto& list : lists) {
                const std::string s = list.left.size() == 1 ? "K" : "K, V";
                TZEMAOUnion op(Input("L", list.left), Input("R", list.right), form.kind, nullptr,
                               nullptr, false, form.distinct, nullptr);
                op.Prepare(true, nullptr, nullptr);
                EXPECT_EQ(Rows(op), SqliteRows(form.oracle(s, s)))
                    << form.name << ", " << list.shows << ", round " << round << ", seed " << kSeed;
            }
        }
        for (const char* name : {"L", "R"}) {
            Sql(std::string("DROP TABLE ") + name);
            TZEMTable table;
            file.Attach(table, name);
            table.DeleteTable();
        }
    }
}

// Pairing by name, by a CORRESPONDING BY list, and by position under aliases (the inputs
// are then sorted on their own field names), each as a UNION without duplicates.
TEST_F(UnionTest, PairingByNameListAndAlias) {
    std::mt19937 random(kSeed + 1);
    MakeTables(random);
    TZEMFields byV;
    byV.Add(TZEMSelectListItem{"", false, "v", false, nullptr, ""});
    const struct {
        const char* shows;
        std::vector<std::string> left, right;
        bool corresponding;
        const TZEMFields* fields;
        const char* oracle;
    } cases[] = {
        {"by name: the right side's order does not matter",
         {"K", "V"},
         {"V", "K"},
         true,
         nullptr,
         "SELECT K, V FROM L UNION SELECT K, V FROM R"},
        {"by name: only the common name pairs",
         {"K AS X", "V"},
         {"K", "V"},
         true,
         nullptr,
         "SELECT V FROM L UNION SELECT V FROM R"},
        {"a BY list picks its names, ignoring case",
         {"K", "V"},
         {"K", "V"},
         false,
         &byV,
         "SELECT V FROM L UNION SELECT V FROM R"},
        {"by position under aliases",
         {"V AS X", "K AS Y"},
         {"V", "K AS Z"},
         false,
         nullptr,
         "SELECT V, K FROM L UNION SELECT V, K FROM R"},
    };
    for (const auto& c : cases) {
        TZEMAOUnion op(Input("L", c.left), Input("R", c.right), TZEMAOUnion::ukUnion, nullptr,
                       nullptr, c.corresponding, true, c.fields);
        op.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(Rows(op), SqliteRows(c.oracle)) << c.shows << ", seed " << kSeed + 1;
    }
}

// Inputs that are operators of their own: a union of a union, and a row limit, each
// materialised while the outer union is made.
TEST_F(UnionTest, InputsThatMaterialise) {
    MakeTable("L", {{"1", "a"}, {"2", nullptr}, {"2", nullptr}, {nullptr, "b"}});
    MakeTable("R", {{"2", nullptr}, {"3", "c"}, {nullptr, "b"}});
    auto inner = std::make_unique<TZEMAOUnion>(Input("L", {"K", "V"}), Input("R", {"K", "V"}),
                                               TZEMAOUnion::ukUnion, nullptr, nullptr, false, false,
                                               nullptr);
    TZEMAOUnion except(std::move(inner), Input("R", {"K", "V"}), TZEMAOUnion::ukExcept, nullptr,
                       nullptr, false, true, nullptr);
    except.Prepare(true, nullptr, nullptr);
    EXPECT_EQ(Rows(except), (std::vector<std::string>{"1|a"}));

    auto top = std::make_unique<TZEMAOSQLTopRowCount>(Input("L", {"K"}));
    top->SetTopRowCount(2, 2);
    TZEMAOUnion intersect(std::move(top), Input("R", {"K"}), TZEMAOUnion::ukIntersect, nullptr,
                          nullptr, false, true, nullptr);
    intersect.Prepare(true, nullptr, nullptr);
    // The window holds 2 twice; without ALL it comes once.
    EXPECT_EQ(Rows(intersect), (std::vector<std::string>{"2"}));
}

// As the root of a statement: "*" shows every paired column, ORDER BY by number names
// them, and the result reads in the order asked for.
TEST_F(UnionTest, ARootShowsItsColumnsAndOrdersThem) {
    std::mt19937 random(kSeed + 2);
    MakeTables(random);
    for (const bool distinct : {false, true}) {
        TZEMAOUnion op(Input("L", {"K", "V"}), Input("R", {"K", "V"}), TZEMAOUnion::ukUnion,
                       nullptr, nullptr, false, distinct, nullptr);
        std::vector<TZEMSelectListItem> all;
        op.ResolveSelectList(all, -1, false);
        ASSERT_EQ(op.GetOrderByColumnName(1), "V");
        op.SetOrderBy("V;K", "V", "");
        op.Prepare(true, nullptr, nullptr);
        EXPECT_EQ(
            testing::ResultRows(*op.ResultTable),
            SqliteRowsInOrder(std::string("SELECT K, V FROM L UNION") + (distinct ? "" : " ALL") +
                              " SELECT K, V FROM R ORDER BY V DESC, K"))
            << (distinct ? "UNION" : "UNION ALL") << ", seed " << kSeed + 2;
    }
}

// A BLOB pair has no order and is left out; without another pair nothing remains (10339).
TEST_F(UnionTest, BlobPairsAreLeftOut) {
    OperatorTables::MakeTable("L", {{"K"}, {"B", true, ftBlob}}, {{"1", "bytes"}});
    OperatorTables::MakeTable("R", {{"K"}, {"B", true, ftBlob}}, {{"2", "bytes"}});
    TZEMAOUnion all(Input("L", {"K", "B"}), Input("R", {"K", "B"}), TZEMAOUnion::ukUnion, nullptr,
                    nullptr, false, false, nullptr);
    all.Prepare(true, nullptr, nullptr);
    EXPECT_EQ(Rows(all), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(RaisedEngineError([&] {
                  TZEMAOUnion only(Input("L", {"B"}), Input("R", {"B"}), TZEMAOUnion::ukUnion,
                                   nullptr, nullptr, false, false, nullptr);
              }).NativeError(),
              10339);
}

TEST_F(UnionTest, ErrorCodes) {
    for (const char* name : {"L", "R"}) {
        OperatorTables::MakeTable(
            name, {{"K"}, {"V", true}, {"D", false, ftDate}, {"B", false, ftBoolean}},
            {{"1", name, nullptr, nullptr}});
    }
    // A date and a logical value have no common type to compare in.
    for (const char* name : {"L", "R"}) {
        TZEMTable table;
        file.Attach(table, name);
        table.Open();
        table.Edit();
        table.FieldByName("D").SetAsDateTime(40000);
        table.FieldByName("B").SetAsBoolean(true);
        table.Post();
    }
    TZEMFields empty;
    TZEMFields missing;
    missing.Add(TZEMSelectListItem{"", false, "NOPE", false, nullptr, ""});
    const struct {
        const char* shows;
        std::int32_t code;
        std::uint8_t kind;
        std::vector<std::string> left, right;
        bool corresponding;
        const TZEMFields* fields;
    } cases[] = {
        {"a kind beyond EXCEPT", 10336, 3, {"K"}, {"K"}, false, nullptr},
        {"an empty BY list", 10337, TZEMAOUnion::ukUnion, {"K"}, {"K"}, true, &empty},
        {"a BY list naming no common column",
         10339,
         TZEMAOUnion::ukUnion,
         {"K"},
         {"K"},
         true,
         &missing},
        {"no common name", 10339, TZEMAOUnion::ukExcept, {"K"}, {"V"}, true, nullptr},
        {"a date against a logical", 10335, TZEMAOUnion::ukIntersect, {"D"}, {"B"}, false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedEngineError([&] {
                      TZEMAOUnion op(Input("L", c.left), Input("R", c.right), c.kind, nullptr,
                                     nullptr, c.corresponding, true, c.fields);
                      op.Prepare(true, nullptr, nullptr);
                  }).NativeError(),
                  c.code)
            << c.shows;
    }
}

// Restores the bounds of the tree read lock.
struct ShortTreeLockWaits {
    ShortTreeLockWaits(std::int32_t tries, std::int32_t delayMs) {
        TZEMTreeReadLock::Tries = tries;
        TZEMTreeReadLock::DelayMs = delayMs;
    }
    ~ShortTreeLockWaits() {
        TZEMTreeReadLock::Tries = 900;
        TZEMTreeReadLock::DelayMs = 100;
    }
};

// Another process holds the write lock of the table: the union's materialised inputs wait
// for it under the read lock's tries, go on once it is given back, and fail with 20225
// when it outlasts them.
TEST(UnionLocks, AnotherProcessWriteLockDelaysTheInputs) {
    EngineStartup();
    RegisterSqlExpressionParser();
    testing::TableFile file(true);
    file.CreateOneTwoThree("T", "K");
    auto input = [&] {
        auto table = std::make_unique<TZEMTable>();
        file.Attach(*table, "T");
        auto scan = std::make_unique<TZEMAOTable>("T", std::move(table), &file.database, "");
        SelectFields(*scan, {"K"});
        return std::make_unique<TZEMAOSQLTopRowCount>(std::move(scan));
    };
    for (const bool outlasts : {false, true}) {
        SCOPED_TRACE(outlasts ? "outlasted" : "given back");
        // Opened before the other process locks: opening reads the table too.
        auto left = input();
        auto right = input();
        test::HoldingChild other(testing::TableLock(file.storage, "T", 4));
        ASSERT_TRUE(other.Holding());
        if (outlasts) {
            // Held until the inputs have failed.
            ShortTreeLockWaits waits(3, 20);
            EXPECT_EQ(RaisedEngineError([&] {
                          TZEMAOUnion op(std::move(left), std::move(right), TZEMAOUnion::ukUnion,
                                         nullptr, nullptr, false, false, nullptr);
                      }).NativeError(),
                      20225);
            EXPECT_EQ(other.Release(), 0);
        } else {
            // Given back once the inputs wait, well inside their tries.
            ShortTreeLockWaits waits(6000, 20);
            std::unique_ptr<TZEMAOUnion> op;
            EXPECT_TRUE(test::RunUntilItWaits(
                [&] {
                    op = std::make_unique<TZEMAOUnion>(std::move(left), std::move(right),
                                                       TZEMAOUnion::ukUnion, nullptr, nullptr,
                                                       false, false, nullptr);
                },
                [&] { EXPECT_EQ(other.Release(), 0); }))
                << "the inputs never met the lock";
            ASSERT_NE(op, nullptr);
            op->Prepare(true, nullptr, nullptr);
            EXPECT_EQ(op->RecordCount(), 6);
        }
    }
}

}  // namespace
}  // namespace orlo::engine

// An INSERT or an UPDATE run again through one query component keeps its table component,
// closed with its fields, for the next run, and an INSERT whose values are each a parameter
// alone writes them from its kept parse without a copy, through a runner the query keeps
// from run to run. Against a component made afresh for every
// run: each run's affected rows or error (message and native code), the table's rows after it and
// the file's bytes at the end are alike while the key clashes, another process holds the table's
// write lock, and another process drops the table and makes it again with a NOT NULL column that a
// run then leaves empty. The two processes are ordered by messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set.h"
#include "engine/components/table.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_insert.h"
#include "engine/sql/statements/sql_update.h"
#include "tests/engine/sql/kept_parse_steps.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"

namespace orlo::engine {
namespace {

using testing::Outcome;

constexpr const char* kInsert = "insert into C (K, V, N) values (:K, :V, :N)";
// Moves the key of the rows of a value.
constexpr const char* kUpdate = "update C set K = :K, N = :N where V = :V";

// A run of a statement, or "LOCKED" as the key (the run while another process holds C's
// write lock) and "REMADE" (another process drops C and makes it again, N now NOT NULL).
struct StatementRun {
    const char* sql;
    const char* k;
    const char* v;
    const char* n;
};

const StatementRun kInserts[] = {
    {kInsert, "'a'", "'one'", "1"},        {kInsert, "'b'", "'two'", "2"},
    {kInsert, "'a'", "'clash'", "3"},      {kInsert, "'c'", "NULL", "4"},
    {kInsert, "LOCKED", "'d'", "5"},       {kInsert, "'d'", "'free'", "5"},
    {nullptr, "REMADE", nullptr, nullptr}, {kInsert, "'e'", "'empty N'", "NULL"},
    {kInsert, "'e'", "'new'", "6"},        {kInsert, "'f'", "NULL", "7"},
    {kInsert, "'a'", "'again'", "8"},
};

// Updates between the inserts that give them rows: a key moved, moved onto another row's,
// no row found, the lock, the table made anew (empty, then with a row whose N an update
// leaves empty).
const StatementRun kUpdates[] = {
    {kInsert, "'a'", "'one'", "1"},    {kInsert, "'b'", "'two'", "2"},
    {kUpdate, "'c'", "'two'", "20"},   {kUpdate, "'a'", "'two'", "21"},
    {kUpdate, "'x'", "'none'", "22"},  {kUpdate, "LOCKED", "'one'", "23"},
    {kUpdate, "'d'", "'one'", "23"},   {nullptr, "REMADE", nullptr, nullptr},
    {kUpdate, "'e'", "'one'", "24"},   {kInsert, "'e'", "'one'", "5"},
    {kUpdate, "'f'", "'one'", "NULL"}, {kUpdate, "'f'", "'one'", "25"},
    {kUpdate, "'a'", "'one'", "26"},
};

const std::vector<std::string> kRemade = {
    "drop table C", "create table C (K varchar(10), V varchar(20), N integer not null)",
    "create unique index CK on C (K)"};

class KeptStatementTable : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }

    // The runs, each statement through a query of its own kept from run to run, with the
    // table components that keptSwitch governs kept or made afresh; the query of keptBy
    // (where given) holds its component after its last run exactly when kept.
    template <std::size_t kCount>
    static Outcome RunAll(const StatementRun (&runs)[kCount], bool& keptSwitch, bool kept,
                          const char* keptBy) {
        const test::ScopedSwitch allowed(keptSwitch, kept);
        const test::ShortLockWaits waits;
        testing::TableFile file(true);
        testing::RunOn("db", testing::kCreate);
        testing::RunOn("db", testing::kIndex);
        // The other process is made before this one opens the file again.
        file.database.Close();
        const auto remaker = testing::ForkedChanger(file.storage.file, kRemade);
        file.database.Open();
        Outcome outcome;
        {
            std::map<std::string, TZEMQuery> queries;
            for (const StatementRun& run : runs) {
                const std::string k = run.k;
                SCOPED_TRACE(k);
                if (k == "REMADE") {
                    EXPECT_TRUE(testing::ChangesRan(*remaker));
                    outcome.tables.push_back(testing::RowsOfC());
                    continue;
                }
                std::unique_ptr<test::HoldingChild> holder;
                if (k == "LOCKED") {
                    holder = std::make_unique<test::HoldingChild>(
                        testing::TableLock(file.storage, "C", 4));
                    EXPECT_TRUE(holder->Holding());
                }
                TZEMQuery& query = queries[run.sql];
                if (query.GetSQL().empty()) {
                    query.SetDatabaseName("db");
                    query.SetSQL(run.sql);
                }
                query.ParamByName("K").SetValue(testing::ValueOf({"K", run.k}));
                query.ParamByName("V").SetValue(testing::ValueOf({"V", run.v}));
                query.ParamByName("N").SetValue(testing::ValueOf({"N", run.n}));
                try {
                    query.ExecSQL();
                    outcome.steps.push_back(std::to_string(query.RowsAffected()));
                } catch (const std::exception& e) {
                    outcome.steps.push_back(e.what());
                }
                // Held until the run has failed.
                if (holder != nullptr) {
                    EXPECT_EQ(holder->Release(), 0);
                }
                outcome.tables.push_back(testing::RowsOfC());
            }
            if (keptBy != nullptr) {
                EXPECT_EQ(queries[keptBy].TakeStatementTable("C") != nullptr, kept);
            }
        }
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }

    // Each step's outcome, failed exactly at the listed steps.
    static void ExpectFailures(const Outcome& outcome, const std::vector<std::string>& expected) {
        ASSERT_EQ(outcome.steps.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == "fails") {
                EXPECT_TRUE(testing::Failed(outcome.steps[i])) << i << ": " << outcome.steps[i];
            } else {
                EXPECT_EQ(outcome.steps[i], expected[i]) << i;
            }
        }
    }
};

TEST_F(KeptStatementTable, InsertsOnAKeptComponentGiveWhatFreshComponentsGive) {
    // The component kept closed, the rows written from the kept parse without a copy, the
    // query's runner kept from run to run and its list's parameter items (the component
    // kept either way).
    const struct {
        bool* path;
        const char* keptBy;
    } paths[] = {{&TZEMDataSet::FieldsKeptClosedAllowed, kInsert},
                 {&TZEMSQLInsert::KeptParameterRowsReadAllowed, nullptr},
                 {&TZEMQuery::RunnerKeptAllowed, nullptr},
                 {&TZEMSQLParams::SpareItemsAllowed, nullptr}};
    for (const auto& [path, keptBy] : paths) {
        const Outcome kept = RunAll(kInserts, *path, true, keptBy);
        testing::ExpectSameOutcomes(kept, RunAll(kInserts, *path, false, keptBy));
        // The clash, the lock and the empty NOT NULL column fail; the runs after each succeed
        // (the last one's key is free again in the table made anew).
        ExpectFailures(kept, {"1", "1", "fails", "1", "fails", "1", "fails", "1", "1", "1"});
    }
}

TEST_F(KeptStatementTable, UpdatesOnAKeptComponentGiveWhatFreshComponentsGive) {
    for (bool* path :
         {&TZEMSQLUpdate::TableKeptClosedAllowed, &TZEMDataSet::FieldsKeptClosedAllowed}) {
        const Outcome kept = RunAll(kUpdates, *path, true, kUpdate);
        testing::ExpectSameOutcomes(kept, RunAll(kUpdates, *path, false, kUpdate));
        ExpectFailures(kept,
                       {"1", "1", "1", "fails", "0", "fails", "1", "0", "1", "fails", "1", "1"});
    }
}

}  // namespace
}  // namespace orlo::engine

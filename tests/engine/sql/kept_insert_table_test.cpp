// An INSERT run again through one query component keeps its table component, closed with
// its fields, for the next run. Against a component made afresh for every run: each run's
// affected rows or error (message and native code), the table's rows after it and the
// file's bytes at the end are alike while the key clashes, another process holds the
// table's write lock, and another process drops the table and makes it again with a NOT
// NULL column that a run then leaves empty. The two processes are ordered by messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/data_set.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/sql/kept_parse_steps.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/short_lock_waits.h"

namespace orlo::engine {
namespace {

using testing::Outcome;

constexpr const char* kInsert = "insert into C (K, V, N) values (:K, :V, :N)";

// A run of kInsert, or "LOCKED" (the run while another process holds C's write lock) and
// "REMADE" (another process drops C and makes it again, N now NOT NULL).
struct InsertRun {
    const char* k;
    const char* v;
    const char* n;
};

const InsertRun kRuns[] = {
    {"'a'", "'one'", "1"},        {"'b'", "'two'", "2"},        {"'a'", "'clash'", "3"},
    {"'c'", "NULL", "4"},         {"LOCKED", "'d'", "5"},       {"'d'", "'free'", "5"},
    {"REMADE", nullptr, nullptr}, {"'e'", "'empty N'", "NULL"}, {"'e'", "'new'", "6"},
    {"'f'", "NULL", "7"},         {"'a'", "'again'", "8"},
};

const std::vector<std::string> kRemade = {
    "drop table C", "create table C (K varchar(10), V varchar(20), N integer not null)",
    "create unique index CK on C (K)"};

class KeptInsertTable : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }

    // The runs through one kept query, with the table component kept or made afresh.
    static Outcome RunAll(bool kept) {
        const test::ScopedSwitch allowed(TZEMDataSet::FieldsKeptClosedAllowed, kept);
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
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(kInsert);
            for (const InsertRun& run : kRuns) {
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
            // The component of the last run waits for the next one exactly when kept.
            EXPECT_EQ(query.TakeStatementTable("C") != nullptr, kept);
        }
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }
};

TEST_F(KeptInsertTable, RunsOnAKeptComponentGiveWhatFreshComponentsGive) {
    const Outcome kept = RunAll(true);
    testing::ExpectSameOutcomes(kept, RunAll(false));
    // The clash, the lock and the empty NOT NULL column fail; the runs after each succeed
    // (the last one's key is free again in the table made anew).
    const std::vector<std::size_t> failing = {2, 4, 6};
    for (std::size_t i = 0; i < kept.steps.size(); ++i) {
        const bool listed = std::find(failing.begin(), failing.end(), i) != failing.end();
        EXPECT_EQ(testing::Failed(kept.steps[i]), listed) << i << ": " << kept.steps[i];
    }
}

}  // namespace
}  // namespace orlo::engine

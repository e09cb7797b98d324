// A script of data-changing statements run over one file, for tests that run it two ways
// (a fast path and the old one) and against SQLite: each statement's affected rows or error,
// with "BEGIN", "COMMIT" and "ROLLBACK" steering the file's transaction and SQLite's alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/sql/statements/sql_write_lock.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

// One statement's outcome: its affected rows, or the error it failed with (its message
// holds its code).
struct Outcome {
    std::int64_t rows = 0;
    std::string error;
};

struct ScriptRun {
    std::vector<Outcome> outcomes;
    std::vector<std::vector<std::string>> tables;  // the table after each statement
    std::string bytes;
};

// The file of a script, shared or opened exclusively as the console opens it, and the
// query its statements run through. The pause between a clashing UPDATE's attempts outside
// a transaction is short while it lives: each attempt searches its rows afresh.
class ScriptFile {
  public:
    explicit ScriptFile(bool multiUser) : table(multiUser) {
        TZEMSQLWriteWaits::UpdateDelayMs = 1;
        if (!multiUser) table.ReopenExclusively();
        query.SetDatabaseName("db");
    }
    ~ScriptFile() { TZEMSQLWriteWaits::UpdateDelayMs = delayMs_; }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    std::int64_t Exec(const std::string& text) {
        query.SetSQL(text);
        query.ExecSQL();
        return query.RowsAffected();
    }

    const std::int32_t delayMs_ = TZEMSQLWriteWaits::UpdateDelayMs;
    TableFile table;
    TZEMQuery query;
};

// A table's rows in the order of an index ("" for the order the table keeps).
inline std::vector<std::string> RowsByIndex(ScriptFile& file, const std::string& name,
                                            const std::string& index) {
    TZEMTable table;
    file.table.Attach(table, name);
    table.SetIndexName(index);
    table.Open();
    return ResultRows(table);
}

inline bool IsTransactionStep(const std::string& text) {
    return text == "BEGIN" || text == "ROLLBACK" || text == "COMMIT";
}

// Runs one step of the script on the file, recording a statement's
// outcome in the run.
inline void RunStep(ScriptFile& file, const std::string& text, ScriptRun& run) {
    TZEMDatabase& database = file.table.database;
    if (text == "BEGIN") {
        database.StartTransaction();
    } else if (text == "ROLLBACK") {
        database.Rollback();
    } else if (text == "COMMIT") {
        database.Commit(false);
    } else {
        Outcome outcome;
        try {
            outcome.rows = file.Exec(text);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        run.outcomes.push_back(outcome);
    }
}

// The same step in SQLite: a statement that succeeded changes as many rows there; one that
// failed fails there too (outside a transaction it takes none of its rows; inside one the
// rows it posted before the clash stay until the rollback that follows).
inline void RunStepInSqlite(test::SqliteOracle& oracle, const std::string& text,
                            const ScriptRun& run) {
    if (IsTransactionStep(text)) {
        oracle.Execute(text);
    } else if (run.outcomes.back().error.empty()) {
        oracle.Execute(text);
        EXPECT_EQ(run.outcomes.back().rows, oracle.Integers("SELECT changes()").at(0));
    } else {
        EXPECT_ANY_THROW(oracle.Execute(text));
    }
}

// The two ways' outcomes and tables agree, and their files end with the same bytes.
inline void ExpectSameRuns(const ScriptRun& fast, const ScriptRun& old) {
    ASSERT_EQ(fast.outcomes.size(), old.outcomes.size());
    for (std::size_t i = 0; i < fast.outcomes.size(); ++i) {
        EXPECT_EQ(fast.outcomes[i].rows, old.outcomes[i].rows) << i;
        EXPECT_EQ(fast.outcomes[i].error, old.outcomes[i].error) << i;
    }
    EXPECT_TRUE(fast.tables == old.tables);
    EXPECT_TRUE(fast.bytes == old.bytes);
}

}  // namespace orlo::engine::testing

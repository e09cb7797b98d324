// A random script over a table run with a fast path's switch on and again with it off: both
// runs must leave the same answers, rows and file bytes. A script is a class made from its
// seed whose Run() hands back a ScriptOutcome; its transactions run on SQLite alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

// What a script leaves: each step's answer, the rows and the file's bytes.
struct ScriptOutcome {
    std::vector<std::string> steps, rows;
    std::string bytes;
};

// The outcome of the seed's script with the switch off.
template <typename Script>
ScriptOutcome RunWithSwitchOff(bool& allowed, std::uint32_t seed) {
    Script script(seed);
    const test::ScopedSwitch off(allowed, false);
    return script.Run();
}

// A script's transaction step on the engine's database and on SQLite alike: starts one when
// none is open, else ends it, committed or rolled back (then `refresh` refreshes the
// tables). Its answer is what it did.
template <typename Refresh>
std::string StartOrEndTransaction(TZEMDatabase& database, test::SqliteOracle& sqlite,
                                  bool& inTransaction, bool commit, Refresh refresh) {
    if (!inTransaction) {
        database.StartTransaction();
        sqlite.Execute("BEGIN");
        inTransaction = true;
        return "begin";
    }
    if (commit) {
        database.Commit(false);
    } else {
        database.Rollback();
        refresh();
    }
    sqlite.Execute(commit ? "COMMIT" : "ROLLBACK");
    inTransaction = false;
    return commit ? "commit" : "rollback";
}

inline void ExpectSameOutcomes(const ScriptOutcome& switchedOn, const ScriptOutcome& switchedOff) {
    EXPECT_EQ(switchedOn.steps, switchedOff.steps);
    EXPECT_EQ(switchedOn.rows, switchedOff.rows);
    EXPECT_TRUE(switchedOn.bytes == switchedOff.bytes) << "the files differ";
}

// The seed's script with the switch on against the same script with it off, and its rows
// against SQLite's; the outcome with the switch on.
template <typename Script>
ScriptOutcome ExpectSwitchedScriptAlike(bool& allowed, std::uint32_t seed) {
    Script script(seed);
    ScriptOutcome outcome = script.Run();
    ExpectSameOutcomes(outcome, RunWithSwitchOff<Script>(allowed, seed));
    EXPECT_EQ(outcome.rows, script.SqliteRows());
    return outcome;
}

}  // namespace orlo::engine::testing

// An INSERT ... VALUES run again through a query component with new parameters takes the
// parse kept beside its text only where parsing afresh would build the same statement: the
// rows, the affected counts, the errors (code and message) and the file's bytes are those of
// parsing every run afresh, and the rows those SQLite's statements leave. The runs change
// parameter types, NULLs, a parameter naming the table, the table's columns between runs
// (in this process and in another one sharing the file) and transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/sql_registration.h"
#include "engine/sql/statements/sql_insert.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr const char* kCreate = "create table C (K varchar(10), V varchar(20), N integer, F float)";
constexpr const char* kIndex = "create unique index CK on C (K)";

// A parameter and its value written as SQL: NULL, '...' (text), a number with "." (a
// float) or without (an integer), or a bare name (text that SQLite's statement takes as a
// table name in its place).
struct Param {
    const char* name;
    const char* sql;
};

// One step: an INSERT run with its parameters, or any other statement run once ("BEGIN",
// "COMMIT" and "ROLLBACK" steer the transaction through the database component, "OTHER"
// runs kOtherChanges in another process sharing the file, or here on an exclusive one).
struct Step {
    const char* sql;
    std::vector<Param> params;
};

constexpr const char* kAll = "insert into C (K, V, N, F) values (:K, :V, :N, :F)";
constexpr const char* kLiterals = "insert into C (K, V, N, F) values (:K, 'it''s', 3, NULL)";
constexpr const char* kFloatLiteral = "insert into C (K, N, F) values (:K, :N, 2.25)";
constexpr const char* kNoColumns = "insert into C values (:K, :V, 5)";
constexpr const char* kRows =
    "insert into C (K, V, N) values (:K, 'one', 1), (:K2, 'two', :N), (:K3, NULL, :N)";
constexpr const char* kTwoStatements =
    "insert into C (K) values (:K); insert into C (K, N) values (:K2, 9)";
constexpr const char* kNamedTable = "insert into :TAB (K, N) values (:K, :N)";
constexpr const char* kExpression = "insert into C (K, N) values (:K, :N + 1)";
constexpr const char* kParenthesised = "insert into C (K, N) values (:K, (:N))";

// A run of kAll.
Step All(const char* k, const char* v, const char* n, const char* f) {
    return {kAll, {{"K", k}, {"V", v}, {"N", n}, {"F", f}}};
}

// Runs SQLite's statements give the same rows for.
const Step kLikeSqlite[] = {
    All("'a'", "'one'", "1", "1.5"),
    All("'b'", "'two'", "2", "2.5"),
    All("'c'", "NULL", "3", "3.5"),
    All("'d'", "44", "'4'", "4"),
    All("'e'", "'five'", "5", "NULL"),
    All("'a'", "'clash'", "6", "6.5"),
    All("'f'", "'six'", "6", "6.5"),
    {kLiterals, {{"K", "'g'"}}},
    {kLiterals, {{"K", "7"}}},
    {kLiterals, {{"K", "'g'"}}},
    {kFloatLiteral, {{"K", "'h'"}, {"N", "8"}}},
    {kFloatLiteral, {{"K", "'i'"}, {"N", "9"}}},
    {kRows, {{"K", "'l'"}, {"N", "12"}, {"K2", "'m'"}, {"K3", "'m2'"}}},
    {kRows, {{"K", "'n'"}, {"N", "NULL"}, {"K2", "'p'"}, {"K3", "'p2'"}}},
    {kTwoStatements, {{"K", "'q'"}, {"K2", "'r'"}}},
    {kTwoStatements, {{"K", "'s'"}, {"K2", "'t'"}}},
    {kExpression, {{"K", "'x'"}, {"N", "17"}}},
    {kExpression, {{"K", "'y'"}, {"N", "18"}}},
    {kParenthesised, {{"K", "'y1'"}, {"N", "19"}}},
    {kParenthesised, {{"K", "'y2'"}, {"N", "20"}}},
    {"BEGIN", {}},
    All("'r1'", "'gone'", "1", "1.5"),
    {"ROLLBACK", {}},
    {"BEGIN", {}},
    All("'r2'", "'kept'", "2", "2.5"),
    All("'r3'", "'kept'", "3", "3.5"),
    {"COMMIT", {}},
};

// The statements of the other process: they change C's columns under the kept texts.
const std::vector<std::string> kOtherChanges = {"alter table C drop (V)",
                                                "insert into C (K, N) values ('other', 1)"};

// Runs whose outcome is the engine's own: a table named by a parameter, rows shorter than
// the table, a row failing after others, the table's columns changed between runs (here and
// by another process), the table dropped and made again with other columns.
const Step kEngineOwn[] = {
    All("'a'", "'one'", "1", "1.5"),
    All("'b'", "'two'", "2.75", "'2.5'"),
    {kNamedTable, {{"TAB", "C"}, {"K", "'u'"}, {"N", "14"}}},
    {kNamedTable, {{"TAB", "D"}, {"K", "'v'"}, {"N", "15"}}},
    {kNamedTable, {{"TAB", "C"}, {"K", "'w'"}, {"N", "16"}}},
    {kNoColumns, {{"K", "'j'"}, {"V", "'ten'"}}},
    {kNoColumns, {{"K", "'k'"}, {"V", "'eleven'"}}},
    {kRows, {{"K", "'l'"}, {"N", "12"}, {"K2", "'m'"}, {"K3", "'m2'"}}},
    {kRows, {{"K", "'n'"}, {"N", "13"}, {"K2", "'o'"}, {"K3", "'n'"}}},
    {"OTHER", {}},
    All("'c'", "'gone'", "3", "3.5"),
    {kNoColumns, {{"K", "'d'"}, {"V", "4"}}},
    {"alter table C add (V varchar(3))", {}},
    All("'e'", "'back'", "5", "5.25"),
    {"drop table C", {}},
    All("'f'", "'no table'", "6", "6.25"),
    {"create table C (F float, N integer, V varchar(5), K varchar(10))", {}},
    All("'g'", "'after'", "7", "7.25"),
    {kNoColumns, {{"K", "'8.5'"}, {"V", "'8'"}}},
    {kNoColumns, {{"K", "'h'"}, {"V", "'9'"}}},
};

TVariantValue ValueOf(const Param& param) {
    TVariantValue value;
    const std::string sql = param.sql;
    if (sql == "NULL") {
        value.VType = varNull;
    } else if (sql[0] == '\'') {
        value.VType = varString;
        for (std::size_t i = 1; i + 1 < sql.size(); ++i) {
            value.Ansi += sql[i];
            if (sql[i] == '\'') ++i;
        }
    } else if (std::isalpha(static_cast<unsigned char>(sql[0]))) {
        value.VType = varString;
        value.Ansi = sql;
    } else if (sql.find('.') != std::string::npos) {
        value.VType = varDouble;
        value.Real = std::stod(sql);
    } else {
        value.VType = varInteger;
        value.Integer = std::stoll(sql);
    }
    return value;
}

// The step's text with each parameter replaced by its SQL, longer names first.
std::string SqliteText(std::string text, const Step& step) {
    std::vector<const Param*> params;
    for (const Param& p : step.params) params.push_back(&p);
    std::sort(params.begin(), params.end(), [](const Param* a, const Param* b) {
        return std::string(a->name).size() > std::string(b->name).size();
    });
    for (const Param* param : params) {
        const std::string mark = std::string(":") + param->name;
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.replace(at, mark.size(), param->sql);
        }
    }
    return text;
}

struct Outcome {
    std::vector<std::string> steps;  // each step's affected rows or error
    std::vector<std::vector<std::string>> tables;
    std::string bytes;
};

// C's rows in key order, "no C" when it does not exist.
std::vector<std::string> RowsOfC() {
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL("select * from C order by K");
    try {
        query.Open();
    } catch (const std::exception&) {
        return {"no C"};
    }
    return testing::DataSetRows(query);
}

bool Failed(const std::string& outcome) {
    return outcome.find_first_not_of("0123456789") != std::string::npos;
}

class StepRunner {
  public:
    StepRunner(bool shared, test::SqliteOracle* oracle) : file_(shared), oracle_(oracle) {
        if (!shared) file_.ReopenExclusively();
        for (const char* sql : {kCreate, kIndex, "create table D (K varchar(10), N integer)"}) {
            testing::RunOn("db", sql);
            if (oracle_ != nullptr) oracle_->Execute(sql);
        }
        if (!shared) return;
        // The other process is made before this one opens the file again.
        file_.database.Close();
        other_ = testing::ForkedChanger(file_.storage.file, kOtherChanges);
        file_.database.Open();
    }

    void Run(const Step& step) {
        SCOPED_TRACE(SqliteText(step.sql, step));
        const std::string sql = step.sql;
        if (sql == "BEGIN") {
            file_.database.StartTransaction();
        } else if (sql == "COMMIT") {
            file_.database.Commit(false);
        } else if (sql == "ROLLBACK") {
            file_.database.Rollback();
        } else if (sql == "OTHER" && other_ != nullptr) {
            ASSERT_TRUE(testing::ChangesRan(*other_));
        } else if (sql == "OTHER") {
            for (const std::string& change : kOtherChanges) testing::RunOn("db", change);
        } else {
            Execute(step);
        }
        outcome_.tables.push_back(RowsOfC());
        if (oracle_ == nullptr) return;
        if (!step.params.empty() && Failed(outcome_.steps.back())) {
            EXPECT_ANY_THROW(oracle_->Execute(SqliteText(sql, step)));
        } else {
            oracle_->Execute(SqliteText(sql, step));
        }
        EXPECT_EQ(outcome_.tables.back(),
                  testing::WholeRealsTrimmed(oracle_->Rows("SELECT * FROM C ORDER BY K")));
    }

    // The outcome, with the file's bytes once it is closed.
    Outcome Finish() {
        queries_.clear();
        file_.database.Close();
        outcome_.bytes = test::DatabaseBytesWithoutWriteCounters(file_.storage.file);
        return outcome_;
    }

  private:
    // Each text runs through its own query component, kept from run to run as the console
    // keeps its write queries.
    void Execute(const Step& step) {
        TZEMQuery& query = queries_[step.sql];
        if (query.GetSQL().empty()) {
            query.SetDatabaseName("db");
            query.SetSQL(step.sql);
        }
        for (const Param& param : step.params) {
            query.ParamByName(param.name).SetValue(ValueOf(param));
        }
        try {
            query.ExecSQL();
            outcome_.steps.push_back(std::to_string(query.RowsAffected()));
        } catch (const std::exception& e) {
            outcome_.steps.push_back(e.what());
        }
    }

    testing::TableFile file_;
    test::SqliteOracle* oracle_;
    std::unique_ptr<test::ForkedChild> other_;
    std::map<std::string, TZEMQuery> queries_;
    Outcome outcome_;
};

template <std::size_t kCount>
Outcome RunSteps(const Step (&steps)[kCount], bool kept, bool shared, test::SqliteOracle* oracle) {
    const test::ScopedSwitch allowed(TZEMSQLInsert::KeptParsesAllowed, kept);
    StepRunner runner(shared, oracle);
    for (const Step& step : steps) runner.Run(step);
    return runner.Finish();
}

void ExpectSameOutcomes(const Outcome& kept, const Outcome& fresh) {
    EXPECT_EQ(kept.steps, fresh.steps);
    EXPECT_EQ(kept.tables, fresh.tables);
    EXPECT_TRUE(kept.bytes == fresh.bytes);
}

class KeptInsertParse : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }
    bool Shared() const { return GetParam(); }
};

TEST_P(KeptInsertParse, RunsAgainChangeWhatFreshParsesAndSqliteChange) {
    test::SqliteOracle oracle;
    const Outcome kept = RunSteps(kLikeSqlite, true, Shared(), &oracle);
    const Outcome fresh = RunSteps(kLikeSqlite, false, Shared(), nullptr);
    ExpectSameOutcomes(kept, fresh);
    // The clash on the unique key fails both ways.
    EXPECT_TRUE(Failed(kept.steps[5]));
}

TEST_P(KeptInsertParse, RunsAgainAfterTheTableChangedGiveWhatFreshParsesGive) {
    const Outcome kept = RunSteps(kEngineOwn, true, Shared(), nullptr);
    const Outcome fresh = RunSteps(kEngineOwn, false, Shared(), nullptr);
    ExpectSameOutcomes(kept, fresh);
    // The other process's row is seen by the runs after it.
    EXPECT_NE(std::find(kept.tables[9].begin(), kept.tables[9].end(), "other|1|-"),
              kept.tables[9].end());
}

INSTANTIATE_TEST_SUITE_P(ExclusiveAndShared, KeptInsertParse, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shared" : "Exclusive"; });

}  // namespace
}  // namespace orlo::engine

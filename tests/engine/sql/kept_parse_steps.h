// The harness of the tests that run statements again through query components kept from
// run to run, once with a path's switch on and once with it off: each step's affected
// rows or error (a query's rows), table C's rows after it (against SQLite's where an oracle
// is given) and the file's bytes at the end. Table C (K unique) and D are made first; on a shared
// file another process changes C's columns when a step says "OTHER".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/parsing/sql_params.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/operator_results.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {

inline constexpr const char* kCreate =
    "create table C (K varchar(10), V varchar(20), N integer, F float)";
inline constexpr const char* kIndex = "create unique index CK on C (K)";

// A parameter and its value written as SQL: NULL, '...' (text), a number with "." (a
// float) or without (an integer), a bare name (text that SQLite's statement takes as a
// table name in its place), or "#" and a day number (a date-time, days since 1899-12-30 with
// the time of day as fraction; the engine's own steps alone).
struct Param {
    const char* name;
    const char* sql;
};

// One step: a statement run with its parameters, or one of these run once ("BEGIN",
// "COMMIT" and "ROLLBACK" steer the transaction through the database component, "OTHER"
// runs kOtherChanges in another process sharing the file, or here on an exclusive one).
struct Step {
    const char* sql;
    std::vector<Param> params;
};

// A text parsed twice, with the first parameters and then the later ones, and whether the
// second parse takes what the first kept.
struct Rerun {
    const char* sql;
    std::vector<Param> first;
    std::vector<Param> later;
    bool taken;
};

// The statements of the other process: they change C's columns under the kept texts.
inline const std::vector<std::string> kOtherChanges = {"alter table C drop (V)",
                                                       "insert into C (K, N) values ('other', 1)"};

inline TVariantValue ValueOf(const Param& param) {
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
    } else if (sql[0] == '#') {
        value.VType = varDate;
        value.Real = std::stod(sql.substr(1));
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

// The parameters as a statement's lexer reads them.
inline void FillParams(TZEMSQLParams& list, const std::vector<Param>& params) {
    for (const Param& param : params) {
        TZEMSQLParam& item = list.Add();
        item.Name = param.name;
        item.SetAsVariant(ValueOf(param));
    }
}

// The step's text with each parameter replaced by its SQL, longer names first.
inline std::string SqliteText(std::string text, const Step& step) {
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
    std::vector<std::string> steps;  // each step's affected rows (a query's rows) or error
    std::vector<std::vector<std::string>> tables;
    std::vector<std::vector<std::string>> queried;  // the rows of each query that ran
    std::string bytes;
};

// C's rows in key order, "no C" when it does not exist.
inline std::vector<std::string> RowsOfC() {
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL("select * from C order by K");
    try {
        query.Open();
    } catch (const std::exception&) {
        return {"no C"};
    }
    return DataSetRows(query);
}

inline bool Failed(const std::string& outcome) {
    return outcome.find_first_not_of("0123456789") != std::string::npos;
}

class StepRunner {
  public:
    StepRunner(bool shared, test::SqliteOracle* oracle) : file_(shared), oracle_(oracle) {
        if (!shared) file_.ReopenExclusively();
        for (const char* sql : {kCreate, kIndex, "create table D (K varchar(10), N integer)"}) {
            RunOn("db", sql);
            if (oracle_ != nullptr) oracle_->Execute(sql);
        }
        if (!shared) return;
        // The other process is made before this one opens the file again.
        file_.database.Close();
        other_ = ForkedChanger(file_.storage.file, kOtherChanges);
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
            ASSERT_TRUE(ChangesRan(*other_));
        } else if (sql == "OTHER") {
            for (const std::string& change : kOtherChanges) RunOn("db", change);
        } else {
            Execute(step);
        }
        outcome_.tables.push_back(RowsOfC());
        if (oracle_ == nullptr) return;
        if (Selects(sql)) {
            // Its rows, or its error where SQLite's statement fails too.
            if (Failed(outcome_.steps.back())) {
                EXPECT_ANY_THROW(oracle_->Rows(SqliteText(sql, step)));
            } else {
                EXPECT_EQ(outcome_.queried.back(),
                          WholeRealsTrimmed(oracle_->Rows(SqliteText(sql, step))));
            }
        } else if (!step.params.empty() && Failed(outcome_.steps.back())) {
            EXPECT_ANY_THROW(oracle_->Execute(SqliteText(sql, step)));
        } else {
            oracle_->Execute(SqliteText(sql, step));
        }
        EXPECT_EQ(outcome_.tables.back(),
                  WholeRealsTrimmed(oracle_->Rows("SELECT * FROM C ORDER BY K")));
    }

    // The outcome, with the file's bytes once it is closed.
    Outcome Finish() {
        queries_.clear();
        file_.database.Close();
        outcome_.bytes = test::DatabaseBytesWithoutWriteCounters(file_.storage.file);
        return outcome_;
    }

  private:
    static bool Selects(const std::string& sql) {
        return sql.rfind("select", 0) == 0 || sql.rfind("SELECT", 0) == 0;
    }

    // Each text runs through its own query component, kept from run to run as the console
    // keeps its queries; a query's step is its row count, its rows kept in order beside.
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
            if (Selects(step.sql)) {
                query.Open();
                outcome_.queried.push_back(DataSetRows(query));
                query.Close();
                outcome_.steps.push_back(std::to_string(outcome_.queried.back().size()));
                return;
            }
            query.ExecSQL();
            outcome_.steps.push_back(std::to_string(query.RowsAffected()));
        } catch (const std::exception& e) {
            outcome_.steps.push_back(e.what());
        }
    }

    TableFile file_;
    test::SqliteOracle* oracle_;
    std::unique_ptr<test::ForkedChild> other_;
    std::map<std::string, TZEMQuery> queries_;
    Outcome outcome_;
};

inline void ExpectSameOutcomes(const Outcome& kept, const Outcome& fresh) {
    EXPECT_EQ(kept.steps, fresh.steps);
    EXPECT_EQ(kept.tables, fresh.tables);
    EXPECT_EQ(kept.queried, fresh.queried);
    EXPECT_TRUE(kept.bytes == fresh.bytes);
}

// A path a statement run again may take, by its test switch, and the name a test case
// takes from it.
struct SwitchedPath {
    const char* name;
    bool* allowed;
};

inline void PrintTo(const SwitchedPath& path, std::ostream* out) {
    *out << path.name;
}

// The cases of a test over the steps: exclusive and shared files, each path.
template <std::size_t kCount>
auto FilesAndPaths(const SwitchedPath (&paths)[kCount]) {
    return ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(paths));
}

inline std::string FileAndPathName(
    const ::testing::TestParamInfo<std::tuple<bool, SwitchedPath>>& info) {
    return std::string(std::get<0>(info.param) ? "Shared" : "Exclusive") + "_" +
           std::get<1>(info.param).name;
}

// A test over the steps, on an exclusive or a shared file (the first parameter) and a path.
class KeptParseRuns : public ::testing::TestWithParam<std::tuple<bool, SwitchedPath>> {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }
    bool Shared() const { return std::get<0>(GetParam()); }
    bool& Path() const { return *std::get<1>(GetParam()).allowed; }
};

// Runs the steps with the path allowed (checked against SQLite when an oracle is given) and
// again with it refused, expects both runs alike, and gives the allowed run's.
template <std::size_t kCount>
Outcome KeptOutcomeAsFresh(const Step (&steps)[kCount], bool& keptSwitch, bool shared,
                           test::SqliteOracle* oracle) {
    const auto run = [&](bool kept, test::SqliteOracle* checked) {
        const test::ScopedSwitch allowed(keptSwitch, kept);
        StepRunner runner(shared, checked);
        for (const Step& step : steps) runner.Run(step);
        return runner.Finish();
    };
    const Outcome kept = run(true, oracle);
    ExpectSameOutcomes(kept, run(false, nullptr));
    return kept;
}

}  // namespace orlo::engine::testing

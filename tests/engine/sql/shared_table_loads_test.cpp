// A table of a file shared by processes keeps its load between one statement's cursor and
// the next, and the next takes it only when the table's stored metadata is still the bytes
// it was loaded from. The same steps run with that switched off (every first cursor loads the
// table again) must give the same affected counts, errors, rows and file bytes, and the rows
// SQLite's statements give, while another process adds and changes rows, changes the
// table's columns and indexes, and drops it and makes it again between the steps, and while
// this process changes the table and rolls back.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/query.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

using testing::DataSetRows;
using testing::OpenedDatabase;
using testing::RunOn;
using testing::WholeRealsTrimmed;

// What the other process does at its turns, in the engine's words and in SQLite's.
struct OtherTurn {
    std::vector<std::string> engine;
    std::vector<std::string> sqlite;
};

const std::vector<OtherTurn> kOtherTurns = {
    // Rows only: the stored definitions stay as they were.
    {{"insert into C (K, V, N) values ('o1', 'other', 10)", "update C set N = 11 where K = 'b'",
      "delete from C where K = 'c'"},
     {"insert into C (K, V, N) values ('o1', 'other', 10)", "update C set N = 11 where K = 'b'",
      "delete from C where K = 'c'"}},
    // A column dropped and one added.
    {{"alter table C drop (V)", "alter table C add (W integer)", "update C set W = N * 2"},
     {"alter table C drop column V", "alter table C add column W integer",
      "update C set W = N * 2"}},
    // An index that makes N unique.
    {{"create unique index CN on C (N)"}, {"create unique index CN on C (N)"}},
    // The table made again with its columns in another order.
    {{"drop table C", "create table C (N integer, K varchar(10), V varchar(20))",
      "create unique index CK on C (K)", "insert into C (N, K, V) values (1, 'a', 'again')"},
     {"drop table C", "create table C (N integer, K varchar(10), V varchar(20))",
      "create unique index CK on C (K)", "insert into C (N, K, V) values (1, 'a', 'again')"}},
    // Every row gone.
    {{"delete from C"}, {"delete from C"}},
};

// "OTHER" hands the other process its next turn; "BEGIN", "COMMIT" and "ROLLBACK" steer the
// transaction; any other step is a statement run through a query component kept for its text.
const char* const kSteps[] = {
    "insert into C (K, V, N) values ('a', 'one', 1), ('b', 'two', 2), ('c', 'three', 3)",
    "update C set V = 'uno' where K = 'a'",
    "OTHER",
    "update C set V = 'dos' where K = 'b'",
    "insert into C (K, V, N) values ('o1', 'twice', 12)",
    "insert into C (K, V, N) values ('d', 'four', 4)",
    "OTHER",
    "update C set V = 'gone' where K = 'a'",
    "update C set W = 7 where K = 'd'",
    "insert into C (K, N, W) values ('e', 5, 50)",
    "OTHER",
    "insert into C (K, N) values ('f', 5)",
    "insert into C (K, N) values ('f', 6)",
    "create index CW on C (W)",
    "update C set W = 70 where K = 'f'",
    "BEGIN",
    "insert into C (K, N) values ('g', 7)",
    "update C set W = 0",
    "ROLLBACK",
    "insert into C (K, N) values ('g', 8)",
    "update C set W = 8 where K = 'g'",
    "OTHER",
    "update C set V = 'seen' where K = 'a'",
    "update C set W = 1 where K = 'a'",
    "insert into C (K, N, V) values ('b', 2, 'bee')",
    "OTHER",
    "insert into C (K, N, V) values ('a', 3, 'after')",
    "update C set N = N + 1",
};

bool Failed(const std::string& step) {
    return step.find_first_not_of("0123456789") != std::string::npos;
}

struct Outcome {
    std::vector<std::string> steps;  // affected rows or error
    std::vector<std::vector<std::string>> rows;
    std::string bytes;
};

std::vector<std::string> RowsOfC() {
    TZEMQuery query;
    query.SetDatabaseName("db");
    query.SetSQL("select * from C order by K");
    query.Open();
    return DataSetRows(query);
}

// The other process, forked before this one opens the file: at each 'g' it opens the file
// shared, takes its next turn, closes it and answers 'd'.
std::unique_ptr<test::ForkedChild> OtherProcess(const std::string& file) {
    return std::make_unique<test::ForkedChild>([file](const test::ChildChannel& channel) {
        for (const OtherTurn& turn : kOtherTurns) {
            if (channel.Receive() != 'g') return 1;
            const auto database = OpenedDatabase(file, "other", false);
            for (const std::string& sql : turn.engine) RunOn("other", sql);
            channel.Send('d');
        }
        return 0;
    });
}

Outcome RunSteps(bool kept, test::SqliteOracle* oracle) {
    const test::ScopedSwitch allowed(TZEMDiskTableData::SharedLoadsKeptAllowed, kept);
    testing::TableFile file(true);
    for (const char* sql : {"create table C (K varchar(10), V varchar(20), N integer)",
                            "create unique index CK on C (K)"}) {
        RunOn("db", sql);
        if (oracle != nullptr) oracle->Execute(sql);
    }
    file.database.Close();
    std::unique_ptr<test::ForkedChild> other = OtherProcess(file.storage.file);
    file.database.Open();
    Outcome outcome;
    std::map<std::string, TZEMQuery> queries;
    std::size_t turn = 0;
    for (const std::string sql : kSteps) {
        SCOPED_TRACE(sql);
        std::string result = "-";
        if (sql == "OTHER") {
            other->Send('g');
            EXPECT_EQ(other->Receive(), 'd');
            if (oracle != nullptr) {
                for (const std::string& change : kOtherTurns[turn].sqlite) oracle->Execute(change);
            }
            ++turn;
        } else if (sql == "BEGIN") {
            file.database.StartTransaction();
        } else if (sql == "ROLLBACK") {
            file.database.Rollback();
        } else {
            TZEMQuery& query = queries[sql];
            query.SetDatabaseName("db");
            query.SetSQL(sql);
            try {
                query.ExecSQL();
                result = std::to_string(query.RowsAffected());
            } catch (const std::exception& e) {
                result = e.what();
            }
        }
        outcome.steps.push_back(result);
        outcome.rows.push_back(RowsOfC());
        // SQLite takes the statements this process ran with success, outside the transaction
        // the rollback undoes ("-": a step that is no statement).
        if (oracle == nullptr || file.database.InTransaction()) continue;
        if (!Failed(result)) oracle->Execute(sql);
        EXPECT_EQ(outcome.rows.back(),
                  WholeRealsTrimmed(oracle->Rows("SELECT * FROM C ORDER BY K")));
    }
    EXPECT_EQ(other->Wait(), 0);
    queries.clear();
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return outcome;
}

class SharedTableLoads : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterSqlExpressionParser();
        EngineStartup();
    }
};

TEST_F(SharedTableLoads, KeptLoadsSeeWhatFreshLoadsAndSqliteSeeAfterEachChange) {
    test::SqliteOracle oracle;
    const Outcome kept = RunSteps(true, &oracle);
    const Outcome fresh = RunSteps(false, nullptr);
    EXPECT_EQ(kept.steps, fresh.steps);
    EXPECT_EQ(kept.rows, fresh.rows);
    EXPECT_TRUE(kept.bytes == fresh.bytes);
    // The other process's row, its dropped column, its unique index and the table it made
    // again each decide a step here.
    for (const std::size_t refused : {4, 7, 11, 23}) {
        EXPECT_TRUE(Failed(kept.steps[refused])) << kSteps[refused];
    }
    for (const std::size_t done : {8, 12, 22}) EXPECT_EQ(kept.steps[done], "1") << kSteps[done];
}

}  // namespace
}  // namespace orlo::engine

// A table of a file shared by processes keeps its load between one statement's cursor and
// the next, and the next takes it only when the table's stored metadata is still the one it
// was loaded from: the same stored (compressed) bytes, or, switched off, the same content
// decompressed. The same steps run with each of those and with kept loads switched off
// (every first cursor loads the table again) must give the same affected counts, errors,
// rows and file bytes, and the rows SQLite's statements give, while another process adds
// and changes rows, splits the index roots, changes the table's columns and indexes, drops
// it and makes it again, and rolls back its own changes between the steps, and while this
// process changes the table, in a transaction or not, and rolls back.
#include <gtest/gtest.h>

#include <cstdio>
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

// What the other process does at its turns, in the engine's words and in SQLite's; a turn
// rolled back runs the engine's statements in a transaction it rolls back.
struct OtherTurn {
    std::vector<std::string> engine;
    std::vector<std::string> sqlite;
    bool rolledBack = false;
};

// One statement that inserts `count` rows with keys prefix000 on: enough to split the roots
// of the table's indexes.
std::string ManyRows(const char* prefix, int count) {
    std::string sql = "insert into C (K, N) values ";
    for (int i = 0; i < count; ++i) {
        char row[32];
        std::snprintf(row, sizeof row, "%s('%s%03d', %d)", i == 0 ? "" : ", ", prefix, i, i);
        sql += row;
    }
    return sql;
}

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
    // Index roots split.
    {{ManyRows("r", 400)}, {ManyRows("r", 400)}},
    // Roots split and rows changed, then rolled back.
    {{ManyRows("s", 400), "update C set V = 'back' where K = 'r001'",
      "delete from C where K = 'a'"},
     {},
     true},
    // The unique index on K dropped.
    {{"drop index C.CK"}, {"drop index CK"}},
    // A column renamed: metadata of the same size, other bytes.
    {{"alter table C rename column V to U"}, {"alter table C rename column V to U"}},
};

// "OTHER" hands the other process its next turn; "BEGIN", "COMMIT" and "ROLLBACK" steer the
// transaction; any other step is a statement run through a query component kept for its text.
// In the second transaction the other process takes its turn before this one changes
// anything, whose locks would keep it waiting.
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
    "OTHER",
    "update C set V = 'split' where K = 'r150'",
    "insert into C (K, N) values ('r151', 0)",
    "BEGIN",
    "OTHER",
    "insert into C (K, N) values ('s001', 1)",
    "update C set V = 'in' where K = 'r001'",
    "COMMIT",
    "OTHER",
    "insert into C (K, N) values ('r151', 0)",
    "update C set V = 'last' where K = 'a'",
    "OTHER",
    "update C set V = 'old' where K = 'a'",
    "update C set U = 'new' where K = 'a'",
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
            if (turn.rolledBack) database->StartTransaction();
            for (const std::string& sql : turn.engine) RunOn("other", sql);
            if (turn.rolledBack) database->Rollback();
            channel.Send('d');
        }
        return 0;
    });
}

// How each first cursor of the table takes its load.
enum class Loads { Fresh, KeptByContent, KeptByStoredBytes };

Outcome RunSteps(Loads loads, test::SqliteOracle* oracle) {
    const test::ScopedSwitch allowed(TZEMDiskTableData::SharedLoadsKeptAllowed,
                                     loads != Loads::Fresh);
    const test::ScopedSwitch stored(TZEMDiskTableData::StoredBytesComparedAllowed,
                                    loads == Loads::KeptByStoredBytes);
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
    // This process's statements that SQLite takes when the transaction commits.
    std::vector<std::string> pending;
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
            pending.clear();
        } else if (sql == "COMMIT") {
            file.database.Commit(false);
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
        // SQLite takes the statements this process ran with success, those of a transaction
        // when it commits ("-": a step that is no statement).
        if (oracle == nullptr) continue;
        if (!Failed(result)) pending.push_back(sql);
        if (file.database.InTransaction()) continue;
        for (const std::string& done : pending) oracle->Execute(done);
        pending.clear();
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
    const Outcome kept = RunSteps(Loads::KeptByStoredBytes, &oracle);
    const Outcome fresh = RunSteps(Loads::Fresh, nullptr);
    const Outcome byContent = RunSteps(Loads::KeptByContent, nullptr);
    for (const Outcome* other : {&fresh, &byContent}) {
        EXPECT_EQ(kept.steps, other->steps);
        EXPECT_EQ(kept.rows, other->rows);
        EXPECT_TRUE(kept.bytes == other->bytes);
    }
    // The other process's row, its dropped column, its unique index and the table it made
    // again each decide a step here.
    // The root split, the dropped index and the renamed column each decide one too.
    for (const std::size_t refused : {4, 7, 11, 23, 30, 40}) {
        EXPECT_TRUE(Failed(kept.steps[refused])) << kSteps[refused];
    }
    for (const std::size_t done : {8, 12, 22, 29, 33, 34, 37, 41})
        EXPECT_EQ(kept.steps[done], "1") << kSteps[done];
}

}  // namespace
}  // namespace orlo::engine

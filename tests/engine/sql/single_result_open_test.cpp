// A result whose rows come through its table's cursor (deferred from a plain scan, or copied
// from a scan through both cursors) opens its result table as a cursor first and as a dataset
// once, under its projection, instead of as a dataset before its rows too; a query's result
// read through its cursor alone never opens that dataset; a scan whose select list is plain
// columns opens its table under that projection instead of whole and again under it; a scan
// that its statement copies whole opens its cursor alone on an exclusive file and leaves its
// index definitions until asked. Each way is compared with its switch off
// (TZEMAO::SingleResultOpenAllowed, TZEMAO::CursorOnlyResultAllowed,
// TZEMAOTable::ProjectedOpenAllowed, TZEMLocalCursor::InPlaceProjectionsAllowed for
// projections that name every column in its place, TZEMAOTable::CursorAloneAllowed and
// TZEMTable::StatementCopiesReadIndexDefsWhenAskedAllowed; and the blocks of column
// definitions, fields, tables and page views kept per thread,
// TZEMThreadBlockCaches::KeptBlocksAllowed; and the fields bound first at their places,
// TDataSet::FieldsBoundInPlaceAllowed) over exclusive and shared files, for results filled
// every way, and with SQLite; for results read after their table changed in this process or
// in another one; and for files damaged page by page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/data_set.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/operators/ao_table.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

constexpr int kRows = 300;
constexpr std::uint32_t kSeed = 20261214;

// The same rows in the engine's "db" and, given one, in SQLite; K in no relation to the
// physical order, NULL texts, floats and memos, equal texts.
void FillTable(testing::SqlDatabase& db, test::SqliteOracle* oracle) {
    db.Run(
        "CREATE TABLE T (K INTEGER NOT NULL, S VARCHAR(10), F FLOAT, M MEMO, PRIMARY KEY PK "
        "(K), INDEX BYS (S))");
    if (oracle != nullptr) {
        oracle->Execute(
            "CREATE TABLE T (K INTEGER NOT NULL PRIMARY KEY, S VARCHAR(10), F FLOAT, "
            "M TEXT)");
    }
    std::mt19937 random(kSeed);
    std::vector<int> keys(kRows);
    for (int i = 0; i < kRows; ++i) keys[i] = i * 3;
    std::shuffle(keys.begin(), keys.end(), random);
    for (const int key : keys) {
        const std::string s =
            random() % 5 == 0 ? "NULL" : "'s" + std::to_string(random() % 40) + "'";
        const std::string f = random() % 7 == 0 ? "NULL" : std::to_string(random() % 40 / 4.0);
        const std::string m =
            random() % 3 == 0 ? "NULL" : "'memo " + std::string(random() % 90, 'm') + "'";
        const std::string values = std::to_string(key) + ", " + s + ", " + f + ", " + m;
        db.Run("INSERT INTO T VALUES (" + values + ")");
        if (oracle != nullptr) oracle->Execute("INSERT INTO T VALUES (" + values + ")");
    }
}

struct Select {
    const char* shows;
    const char* engine;
    const char* sqlite;
    bool ties;  // rows come in an order SQLite does not fix
};

const Select kSelects[] = {
    {"a plain scan (deferred on an exclusive file)", "SELECT * FROM T", "SELECT * FROM T", true},
    {"renamed and reordered columns", "SELECT S AS NAME, K FROM T", "SELECT S, K FROM T", true},
    {"names as written, not as defined", "SELECT s, k FROM T", "SELECT S, K FROM T", true},
    {"a column shown twice", "SELECT K AS A, S, K AS B FROM T", "SELECT K, S, K FROM T", true},
    {"columns through the table's alias", "SELECT X.S, X.K FROM T X", "SELECT X.S, X.K FROM T X",
     true},
    {"an index range, copied through the cursors", "SELECT K, F FROM T WHERE K >= 100 AND K < 400",
     "SELECT K, F FROM T WHERE K >= 100 AND K < 400", true},
    {"an index order", "SELECT K, S FROM T WHERE K > 30 ORDER BY K DESC",
     "SELECT K, S FROM T WHERE K > 30 ORDER BY K DESC", false},
    {"a range without rows", "SELECT * FROM T WHERE K > 10000", "SELECT * FROM T WHERE K > 10000",
     false},
    {"an expression, posted through the datasets", "SELECT K, F * 2 AS G FROM T WHERE K < 150",
     "SELECT K, F * 2 FROM T WHERE K < 150", true},
    {"DISTINCT", "SELECT DISTINCT S FROM T", "SELECT DISTINCT S FROM T", true},
    {"TOP", "SELECT TOP 7 K, S FROM T ORDER BY K", "SELECT K, S FROM T ORDER BY K LIMIT 7", false},
    {"a filter on a column without an index", "SELECT K, M FROM T WHERE F > 4",
     "SELECT K, M FROM T WHERE F > 4", true},
};

// Whole scans: a query's result, and copies that are no query's result.
const Select kWholeScans[] = {
    {"a whole scan", "SELECT * FROM T", "SELECT * FROM T", true},
    {"whole scans under a union", "SELECT * FROM T UNION ALL SELECT * FROM T",
     "SELECT * FROM T UNION ALL SELECT * FROM T", true},
    {"a whole scan in EXISTS", "SELECT K FROM T WHERE EXISTS (SELECT * FROM T)",
     "SELECT K FROM T WHERE EXISTS (SELECT * FROM T)", true},
    {"a whole scan as a derived table", "SELECT X.S, X.K FROM (SELECT * FROM T) X",
     "SELECT X.S, X.K FROM (SELECT * FROM T) X", true},
};

// The ways a whole scan's rows are copied: deferred or copied through the two cursors
// where they may be, else through the scan's dataset.
struct CopyPath {
    const char* name;
    bool deferred, throughCursors;
};

const CopyPath kCopyPaths[] = {
    {"deferred or through the cursors", true, true},
    {"deferred or through the datasets", true, false},
    {"through the datasets", false, false},
};

// The fast paths compared, each against itself turned off.
struct Switch {
    const char* name;
    bool* allowed;
};

const Switch kSwitches[] = {
    {"one dataset opening", &TZEMAO::SingleResultOpenAllowed},
    {"the query's cursor alone", &TZEMAO::CursorOnlyResultAllowed},
    {"the projection at the scan's opening", &TZEMAOTable::ProjectedOpenAllowed},
    {"names in their columns' places", &TZEMLocalCursor::InPlaceProjectionsAllowed},
    {"the scan's cursor alone", &TZEMAOTable::CursorAloneAllowed},
    {"the whole scan's index definitions left until asked",
     &TZEMTable::StatementCopiesReadIndexDefsWhenAskedAllowed},
    {"blocks kept per thread", &TZEMThreadBlockCaches::KeptBlocksAllowed},
    {"fields bound at their places", &TDataSet::FieldsBoundInPlaceAllowed},
};

void Reopen(testing::SqlDatabase& db, bool exclusive) {
    db.Database().Close();
    db.Database().Exclusive = exclusive;
    db.Database().Open();
}

class SingleResultOpenTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        FillTable(db_, &oracle_);
        Reopen(db_, GetParam());
    }

    testing::SqlDatabase db_;
    test::SqliteOracle oracle_;
};

// What a caller sees of a result, its generated index names left out.
testing::Seen SeenOf(TZEMQuery& result) {
    testing::Seen seen = testing::SeenOf(result);
    for (std::string& index : seen.indexes) index = index.substr(index.find(' ') + 1);
    return seen;
}

TEST_P(SingleResultOpenTest, ShowsWhatTwoOpeningsShowAndSqlitesRows) {
    for (const Switch& fastPath : kSwitches) {
        for (const Select& select : kSelects) {
            SCOPED_TRACE(std::string(fastPath.name) + ", " + select.shows + ": " + select.engine +
                         ", seed " + std::to_string(kSeed));
            testing::Seen slow;
            {
                const orlo::test::ScopedSwitch off(*fastPath.allowed, false);
                slow = SeenOf(*testing::OpenedQuery(select.engine));
            }
            const testing::Seen fast = SeenOf(*testing::OpenedQuery(select.engine));
            testing::ExpectSameSeen(fast, slow);
            const std::vector<std::string> sqlite =
                testing::WholeRealsTrimmed(oracle_.Rows(select.sqlite));
            EXPECT_EQ(select.ties ? testing::SortedRows(fast.forward) : fast.forward,
                      select.ties ? testing::SortedRows(sqlite) : sqlite);
        }
    }
}

// A whole scan opens its dataset for a copy that reads it: each shows what the scan opened
// as a dataset shows, and SQLite's rows, also after its table changed once it was open.
TEST_P(SingleResultOpenTest, WholeScansShowWhatTheirDataSetsShowOnEveryCopyPath) {
    for (const CopyPath& path : kCopyPaths) {
        const orlo::test::ScopedSwitch deferred(TZEMAO::DeferredRowsAllowed, path.deferred);
        const orlo::test::ScopedSwitch cursors(TZEMAO::ScanCopyThroughCursorsAllowed,
                                               path.throughCursors);
        for (const Select& select : kWholeScans) {
            SCOPED_TRACE(std::string(path.name) + ": " + select.engine);
            testing::Seen seen[2];
            std::vector<std::string> after[2];
            for (const bool allow : {false, true}) {
                const orlo::test::ScopedSwitch allowed(TZEMAOTable::CursorAloneAllowed, allow);
                seen[allow] = SeenOf(*testing::OpenedQuery(select.engine));
                // The change is taken back exactly: the floats are quarters.
                const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select.engine);
                db_.Run("UPDATE T SET F = F + 1000");
                after[allow] = testing::DataSetRows(*result);
                db_.Run("UPDATE T SET F = F - 1000");
            }
            testing::ExpectSameSeen(seen[1], seen[0]);
            EXPECT_EQ(after[1], after[0]);
            const std::vector<std::string> sqlite =
                testing::WholeRealsTrimmed(oracle_.Rows(select.sqlite));
            EXPECT_EQ(testing::SortedRows(seen[1].forward), testing::SortedRows(sqlite));
        }
    }
}

// A live result is the scan's own dataset: its fields, rows, and an edit posted through it
// are those of the table opened whole and then under its projection.
TEST_P(SingleResultOpenTest, LiveResultShowsAndEditsAsTwoOpenings) {
    const char* const selects[] = {
        "SELECT S AS NAME, K FROM T WHERE K < 90",
        "SELECT K AS A, S AS A, F AS A_1 FROM T",
        "SELECT X.M, X.K FROM T X WHERE X.F > 4",
        "SELECT F, K FROM T ORDER BY K DESC",
    };
    db_.Close();
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        testing::Seen seen[2];
        std::vector<std::string> after[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(TZEMAOTable::ProjectedOpenAllowed, allow);
            testing::SqlDatabase db;
            FillTable(db, nullptr);
            Reopen(db, GetParam());
            TZEMQuery result;
            result.SetDatabaseName("db");
            result.RequestLive = true;
            result.SetSQL(select);
            result.Open();
            ASSERT_FALSE(result.ReadOnly);
            seen[allow] = SeenOf(result);
            result.Cancel();
            result.First();
            result.Edit();
            result.Fields(0).SetAsString("7");
            result.Post();
            after[allow].push_back(testing::RowText(result));
            result.Close();
            for (const std::string& row :
                 testing::DataSetRows(*testing::OpenedQuery("SELECT * FROM T"))) {
                after[allow].push_back(row);
            }
        }
        testing::ExpectSameSeen(seen[1], seen[0]);
        EXPECT_EQ(after[1], after[0]);
    }
}

// A select list the table cannot show raises what it raised when the table opened whole,
// and leaves no result open.
TEST_P(SingleResultOpenTest, RefusedSelectListsRaiseAsAfterTwoOpenings) {
    const char* const selects[] = {
        "SELECT NOSUCH FROM T",
        "SELECT K, NOSUCH AS A FROM T",
        "SELECT Y.K FROM T X",
        "SELECT K FROM NOSUCH",
        "SELECT K FROM T WHERE NOSUCH > 1",
        "SELECT K FROM T ORDER BY NOSUCH",
    };
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        std::string raised[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(TZEMAOTable::ProjectedOpenAllowed, allow);
            TZEMQuery result;
            result.SetDatabaseName("db");
            result.SetSQL(select);
            try {
                result.Open();
                raised[allow] = "(none)";
            } catch (const EZEMException& e) {
                raised[allow] = std::to_string(e.NativeError()) + " " + e.what();
            }
            EXPECT_FALSE(result.GetActive());
        }
        EXPECT_EQ(raised[1], raised[0]);
        EXPECT_NE(raised[1], "(none)");
    }
}

// A result copied INTO a table is read through its dataset: the copies agree.
TEST_P(SingleResultOpenTest, CopiesIntoATableWhatTheSlowPathsCopy) {
    for (const Switch& fastPath : kSwitches) {
        SCOPED_TRACE(fastPath.name);
        std::vector<std::string> copied[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(*fastPath.allowed, allow);
            const std::string target = std::string("COPIED") + (allow ? "1" : "0");
            for (const std::string& into : {"INTO MEMORY " + target, "INTO " + target}) {
                const std::unique_ptr<TZEMQuery> result =
                    testing::OpenedQuery("SELECT K, S " + into + " FROM T");
                copied[allow].push_back(into.substr(0, into.size() - 1));
                for (const std::string& row : testing::DataSetRows(*result)) {
                    copied[allow].push_back(row);
                }
                result->Close();
                const std::string memory =
                    into.find("MEMORY") != std::string::npos ? "MEMORY " : "";
                for (const std::string& row : testing::DataSetRows(
                         *testing::OpenedQuery("SELECT * FROM " + memory + target))) {
                    copied[allow].push_back(row);
                }
                db_.Run("DROP TABLE " + memory + target);
            }
        }
        EXPECT_EQ(copied[1], copied[0]);
        EXPECT_GT(copied[1].size(), static_cast<std::size_t>(4 * kRows));
    }
}

// Each select opened, its first row read, its table changed, then the rest read: the rows
// and count are those two openings show after the same steps.
TEST_P(SingleResultOpenTest, ReadAfterItsTableChangedShowsWhatTwoOpeningsShow) {
    const char* const changes[] = {
        "UPDATE T SET S = 'changed', M = NULL WHERE K < 300",
        "DELETE FROM T WHERE K > 600",
        "INSERT INTO T VALUES (5000, 'new', 1.5, 'memo new')",
        "DELETE FROM T",
    };
    db_.Close();
    for (const Switch& fastPath : kSwitches) {
        for (const Select& select : kSelects) {
            SCOPED_TRACE(std::string(fastPath.name) + ": " + select.engine);
            std::vector<std::string> seen[2];
            for (const bool allow : {false, true}) {
                const orlo::test::ScopedSwitch allowed(*fastPath.allowed, allow);
                testing::SqlDatabase db;
                FillTable(db, nullptr);
                Reopen(db, GetParam());
                for (const char* change : changes) {
                    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select.engine);
                    seen[allow].push_back(result->Eof() ? "(empty)" : testing::RowText(*result));
                    db.Run(change);
                    for (const std::string& row : testing::DataSetRows(*result)) {
                        seen[allow].push_back(row);
                    }
                    seen[allow].push_back("count " + std::to_string(result->RecordCount()));
                }
            }
            EXPECT_EQ(seen[1], seen[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, SingleResultOpenTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// Another process changes the table of a shared file once the results are open: each keeps
// the rows of its opening, as with two openings, and shows the change when opened again.
TEST(SingleResultOpenByAnotherProcess, KeepsTheRowsOfItsOpening) {
    for (const Switch& fastPath : kSwitches) {
        SCOPED_TRACE(fastPath.name);
        std::vector<std::string> seen[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(*fastPath.allowed, allow);
            testing::SqlDatabase db;
            FillTable(db, nullptr);
            db.Close();
            const auto other = testing::ForkedChanger(
                db.storage.file, {"UPDATE T SET S = 'other'", "DELETE FROM T WHERE K < 150"});
            const auto database = testing::OpenedDatabase(db.storage.file, "db", false);
            std::vector<std::unique_ptr<TZEMQuery>> results;
            for (const Select& select : kSelects)
                results.push_back(testing::OpenedQuery(select.engine));
            ASSERT_TRUE(testing::ChangesRan(*other));
            for (const std::unique_ptr<TZEMQuery>& result : results) {
                for (const std::string& row : testing::DataSetRows(*result))
                    seen[allow].push_back(row);
                result->Close();
                result->Open();
                for (const std::string& row : testing::DataSetRows(*result))
                    seen[allow].push_back(row);
            }
        }
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_NE(std::find(seen[1].begin(), seen[1].end(), "150|other"), seen[1].end());
    }
}

// Every page of an enciphered file, opened exclusively, damaged in turn (its check sum no
// longer matches): a whole scan that opens its cursor alone raises what the scan's dataset
// raised as it opened, with the same message, or shows the same rows.
TEST(SingleResultOpenOfADamagedFile, RaisesWhatTheScansDataSetRaisedAsItOpened) {
    EngineStartup();
    RegisterSqlExpressionParser();
    const test::TempFolder folder;
    const std::string file = folder.File("damaged.zdb");
    const auto configure = [&](TZEMDatabase& database) {
        database.SetDatabaseName("db");
        database.SetDatabaseFileName(file);
        database.Password = "secret";
        database.EncryptionAlgorithm = 1;
        database.SilentMode = true;
        database.Exclusive = true;
        database.MultiUser = false;
    };
    {
        TZEMDatabase database;
        configure(database);
        database.CreateDatabase();
        database.Open();
        testing::RunOn("db", "CREATE TABLE T (K INTEGER, S VARCHAR(20))");
        for (int k = 0; k < 40; ++k) {
            testing::RunOn("db", "INSERT INTO T VALUES (" + std::to_string(k) + ", 'row')");
        }
    }
    const std::string bytes = test::ReadFileBytes(file);
    const auto outcome = [&] {
        TZEMDatabase database;
        configure(database);
        try {
            database.Open();
            return "rows " +
                   std::to_string(
                       testing::DataSetRows(*testing::OpenedQuery("SELECT * FROM T")).size());
        } catch (const EZEMException& e) {
            return std::to_string(e.NativeError()) + " " + e.what();
        }
    };
    constexpr std::size_t kPageSize = 4096;
    int failedOpenings = 0;
    for (std::size_t at = bytes.find("ZEMP");
         at != std::string::npos && at + kPageSize <= bytes.size(); at += kPageSize) {
        SCOPED_TRACE("the page at " + std::to_string(at));
        std::string damaged = bytes;
        damaged[at + 100] ^= 0x5A;
        test::WriteFileBytes(file, damaged);
        std::string seen[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(TZEMAOTable::CursorAloneAllowed, allow);
            seen[allow] = outcome();
        }
        EXPECT_EQ(seen[1], seen[0]);
        if (seen[0].rfind("10303 ", 0) == 0) ++failedOpenings;
    }
    test::WriteFileBytes(file, bytes);
    EXPECT_EQ(outcome(), "rows 40");
    EXPECT_GT(failedOpenings, 0);
}

}  // namespace
}  // namespace orlo::engine

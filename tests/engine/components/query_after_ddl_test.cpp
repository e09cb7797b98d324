// The query component's statements by key (UPDATE and SELECT with parameters, as the console
// runs them) between changes of the table's definition made by the same process and, on a
// shared file, by another one: every statement sees the definition as it stands, a rolled
// back change leaves the old one, and the file's bytes do not depend on what the page
// manager keeps between statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

// A database file open in a database component named "db", exclusively or shared.
class QueryFile {
  public:
    explicit QueryFile(bool exclusive, const std::string& file = "") {
        RegisterSqlExpressionParser();
        database.SetDatabaseName("db");
        database.SetDatabaseFileName(file.empty() ? storage.file : file);
        database.Exclusive = exclusive;
        database.MultiUser = !exclusive;
        database.Open();
    }

    // Runs a statement; `texts` are the values of its parameters, in order.
    std::int64_t Exec(const std::string& sql, const std::vector<std::string>& texts = {}) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        SetTexts(query, texts);
        query.ExecSQL();
        return query.RowsAffected();
    }

    // The column names, then every row as its values joined by "|", NULL as "-".
    std::vector<std::string> Rows(const std::string& sql,
                                  const std::vector<std::string>& texts = {}) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        SetTexts(query, texts);
        query.Open();
        std::vector<std::string> rows(1);
        for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
            rows[0] += (i == 0 ? "" : "|") + query.Fields(i).FieldName;
        }
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < query.FieldCount(); ++i) {
                TField& field = query.Fields(i);
                row += (i == 0 ? "" : "|") + (field.IsNull() ? "-" : field.GetAsString());
            }
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }

    testing::CursorDatabase storage;
    TZEMDatabase database;

  private:
    static void SetTexts(TZEMQuery& query, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            TVariantValue value;
            value.VType = varString;
            value.Ansi = texts[i];
            query.Params()[static_cast<std::int32_t>(i)].SetValue(value);
        }
    }
};

// The same query on SQLite: for SELECT * the table's column names, else the engine's
// (`engine`, whose first line they are), then the rows.
std::vector<std::string> OracleRows(test::SqliteOracle& oracle, const std::string& sql,
                                    const std::vector<std::string>& engine) {
    std::string header = engine.empty() ? "" : engine[0];
    if (sql.rfind("SELECT *", 0) == 0) {
        header.clear();
        for (const std::string& name :
             oracle.Rows("SELECT name FROM pragma_table_info('C') ORDER BY cid")) {
            header += (header.empty() ? "" : "|") + name;
        }
    }
    std::vector<std::string> rows = oracle.Rows(sql);
    rows.insert(rows.begin(), header);
    return rows;
}

// One step of the script: the engine's statement and SQLite's (empty: the same), and
// whether it is one of the console's updates, reads or inserts by key (an insert's keys
// carry the step's number), run with the key and a
// value as parameters (the engine) or literals (SQLite), or a change of the definition
// (run between transactions: the engine refuses one inside), or a change of it that fails
// in both and leaves the definition as it was, or a statement that fails in both, or a
// statement rolled back with the transaction it ends (each own change: a transaction of
// its own).
struct Step {
    const char* engine;
    const char* sqlite;
    enum {
        kStatement,
        kUpdateByKey,
        kSelectByKey,
        kInsertByKey,
        kDefinition,
        kFailingDefinition,
        kFailingStatement,
        kRolledBack
    } kind = kStatement;
};

// The table's definition changes under statements by key: columns added and dropped, an
// index made and dropped, the table dropped and made again with other columns; between
// them rows go in a rollback, a join indexes the table for the time of one statement and
// the table is emptied; a unique index made, refused and dropped again decides whether an
// UPDATE of a row to another row's value fails.
const Step kScript[] = {
    {"CREATE TABLE C (K VARCHAR(10) NOT NULL, V VARCHAR(20), PRIMARY KEY PK (K))",
     "CREATE TABLE C (K VARCHAR(10) NOT NULL PRIMARY KEY, V VARCHAR(20))", Step::kDefinition},
    {"INSERT INTO C (K, V) VALUES ('k1', 'one'), ('k2', 'two'), ('k3', NULL)", ""},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"SELECT V FROM C WHERE K = :K", "", Step::kSelectByKey},
    {"ALTER TABLE C ADD (N INTEGER)", "ALTER TABLE C ADD COLUMN N INTEGER", Step::kDefinition},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"UPDATE C SET N = 7 WHERE K = 'k2'", ""},
    {"UPDATE C SET V = 'same'", ""},
    // A unique index over equal values: the restructure fails and is rolled back.
    {"ALTER TABLE C ADD (UNIQUE INDEX UV (V))", "CREATE UNIQUE INDEX UV ON C (V)",
     Step::kFailingDefinition},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"CREATE INDEX BYN ON C (N)", "", Step::kDefinition},
    {"SELECT K, N FROM C WHERE N = 7", ""},
    {"SELECT A.K, B.K FROM C A, C B WHERE A.V = B.V ORDER BY A.K, B.K", ""},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"INSERT INTO C (K, V) VALUES ('k5', 'five')", "", Step::kRolledBack},
    {"SELECT V FROM C WHERE K = :K", "", Step::kSelectByKey},
    {"UPDATE C SET V = 'gone' WHERE K = 'k1'", "", Step::kRolledBack},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"DROP INDEX C.BYN", "DROP INDEX BYN", Step::kDefinition},
    {"DELETE FROM C", ""},
    {"INSERT INTO C (K, V, N) VALUES ('k1', 'a', 1), ('k2', 'b', 2)", ""},
    {"UPDATE C SET V = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"ALTER TABLE C DROP (V)", "ALTER TABLE C DROP COLUMN V", Step::kDefinition},
    {"SELECT * FROM C WHERE K = :K", "", Step::kSelectByKey},
    {"INSERT INTO C (K, N) VALUES ('k4', 4)", ""},
    {"DROP TABLE C", "", Step::kDefinition},
    {"CREATE TABLE C (K VARCHAR(10) NOT NULL, W VARCHAR(5), X INTEGER, PRIMARY KEY PK (K))",
     "CREATE TABLE C (K VARCHAR(10) NOT NULL PRIMARY KEY, W VARCHAR(5), X INTEGER)",
     Step::kDefinition},
    {"INSERT INTO C (K, W, X) VALUES ('k2', 'w', 2), ('k9', NULL, 9)", ""},
    {"UPDATE C SET W = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"SELECT X, W FROM C WHERE K = :K", "", Step::kSelectByKey},
    {"CREATE UNIQUE INDEX UW ON C (W)", "", Step::kDefinition},
    {"UPDATE C SET W = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"INSERT INTO C (K, W, X) VALUES ('k3', 'w3', 3)", ""},
    {"UPDATE C SET W = 'w3' WHERE K = 'k9'", "", Step::kFailingStatement},
    {"DROP INDEX C.UW", "DROP INDEX UW", Step::kDefinition},
    {"UPDATE C SET W = 'w3' WHERE K = 'k9'", ""},
    {"ALTER TABLE C ADD (UNIQUE INDEX UW (W))", "CREATE UNIQUE INDEX UW ON C (W)",
     Step::kFailingDefinition},
    {"UPDATE C SET W = :V WHERE K = :K", "", Step::kUpdateByKey},
    {"SELECT * FROM C WHERE K = :K", "", Step::kSelectByKey},
    // Columns renamed, one of them indexed, between inserts and reads through the index.
    {"INSERT INTO C (K, W, X) VALUES (:K, :V, 1)", "", Step::kInsertByKey},
    {"CREATE INDEX BYX ON C (X)", "", Step::kDefinition},
    {"INSERT INTO C (K, W, X) VALUES (:K, :V, 2)", "", Step::kInsertByKey},
    {"ALTER TABLE C RENAME COLUMN X TO Y", "", Step::kDefinition},
    {"INSERT INTO C (K, W, Y) VALUES (:K, :V, 3)", "", Step::kInsertByKey},
    {"INSERT INTO C (K, W, X) VALUES ('k4', 'x', 4)", "", Step::kFailingStatement},
    {"SELECT K, W FROM C WHERE Y = 2 ORDER BY K", ""},
    {"UPDATE C SET Y = 5 WHERE Y = 3", ""},
    {"INSERT INTO C (K, W, Y) VALUES ('k6', 'six', 6)", "", Step::kRolledBack},
    {"ALTER TABLE C RENAME COLUMN W TO X", "", Step::kDefinition},
    {"INSERT INTO C (K, X, Y) VALUES (:K, :V, 7)", "", Step::kInsertByKey},
    {"SELECT * FROM C WHERE K = :K", "", Step::kSelectByKey},
    {"ALTER TABLE C RENAME COLUMN X TO W", "", Step::kDefinition},
    {"DROP INDEX C.BYX", "DROP INDEX BYX", Step::kDefinition},
    {"INSERT INTO C (K, W, Y) VALUES (:K, :V, 8)", "", Step::kInsertByKey},
    {"SELECT K, Y FROM C WHERE Y > 5 ORDER BY K", ""},
};

// Runs the script in both, each step's statements by key for keys present and absent;
// after every step the table's columns and rows agree.
void RunScript(QueryFile& file, test::SqliteOracle& oracle, bool oneTransaction) {
    if (oneTransaction) {
        file.database.StartTransaction();
        oracle.Execute("BEGIN");
    }
    int step = 0;
    for (const Step& s : kScript) {
        SCOPED_TRACE(::testing::Message() << "step " << step << ": " << s.engine);
        const std::string sqlite = *s.sqlite != 0 ? s.sqlite : s.engine;
        for (const char* each : {"k1", "k2", "k5"}) {
            // An insert's key is new: the key with the step's number.
            const std::string key =
                each + (s.kind == Step::kInsertByKey ? std::to_string(step) : std::string());
            const std::string value = "v" + std::to_string(step) + each;
            auto literal = [&](std::string text) {
                for (const auto& [name, with] :
                     {std::pair<std::string, std::string>{":V", "'" + value + "'"},
                      {":K", "'" + key + "'"}}) {
                    const std::size_t at = text.find(name);
                    if (at != std::string::npos) text.replace(at, name.size(), with);
                }
                return text;
            };
            if (s.kind == Step::kUpdateByKey || s.kind == Step::kInsertByKey) {
                // An update's parameters are value and key, an insert's key and value.
                const std::vector<std::string> texts = s.kind == Step::kUpdateByKey
                                                           ? std::vector<std::string>{value, key}
                                                           : std::vector<std::string>{key, value};
                EXPECT_EQ(file.Exec(s.engine, texts), (oracle.Execute(literal(sqlite)),
                                                       oracle.Integers("SELECT changes()").at(0)))
                    << key;
            } else if (s.kind == Step::kSelectByKey) {
                const std::vector<std::string> rows = file.Rows(s.engine, {key});
                EXPECT_EQ(rows, OracleRows(oracle, literal(sqlite), rows)) << key;
            }
        }
        const bool definition = s.kind == Step::kDefinition || s.kind == Step::kFailingDefinition;
        if (definition && oneTransaction) {
            file.database.Commit(false);
            oracle.Execute("COMMIT");
        }
        if (s.kind == Step::kRolledBack) {
            if (!oneTransaction) {
                file.database.StartTransaction();
                oracle.Execute("BEGIN");
            }
            file.Exec(s.engine);
            oracle.Execute(sqlite);
            file.database.Rollback();
            oracle.Execute("ROLLBACK");
            if (oneTransaction) {
                file.database.StartTransaction();
                oracle.Execute("BEGIN");
            }
        } else if (s.kind == Step::kFailingDefinition || s.kind == Step::kFailingStatement) {
            EXPECT_THROW(file.Exec(s.engine), std::exception);
            EXPECT_THROW(oracle.Execute(sqlite), std::exception);
        } else if (std::string(s.engine).rfind("SELECT", 0) == 0) {
            const std::vector<std::string> rows = file.Rows(s.engine);
            EXPECT_EQ(rows, OracleRows(oracle, sqlite, rows));
        } else if (s.kind != Step::kUpdateByKey && s.kind != Step::kSelectByKey &&
                   s.kind != Step::kInsertByKey) {
            file.Exec(s.engine);
            oracle.Execute(sqlite);
        }
        if (definition && oneTransaction) {
            file.database.StartTransaction();
            oracle.Execute("BEGIN");
        }
        if (std::string(s.engine) != "DROP TABLE C") {
            EXPECT_EQ(file.Rows("SELECT * FROM C ORDER BY K"),
                      OracleRows(oracle, "SELECT * FROM C ORDER BY K", {}));
        }
        ++step;
    }
    if (oneTransaction) {
        // A change of the definition is refused inside the transaction; rolled back, the
        // updates before it are gone and the definition is as it was.
        file.Exec("UPDATE C SET W = :V WHERE K = :K", {"gone", "k2"});
        EXPECT_THROW(file.Exec("ALTER TABLE C ADD (Y INTEGER)"), std::exception);
        file.database.Rollback();
        oracle.Execute("ROLLBACK");
        EXPECT_EQ(file.Rows("SELECT * FROM C ORDER BY K"),
                  OracleRows(oracle, "SELECT * FROM C ORDER BY K", {}));
    }
    file.Exec("DROP TABLE C");
    oracle.Execute("DROP TABLE C");
}

TEST(QueryAfterDdl, StatementsByKeySeeEveryDefinitionChangeAsSqliteDoes) {
    for (const bool exclusive : {true, false}) {
        for (const bool oneTransaction : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (exclusive ? "exclusive" : "shared")
                                              << (oneTransaction ? ", one transaction" : ""));
            QueryFile file(exclusive);
            test::SqliteOracle oracle;
            RunScript(file, oracle, oneTransaction);
        }
    }
}

// The body of a process that waits for 'g', opens the shared file, runs the statements
// and ends.
std::function<int(const test::ChildChannel&)> Changer(const std::string& file,
                                                      std::vector<std::string> statements) {
    return [file, statements](const test::ChildChannel& channel) {
        if (channel.Receive() != 'g') return 1;
        QueryFile other(false, file);
        for (const std::string& sql : statements) other.Exec(sql);
        other.database.Close();
        return 0;
    };
}

constexpr const char* kUpdate = "UPDATE C SET V = :V WHERE K = :K";
constexpr const char* kByKey = "SELECT * FROM C WHERE K = :K";

// Opens the shared file here and makes C with the rows k1 and k2.
std::unique_ptr<QueryFile> OpenWithC(const std::string& path) {
    auto file = std::make_unique<QueryFile>(false, path);
    file->Exec("CREATE TABLE C (K VARCHAR(10) NOT NULL, V VARCHAR(20), PRIMARY KEY PK (K))");
    file->Exec("INSERT INTO C (K, V) VALUES ('k1', 'one'), ('k2', 'two')");
    EXPECT_EQ(file->Exec(kUpdate, {"first", "k2"}), 1);
    EXPECT_EQ(file->Rows(kByKey, {"k2"}), (std::vector<std::string>{"K|V", "k2|first"}));
    return file;
}

// On a shared file another process changes the table's definition between statements of
// this one (each change made in a process of its own, started before this one opens the
// file): each statement after a change sees the new definition.
class SharedDefinitionChanges : public ::testing::Test {
  protected:
    test::ForkedChild Changer(std::vector<std::string> statements) {
        return test::ForkedChild(engine::Changer(storage_.file, std::move(statements)));
    }
    QueryFile& Open() {
        file_ = OpenWithC(storage_.file);
        return *file_;
    }

    testing::CursorDatabase storage_;
    std::unique_ptr<QueryFile> file_;
};

TEST_F(SharedDefinitionChanges, AColumnAddedByAnotherProcessIsSeenByTheNextStatement) {
    test::ForkedChild adds =
        Changer({"ALTER TABLE C ADD (N INTEGER)", "UPDATE C SET N = 5 WHERE K = 'k2'"});
    QueryFile& file = Open();
    adds.Send('g');
    ASSERT_EQ(adds.Wait(), 0);
    EXPECT_EQ(file.Rows(kByKey, {"k2"}), (std::vector<std::string>{"K|V|N", "k2|first|5"}));
    EXPECT_EQ(file.Exec(kUpdate, {"second", "k2"}), 1);
    EXPECT_EQ(file.Rows(kByKey, {"k2"}), (std::vector<std::string>{"K|V|N", "k2|second|5"}));
}

// Processes made by fork once drew the same initial page versions as their parent: a page
// this process had cached, freed by one and allocated again by another, then carried the
// version of the stale copy, which was taken for current (10026 at the next open).
TEST_F(SharedDefinitionChanges, ASecondRestructureByAnotherProcessIsSeenToo) {
    test::ForkedChild adds = Changer({"ALTER TABLE C ADD (N INTEGER)"});
    test::ForkedChild drops =
        Changer({"ALTER TABLE C DROP (V)", "UPDATE C SET N = 6 WHERE K = 'k2'"});
    QueryFile& file = Open();
    adds.Send('g');
    ASSERT_EQ(adds.Wait(), 0);
    EXPECT_EQ(file.Rows(kByKey, {"k2"}), (std::vector<std::string>{"K|V|N", "k2|first|-"}));
    drops.Send('g');
    ASSERT_EQ(drops.Wait(), 0);
    EXPECT_EQ(file.Rows(kByKey, {"k2"}), (std::vector<std::string>{"K|N", "k2|6"}));
    EXPECT_THROW(file.Exec(kUpdate, {"third", "k2"}), std::exception) << "V is gone";
}

// The index names of C, sorted, as a table component on it reads them.
std::vector<std::string> IndexNames() {
    TZEMTable table;
    table.SetDatabaseName("db");
    table.SetTableName("C");
    table.Open();
    table.UpdateIndexDefs();
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
        names.push_back(table.IndexDefs()[i].Name);
    }
    table.Close();
    std::sort(names.begin(), names.end());
    return names;
}

// What a process of its own does to C between two statements of this one, and what it
// leaves: all of C's rows in key order (its columns first) and its index names.
struct OtherProcessStep {
    std::vector<std::string> statements;
    std::vector<std::string> rows;
    std::vector<std::string> indexes;
};

// C starts as OpenWithC makes it: K|V, k1|one, k2|first, its primary index PK. Each step
// may reuse the pages a step before it freed, some of which this process still holds.
struct OtherProcessCase {
    const char* name;
    std::vector<OtherProcessStep> steps;
};
const OtherProcessCase kOtherProcessChanges[] = {
    {"a column added, then another dropped",
     {{{"ALTER TABLE C ADD (N INTEGER)", "UPDATE C SET N = 5 WHERE K = 'k2'"},
       {"K|V|N", "k1|one|-", "k2|first|5"},
       {"PK"}},
      {{"ALTER TABLE C DROP (V)", "UPDATE C SET N = 6 WHERE K = 'k1'"},
       {"K|N", "k1|6", "k2|5"},
       {"PK"}}}},
    {"the table dropped and made again with other columns, twice",
     {{{"DROP TABLE C",
        "CREATE TABLE C (K VARCHAR(10) NOT NULL, W INTEGER, X VARCHAR(5), PRIMARY KEY PK (K))",
        "INSERT INTO C (K, W, X) VALUES ('k7', 7, 'x')"},
       {"K|W|X", "k7|7|x"},
       {"PK"}},
      {{"DROP TABLE C", "CREATE TABLE C (K VARCHAR(10) NOT NULL, V VARCHAR(20))",
        "INSERT INTO C (K, V) VALUES ('k9', NULL), ('k8', 'eight')"},
       {"K|V", "k8|eight", "k9|-"},
       {}}}},
    {"an index made, then dropped",
     {{{"CREATE INDEX BYV ON C (V)", "UPDATE C SET V = 'zero' WHERE K = 'k1'"},
       {"K|V", "k1|zero", "k2|first"},
       {"BYV", "PK"}},
      {{"DROP INDEX C.BYV", "INSERT INTO C (K, V) VALUES ('k3', 'three')"},
       {"K|V", "k1|zero", "k2|first", "k3|three"},
       {"PK"}}}},
};

// Runs each step of the case in a forked process of its own (all started before this one
// opens the file) while this one waits between two statements, and checks what this one
// sees next; with `cursorOpen` a cursor on another table stays open throughout and reads
// on unchanged.
void RunOtherProcessCase(const OtherProcessCase& c, bool cursorOpen) {
    testing::CursorDatabase storage;
    std::vector<std::unique_ptr<test::ForkedChild>> others;
    for (const OtherProcessStep& step : c.steps) {
        others.push_back(
            std::make_unique<test::ForkedChild>(Changer(storage.file, step.statements)));
    }
    const std::unique_ptr<QueryFile> file = OpenWithC(storage.file);
    TZEMTable d;
    auto readD = [&d] {
        std::vector<std::string> keys;
        for (d.First(); !d.Eof(); d.Next()) keys.push_back(d.Fields(0).GetAsString());
        return keys;
    };
    if (cursorOpen) {
        file->Exec("CREATE TABLE D (K INTEGER NOT NULL, PRIMARY KEY PK (K))");
        file->Exec("INSERT INTO D (K) VALUES (1), (2), (3)");
        d.SetDatabaseName("db");
        d.SetTableName("D");
        d.Open();
        d.Next();
    }
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "step " << i);
        others[i]->Send('g');
        ASSERT_EQ(others[i]->Wait(), 0);
        EXPECT_EQ(file->Rows("SELECT * FROM C ORDER BY K"), c.steps[i].rows);
        EXPECT_EQ(IndexNames(), c.steps[i].indexes);
        if (cursorOpen) {
            EXPECT_EQ(readD(), (std::vector<std::string>{"1", "2", "3"}));
        }
    }
}

TEST(SharedDefinitionChangesByAnotherProcess, EachStepLeavesWhatThisProcessSeesNext) {
    for (const OtherProcessCase& c : kOtherProcessChanges) {
        for (const bool cursorOpen : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (cursorOpen ? ", a cursor open" : ""));
            try {
                RunOtherProcessCase(c, cursorOpen);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// The file's bytes after the script, run on an exclusively opened file as each statement's
// own change and then in one transaction, with `toggle` set to `on` for the run.
std::string ScriptBytes(bool& toggle, bool on) {
    toggle = on;
    QueryFile file(true);
    test::SqliteOracle oracle;
    RunScript(file, oracle, false);
    RunScript(file, oracle, true);
    file.database.Close();
    toggle = true;
    return test::DatabaseBytesWithoutWriteCounters(file.storage.file);
}

// The file's bytes after a fixed script on an exclusively opened file do not depend on what
// the page manager keeps between statements.
TEST(QueryAfterDdl, TheFileHoldsTheSameBytesWithNothingKeptBetweenStatements) {
    const std::string kept = ScriptBytes(TZEMDiskPageManager::KeepsInternalFiles, true);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(kept == ScriptBytes(TZEMDiskPageManager::KeepsInternalFiles, false));
}

// Nor on whether a table's cursors share one copy of its definitions or each copies them
// at every open; the script agrees with SQLite either way.
TEST(QueryAfterDdl, TheFileHoldsTheSameBytesWhetherCursorsShareDefinitions) {
    const std::string shared = ScriptBytes(TZEMLocalCursor::SharesDefinitions, true);
    ASSERT_FALSE(shared.empty());
    EXPECT_TRUE(shared == ScriptBytes(TZEMLocalCursor::SharesDefinitions, false));
}

}  // namespace
}  // namespace orlo::engine

// A read-only result of a plain scan over an exclusively open file takes its rows from the
// table as they are read; here it is compared with the same result copied whole before its
// first row, over tables of many shapes: definitions, count, every value both ways, record
// numbers, bookmarks, searches, filters and the refusal to edit are the same.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/sql/result_seen.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

// Each table: its statements, then what to select from it. Rows enough for several batches
// of the deferred copy (they grow to 4096 rows).
struct Shape {
    const char* name;
    std::vector<std::string> make;
    std::vector<const char*> selects;
};

std::vector<std::string> Many(int rows, const std::function<std::string(int)>& insert) {
    std::vector<std::string> statements;
    for (int i = 0; i < rows; ++i) statements.push_back(insert(i));
    return statements;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"plain columns of each kind, one row",
         {"CREATE TABLE T (I INTEGER, S VARCHAR(12), F FLOAT, D DATE, B BOOLEAN, L LARGEINT)",
          "INSERT INTO T VALUES (1, 'one', 1.5, '2026-03-04', TRUE, 12345678901)"},
         {"SELECT * FROM T", "SELECT L, S FROM T", "SELECT S AS NAME, I FROM T"}},
        {"no rows",
         {"CREATE TABLE T (I INTEGER, S VARCHAR(12))"},
         {"SELECT * FROM T", "SELECT S FROM T"}},
        {"NULLs, BLOBs and memos over several batches",
         Joined({"CREATE TABLE T (I INTEGER, S VARCHAR(12), M MEMO, X BLOB)"},
                Many(5000,
                     [](int i) {
                         const std::string n = std::to_string(i);
                         return i % 7 == 0
                                    ? "INSERT INTO T VALUES (" + n + ", NULL, NULL, NULL)"
                                    : "INSERT INTO T VALUES (" + n + ", 's" + n + "', 'memo " + n +
                                          std::string(i % 300, 'm') + "', 'blob " + n + "')";
                     })),
         {"SELECT * FROM T", "SELECT X, I, M FROM T"}},
        {"deleted rows, an autoincrement key, NOT NULL, a default and indexes",
         Joined(Joined({"CREATE TABLE T (K AUTOINC, N INTEGER NOT NULL, S VARCHAR(8) DEFAULT "
                        "'dflt', PRIMARY KEY PK (K), INDEX BYS (S))"},
                       Many(1500,
                            [](int i) {
                                return "INSERT INTO T (N, S) VALUES (" +
                                       std::to_string((i * 37) % 1000) + ", 'v" +
                                       std::to_string(i % 50) + "')";
                            })),
                {"DELETE FROM T WHERE N < 300", "INSERT INTO T (N) VALUES (7)"}),
         {"SELECT * FROM T", "SELECT S, K FROM T"}},
    };
    return shapes;
}

// A database component "db" over a fresh file open exclusively, holding one shape.
class ShapeFile {
  public:
    explicit ShapeFile(const Shape& shape) {
        EngineStartup();
        RegisterSqlExpressionParser();
        database_.SetDatabaseName("db");
        database_.SetDatabaseFileName(storage.file);
        database_.Exclusive = true;
        database_.Open();
        // The table first, then its rows in one transaction.
        for (std::size_t i = 0; i < shape.make.size(); ++i) {
            if (i == 1) database_.StartTransaction();
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(shape.make[i]);
            query.ExecSQL();
        }
        if (database_.InTransaction()) database_.Commit(false);
    }

    void Run(const std::string& sql) {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(sql);
        query.ExecSQL();
    }

    // The file's bytes once closed, each page's write counter (which starts at a random
    // value) left out.
    std::string Bytes() {
        database_.Close();
        return test::DatabaseBytesWithoutWriteCounters(storage.file);
    }

    testing::CursorDatabase storage;

  private:
    TZEMDatabase database_;
};

// The rows the result table holds so far.
std::int64_t RowsThere(TZEMQuery& result) {
    return result.Cursor()->TableData->RecordManager->RecordCount;
}

TEST(DeferredResult, ShowsWhatTheWholeCopyShows) {
    for (const Shape& shape : Shapes()) {
        ShapeFile file(shape);
        for (const char* select : shape.selects) {
            SCOPED_TRACE(std::string(shape.name) + ": " + select);
            testing::Seen copied;
            {
                const orlo::test::ScopedSwitch off(TZEMAO::DeferredRowsAllowed, false);
                copied = testing::SeenOf(*testing::OpenedQuery(select));
            }
            const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
            result->First();
            if (copied.count > 1) {
                EXPECT_LT(RowsThere(*result), copied.count) << "the rows were all copied at once";
            }
            const testing::Seen deferred = testing::SeenOf(*result);
            testing::ExpectSameSeen(deferred, copied);
        }
    }
}

// Results read while their table changes leave the same bytes in the file as whole copies.
TEST(DeferredResult, LeavesTheFileAsTheWholeCopyDoes) {
    std::string bytes[2];
    for (const bool allow : {false, true}) {
        const orlo::test::ScopedSwitch allowed(TZEMAO::DeferredRowsAllowed, allow);
        ShapeFile file(Shapes()[2]);
        {
            const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery("SELECT * FROM T");
            const std::unique_ptr<TZEMQuery> other = testing::OpenedQuery("SELECT I, M FROM T");
            result->First();
            other->MoveBy(3);
            file.Run("UPDATE T SET S = 'x', M = 'changed' WHERE I < 100");
            EXPECT_EQ(testing::DataSetRows(*result).size(), 5000U);
            other->Last();
            file.Run("DELETE FROM T WHERE I > 4000");
        }
        bytes[allow] = file.Bytes();
    }
    EXPECT_EQ(bytes[0].size(), bytes[1].size());
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the file differs";
}

// One query component opened again and again: its first row is read as it opens (through
// the scan its statement still holds then), its table changes, then the rest is read; each
// opening shows what the whole copy shows at that opening.
TEST(DeferredResult, ReopenedAndChangedAfterItsFirstRowShowsWhatTheWholeCopyShows) {
    const char* const changes[] = {
        "DELETE FROM T WHERE K < 400",
        "INSERT INTO T (N, S) VALUES (1, 'new')",
        "UPDATE T SET S = 'u', N = N + 1 WHERE K > 1200",
        "DELETE FROM T",
        "INSERT INTO T (N) VALUES (2)",
    };
    for (const char* select :
         {"SELECT * FROM T", "SELECT S, K FROM T", "SELECT N AS NUM, S FROM T"}) {
        SCOPED_TRACE(select);
        std::vector<std::string> seen[2];
        for (const bool allow : {false, true}) {
            const orlo::test::ScopedSwitch allowed(TZEMAO::DeferredRowsAllowed, allow);
            ShapeFile file(Shapes()[3]);
            TZEMQuery query;
            query.SetDatabaseName("db");
            query.SetSQL(select);
            for (const char* change : changes) {
                query.Open();
                seen[allow].push_back(query.Eof() ? "(empty)" : testing::RowText(query));
                file.Run(change);
                for (const std::string& row : testing::DataSetRows(query)) {
                    seen[allow].push_back(row);
                }
                seen[allow].push_back("count " + std::to_string(query.RecordCount()));
                query.Close();
            }
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

// The shapes the whole copy keeps: a WHERE, an ORDER BY, DISTINCT, TOP, an expression,
// a join, a live result, and a file open for other processes too.
TEST(DeferredResult, OtherShapesAreCopiedWhole) {
    ShapeFile file(Shapes()[3]);
    const char* const selects[] = {
        "SELECT * FROM T WHERE N > 5",
        "SELECT * FROM T ORDER BY N",
        "SELECT DISTINCT S FROM T",
        "SELECT TOP 3 * FROM T",
        "SELECT N + 1 FROM T",
        "SELECT A.K FROM T A, T B WHERE A.K = B.K",
        "SELECT COUNT(*), S FROM T GROUP BY S",
    };
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
        result->First();
        EXPECT_EQ(RowsThere(*result), result->RecordCount());
    }
}

}  // namespace
}  // namespace orlo::engine

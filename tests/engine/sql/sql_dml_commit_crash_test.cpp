// Writing statements interrupted at every file event of their commit: a child process
// runs the statement over a real file while the fault injector ends it at the Nth write,
// sync or size change, for every N in turn; and a power cut after each event of one
// recorded run of the statement committed with a flush, unsynced changes kept or lost. The file
// reopened in a fresh process holds the statement (or the whole explicit transaction) entirely or
// not at all - a multi-row INSERT ... VALUES, which posts row by row, a prefix of its rows - and
// the index on K lists exactly the table's records in key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/file/rollback_journal.h"
#include "tests/engine/sql/keyed_table.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/power_cut_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/fault_injector.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::WithDatabase;
using testing::WriteWholeFile;

constexpr int kRows = 12;

void Attach(TZEMTable& table) {
    table.SetDatabaseName("crash");
    table.SetTableName("T");
}

void Execute(TZEMQuery& query, const std::string& text) {
    TZEMLocalSQLProcessor processor(&query);
    processor.SetSQL(text);
    processor.Execute();
}

// T(ID, K) with an index IK on K and kRows records whose keys repeat.
void CreateTemplate(const std::string& file) {
    ASSERT_EQ(test::RunInChild([&] {
                  WithDatabase(file, [](TZEMQuery&) {
                      testing::CreateKeyedTable("crash", "T", "IK", 0, kRows,
                                                [](int i) { return (i * 5) % 7; });
                  });
                  return 0;
              }),
              0);
}

std::vector<std::string> Rows(TZEMTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        rows.push_back(std::to_string(table.Fields(0).GetAsInteger()) + ":" +
                       std::to_string(table.Fields(1).GetAsInteger()));
    }
    return rows;
}

// The table's records, sorted, as read by a fresh process; or what is wrong with the
// index (keys out of order, records missing or added) or with opening the file.
std::string StateInFreshProcess(const std::string& file) {
    test::ForkedChild reader([&](const test::ChildChannel& channel) {
        std::string state;
        try {
            WithDatabase(file, [&](TZEMQuery&) {
                TZEMTable plain;
                Attach(plain);
                plain.Open();
                std::vector<std::string> rows = Rows(plain);
                TZEMTable byKey;
                Attach(byKey);
                byKey.SetIndexName("IK");
                byKey.Open();
                std::vector<std::int64_t> keys;
                for (byKey.First(); !byKey.Eof(); byKey.Next()) {
                    keys.push_back(byKey.Fields(1).GetAsInteger());
                }
                std::vector<std::string> indexed = Rows(byKey);
                std::sort(rows.begin(), rows.end());
                std::sort(indexed.begin(), indexed.end());
                if (!std::is_sorted(keys.begin(), keys.end())) {
                    state = "index keys out of order";
                } else if (indexed != rows) {
                    state = "index lists other records than the table";
                } else {
                    for (const std::string& row : rows) state += row + " ";
                }
            });
        } catch (const EZEMException& e) {
            state = "error " + std::to_string(e.NativeError()) + ": " + e.what();
        }
        for (char c : state) channel.Send(c);
        return 0;
    });
    std::string state;
    for (char c = reader.Receive(); c != 0; c = reader.Receive()) state += c;
    EXPECT_EQ(reader.Wait(), 0);
    return state;
}

struct Statement {
    const char* what;
    const char* text;
    bool flushed;                       // durable once it returned
    std::vector<const char*> prefixes;  // statements whose outcome may be left as well
};

const Statement kStatements[] = {
    {"UPDATE of the indexed column", "UPDATE T SET K = 10 - K WHERE K > 1", false, {}},
    {"DELETE of every record", "DELETE FROM T", false, {}},
    {"INSERT ... SELECT", "INSERT INTO T SELECT ID + 100, K + 1 FROM T WHERE ID > 3", false, {}},
    {"multi-row INSERT",
     "INSERT INTO T VALUES (201, 3), (202, -1), (203, 9), (204, 3)",
     false,
     {"INSERT INTO T VALUES (201, 3)", "INSERT INTO T VALUES (201, 3), (202, -1)",
      "INSERT INTO T VALUES (201, 3), (202, -1), (203, 9)"}},
    {"six DELETEs in one transaction",
     "START TRANSACTION; DELETE FROM T WHERE ID = 1; DELETE FROM T WHERE K = 3; "
     "DELETE FROM T WHERE ID > 11; DELETE FROM T WHERE K = 0; DELETE FROM T WHERE ID = 2; "
     "DELETE FROM T WHERE ID = 9; COMMIT FLUSH",
     true,
     {}},
};

// The template file and, for one statement, the state before and after it.
class DmlCommitCrash : public ::testing::Test {
  protected:
    void SetUp() override {
        EngineStartup();
        RegisterSqlExpressionParser();
        CreateTemplate(file_);
        original_ = ReadWholeFile(file_);
        before_ = StateInFreshProcess(file_);
    }

    void Reset() {
        WriteWholeFile(file_, original_);
        TZEMDatabaseFile::DeleteFile(RollbackJournal::NameFor(file_));
    }

    std::string After(const std::string& text) {
        Reset();
        EXPECT_EQ(test::RunInChild([&] {
                      WithDatabase(file_, [&](TZEMQuery& query) { Execute(query, text); });
                      return 0;
                  }),
                  0);
        return StateInFreshProcess(file_);
    }

    // The states an interrupted statement may leave: before it, after it, or after one of
    // its prefixes.
    std::set<std::string> Allowed(const Statement& s, const std::string& after) {
        std::set<std::string> allowed{before_, after};
        for (const char* prefix : s.prefixes) allowed.insert(After(prefix));
        return allowed;
    }

    // The faults of a power cut after each event of one recorded run of the statement
    // committed with FLUSH.
    std::vector<std::string> CheckEveryCut(const Statement& s) {
        // An implicit change commits without a flush, which promises nothing across a power
        // cut: each statement runs in a transaction that commits with FLUSH.
        const std::string text =
            s.flushed ? s.text : "START TRANSACTION; " + std::string(s.text) + "; COMMIT FLUSH";
        const std::string after = After(text);
        const std::set<std::string> allowed = Allowed(s, after);
        Reset();
        test::PowerCutDisk disk;
        disk.Track(file_);
        disk.Track(RollbackJournal::NameFor(file_));
        std::size_t returned = 0;
        {
            testing::PowerCutRecording recording(disk);
            WithDatabase(file_, [&](TZEMQuery& query) {
                Execute(query, text);
                returned = disk.Count();
            });
        }
        constexpr std::uint32_t kSeedsPerCut = 2;
        return testing::CheckEveryCut(disk, kSeedsPerCut, [&](std::size_t events) -> std::string {
            const std::string state = StateInFreshProcess(file_);
            if (events >= returned) {
                return state == after ? "" : "flushed commit lost: " + state;
            }
            return allowed.count(state) ? "" : "a mix: " + state;
        });
    }

    testing::MemoryBackedTempFolders inMemory_;
    testing::CursorDatabase storage_;
    std::string file_ = storage_.file;
    std::vector<std::uint8_t> original_;
    std::string before_;
};

TEST_F(DmlCommitCrash, KilledAtEveryFileEventLeavesTheStatementWholeOrAbsent) {
    for (const Statement& s : kStatements) {
        const std::string after = After(s.text);
        ASSERT_NE(after, before_) << s.what;
        const std::set<std::string> allowed = Allowed(s, after);
        bool completed = false;
        for (std::int64_t nth = 1; !completed && nth < 1000; ++nth) {
            SCOPED_TRACE(::testing::Message() << s.what << ", killed at event " << nth);
            Reset();
            test::ForkedChild writer([&](const test::ChildChannel& channel) {
                WithDatabase(file_, [&](TZEMQuery& query) {
                    test::FaultInjector::Arm(nth, test::FaultAction::Exit);
                    SetFileFaultHook(testing::InjectedFileFault);
                    Execute(query, s.text);
                    channel.Send('d');
                });
                return 0;
            });
            const bool returned = writer.Receive() == 'd';
            const int status = writer.Wait();
            ASSERT_TRUE(status == 0 || status == test::FaultInjector::kCrashed)
                << "writer status " << status;
            completed = status == 0;
            const std::string state = StateInFreshProcess(file_);
            if (returned && s.flushed) {
                EXPECT_EQ(state, after) << "a flushed commit was lost";
            } else {
                EXPECT_TRUE(allowed.count(state)) << state;
            }
        }
        EXPECT_TRUE(completed) << s.what;
    }
}

TEST_F(DmlCommitCrash, APowerCutAfterAnyEventLeavesTheFlushedStatementWholeOrAbsent) {
    for (const Statement& s : kStatements) {
        SCOPED_TRACE(s.what);
        const auto failures = CheckEveryCut(s);
        EXPECT_TRUE(failures.empty()) << testing::DescribeCutFailures(failures);
    }
}

}  // namespace
}  // namespace orlo::engine

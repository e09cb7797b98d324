// Shortcuts of a unique index's checks and inserts against the searches and full keys they spare,
// over random scripts with fixed seeds, each step's answer, the rows and the file's bytes
// compared with the shortcut off and each change's success with SQLite's:
// - a unique check that takes the answer of the key search just before it (a key searched,
//   not found, then added), with two components of one table each searching its own unique
//   index and keys from a small range, so that a key one component searched is often added or
//   freed by the other before the first adds it; on a shared file a key another process adds
//   after the search is found by the check; the same scripts against inserts that take the
//   position such a search found for their key in the last leaf;
// - updates whose key columns keep their record bytes, which skip that index's key upkeep
//   and unique check: an integer key, a unique case-insensitive text, a float and a
//   descending nullable integer index, edits that leave keys alone, change a text only in
//   case, or move a value to or from NULL and 0 (the rows read in every index's order); the
//   same scripts against updates whose insert phase compares the keys again instead of taking
//   the answer its remove phase found;
// - unique checks that open the index's root only for their own search, over a primary key
//   and a unique text filled mostly in rising order past a few leaves, with keys added
//   again, added inside, searched for first, deleted, and transactions committed and rolled
//   back; the same scripts again against unique checks that compare a key with a copy of
//   the entry the last insert placed at the tree's end instead of reading that leaf;
// - that copy after each change that moves the tree's last entry otherwise (the last record
//   deleted, its key updated up or down, a key added by another component, the inserts
//   rolled back), with keys then added below, at and past the old and new last entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/components/switched_script.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

void Define(TZEMTable& table) {
    table.FieldDefs().Add("K", ftInteger, 0, true);
    table.FieldDefs().Add("U", ftInteger);
    table.FieldDefs().Add("V", ftInteger);
    table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
    table.IndexDefs().Add("UU", "U", ixUnique);
}

std::string Text(TField& field) {
    return field.IsNull() ? "-" : field.GetAsString();
}

std::string RowOf(TZEMTable& table) {
    return Text(table.Fields(0)) + "|" + Text(table.Fields(1)) + "|" + Text(table.Fields(2));
}

// Runs on SQLite the change the engine made (or refused with engineError): both succeed or
// both fail. The step's answer is the statement and the engine's error, if any.
std::string SameOnSqlite(test::SqliteOracle& sqlite, const std::string& sql,
                         const std::string& engineError) {
    std::string sqliteError;
    try {
        sqlite.Execute(sql);
    } catch (const std::exception& e) {
        sqliteError = e.what();
    }
    EXPECT_EQ(engineError.empty(), sqliteError.empty())
        << sql << ": engine '" << engineError << "', SQLite '" << sqliteError << "'";
    return sql + ": " + (engineError.empty() ? "ok" : engineError);
}

// A change made by the component and the same change on SQLite: both succeed or both fail.
// Its answer is the statement and the engine's error, if any.
template <typename Work>
std::string ChangeOnBoth(TZEMTable& table, test::SqliteOracle& sqlite, const std::string& sql,
                         const Work& change) {
    std::string engineError;
    try {
        change();
    } catch (const std::exception& e) {
        engineError = e.what();
        if (table.State() != dsBrowse) table.Cancel();
    }
    return SameOnSqlite(sqlite, sql, engineError);
}

using testing::ScriptOutcome;

// Table D made in the file and opened by two components: the first in the primary key's
// order, the second in the unique index's.
void OpenBothOrders(testing::TableFile& file, TZEMTable (&tables)[2]) {
    for (TZEMTable& table : tables) file.Attach(table, "D");
    Define(tables[0]);
    tables[0].CreateTable();
    tables[0].SetIndexName("PK");
    tables[1].SetIndexName("UU");
    for (TZEMTable& table : tables) table.Open();
}

// The rows in the primary key's order, then the file's bytes once both components and the
// database are closed.
void CloseBoth(testing::TableFile& file, TZEMTable (&tables)[2], ScriptOutcome& outcome) {
    for (tables[0].First(); !tables[0].Eof(); tables[0].Next()) {
        outcome.rows.push_back(RowOf(tables[0]));
    }
    for (TZEMTable& table : tables) table.Close();
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
}

// SQLite's table of Define's columns, for scripts that make each change on both.
class WithSqliteTable {
  public:
    WithSqliteTable() {
        sqlite_.Execute("CREATE TABLE d(k INTEGER PRIMARY KEY, u INTEGER UNIQUE, v INTEGER)");
    }
    std::vector<std::string> SqliteRows() { return sqlite_.Rows("SELECT * FROM d ORDER BY k"); }

  protected:
    test::SqliteOracle sqlite_;
};

// Runs a random script on the engine and replays its changes on SQLite, step by step.
class Script : public WithSqliteTable {
  public:
    explicit Script(std::uint32_t seed) : random_(seed) {}

    ScriptOutcome Run() {
        ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable tables[2];
        OpenBothOrders(file, tables);
        bool inTransaction = false;
        std::vector<int> searched = {0, 0};
        // The component whose search found the record it stands on in the step before, -1
        // when none: only such a record is updated or deleted, as no other change came since.
        int found = -1;
        for (int step = 0; step < 300; ++step) {
            const int who = static_cast<int>(random_() % 2);
            TZEMTable& table = tables[who];
            const bool standsOnFound = std::exchange(found, -1) == who;
            // Mostly the value this component searched last.
            auto value = [&] {
                return random_() % 2 == 0 ? searched[who] : static_cast<int>(random_() % 24);
            };
            const unsigned what = random_() % 16;
            std::string answer = std::to_string(who) + " ";
            if (what < 6) {
                searched[who] = static_cast<int>(random_() % 24);
                table.SetKey();
                table.Fields(who).SetAsInteger(searched[who]);
                if (table.GotoKey()) found = who;
                answer += "find " + std::to_string(searched[who]) + ": " +
                          (found == who ? RowOf(table) : "-");
            } else if (what < 11) {
                // The other column from this side's search of the other one, often a clash.
                const int k = who == 0 ? value() : static_cast<int>(random_() % 24);
                const int u = who == 1 ? value() : static_cast<int>(random_() % 24);
                answer += ChangeOnBoth(table, sqlite_,
                                       "INSERT INTO d VALUES (" + std::to_string(k) + ", " +
                                           std::to_string(u) + ", " + std::to_string(step) + ")",
                                       [&] {
                                           table.Append();
                                           table.Fields(0).SetAsInteger(k);
                                           table.Fields(1).SetAsInteger(u);
                                           table.Fields(2).SetAsInteger(step);
                                           table.Post();
                                       });
            } else if (what < 13 && standsOnFound) {
                const int k = who == 0 ? value() : table.Fields(0).GetAsInteger();
                const int u = who == 1 ? value() : table.Fields(1).GetAsInteger();
                answer += ChangeOnBoth(table, sqlite_,
                                       "UPDATE d SET k = " + std::to_string(k) +
                                           ", u = " + std::to_string(u) +
                                           " WHERE k = " + table.Fields(0).GetAsString(),
                                       [&] {
                                           table.Edit();
                                           table.Fields(0).SetAsInteger(k);
                                           table.Fields(1).SetAsInteger(u);
                                           table.Post();
                                       });
            } else if (what == 13 && standsOnFound) {
                answer += ChangeOnBoth(table, sqlite_,
                                       "DELETE FROM d WHERE k = " + table.Fields(0).GetAsString(),
                                       [&] { table.Delete(); });
            } else {
                answer += testing::StartOrEndTransaction(file.database, sqlite_, inTransaction,
                                                         what % 2 == 0, [&] {
                                                             for (TZEMTable& each : tables)
                                                                 each.Refresh();
                                                         });
            }
            outcome.steps.push_back(answer);
        }
        if (inTransaction) {
            file.database.Commit(false);
            sqlite_.Execute("COMMIT");
        }
        CloseBoth(file, tables, outcome);
        return outcome;
    }

  private:
    std::mt19937 random_;
};

// The scripts of each seed with the switch on and off, and their rows against SQLite's.
void ExpectScriptsAlike(bool& allowed) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing::ExpectSwitchedScriptAlike<Script>(allowed, seed);
    }
}

TEST(SearchedAbsence, UniqueChecksAfterSearchesAnswerAsTheirOwnSearches) {
    ExpectScriptsAlike(TZEMBTreeRecordIndex::SearchedAbsenceAllowed);
}

// The same scripts: a key searched and missed in the last leaf, then added there by either
// component (or refused by the other index), or another change between.
TEST(SearchedInsertPosition, InsertsAfterSearchesLeaveWhatTheirOwnSearchLeaves) {
    ExpectScriptsAlike(TZEMBTreeRecordIndex::SearchedInsertPositionAllowed);
}

// A shared file: the key searched here and not found is added by another process before
// this one adds it.
TEST(SearchedAbsence, AKeyAnotherProcessAddsAfterTheSearchIsADuplicate) {
    testing::TableFile file(true);
    TZEMTable table;
    file.Attach(table, "D");
    Define(table);
    table.CreateTable();
    table.SetIndexName("PK");
    table.Open();
    for (int k = 0; k < 100; k += 2) {
        table.Append();
        table.Fields(0).SetAsInteger(k);
        table.Fields(1).SetAsInteger(k);
        table.Post();
    }
    table.SetKey();
    table.Fields(0).SetAsInteger(51);
    ASSERT_FALSE(table.GotoKey());
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        auto session = file.storage.Connect(true, "other");
        testing::OpenCursor theirs(*session, "D");
        if (theirs.Insert(51, "151") != 0) return 2;
        channel.Send('a');
        return channel.Receive() == 'e' ? 0 : 1;
    });
    ASSERT_EQ(child.Receive(), 'a');
    std::string error;
    try {
        table.Append();
        table.Fields(0).SetAsInteger(51);
        table.Fields(1).SetAsInteger(-51);
        table.Post();
    } catch (const std::exception& e) {
        error = e.what();
        table.Cancel();
    }
    EXPECT_NE(error.find("Duplicate"), std::string::npos) << error;
    child.Send('e');
    EXPECT_EQ(child.Wait(), 0);
}

constexpr int kRecords = 40;
const char* const kIndexes[] = {"PK", "UT", "IF", "IN"};

std::string Sql(TField& field, bool text) {
    if (field.IsNull()) return "NULL";
    return text ? "'" + field.GetAsString() + "'" : field.GetAsString();
}

class Edits {
  public:
    explicit Edits(std::uint32_t seed) : random_(seed) {
        sqlite_.Execute(
            "CREATE TABLE d(k INTEGER PRIMARY KEY, t TEXT COLLATE NOCASE UNIQUE, f REAL, n "
            "INTEGER)");
    }

    ScriptOutcome Run() {
        ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable table;
        file.Attach(table, "D");
        table.FieldDefs().Add("K", ftInteger, 0, true);
        table.FieldDefs().Add("T", ftString, 12);
        table.FieldDefs().Add("F", ftFloat);
        table.FieldDefs().Add("N", ftInteger);
        table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
        table.IndexDefs().Add("UT", "T", ixUnique | ixCaseInsensitive);
        table.IndexDefs().Add("IF", "F", 0);
        table.IndexDefs().Add("IN", "N", ixDescending);
        table.CreateTable();
        table.SetIndexName("PK");
        table.Open();
        for (int k = 0; k < kRecords; ++k) {
            table.Append();
            table.Fields(0).SetAsInteger(k);
            table.Fields(1).SetAsString("t" + std::to_string(k));
            table.Fields(2).SetAsFloat(k % 5);
            if (k % 3 != 0) table.Fields(3).SetAsInteger(k % 4);
            table.Post();
            Insert(table);
        }
        for (int step = 0; step < 250; ++step) {
            table.SetKey();
            table.Fields(0).SetAsInteger(static_cast<int>(random_() % kRecords));
            if (!table.GotoKey()) continue;
            const std::string where = "WHERE k = " + table.Fields(0).GetAsString();
            std::string sql, error;
            try {
                table.Edit();
                Change(table);
                sql = "UPDATE d SET k = " + Sql(table.Fields(0), false) +
                      ", t = " + Sql(table.Fields(1), true) +
                      ", f = " + Sql(table.Fields(2), false) +
                      ", n = " + Sql(table.Fields(3), false) + " " + where;
                table.Post();
            } catch (const std::exception& e) {
                error = e.what();
                table.Cancel();
            }
            outcome.steps.push_back(SameOnSqlite(sqlite_, sql, error));
        }
        for (const char* index : kIndexes) {
            table.SetIndexName(index);
            for (table.First(); !table.Eof(); table.Next()) {
                outcome.rows.push_back(std::string(index) + " " + Text(table.Fields(0)) + "|" +
                                       Text(table.Fields(1)) + "|" + Text(table.Fields(2)) + "|" +
                                       Text(table.Fields(3)));
            }
        }
        table.Close();
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }

  private:
    void Insert(TZEMTable& table) {
        sqlite_.Execute("INSERT INTO d VALUES (" + Sql(table.Fields(0), false) + ", " +
                        Sql(table.Fields(1), true) + ", " + Sql(table.Fields(2), false) + ", " +
                        Sql(table.Fields(3), false) + ")");
    }

    // Mostly keeps a column; else a case change, a new value, NULL or 0.
    void Change(TZEMTable& table) {
        if (random_() % 6 == 0)
            table.Fields(0).SetAsInteger(kRecords + static_cast<int>(random_() % 20));
        switch (random_() % 5) {
            case 0: {
                std::string text = table.Fields(1).GetAsString();
                for (char& c : text) c = static_cast<char>(c ^ (std::isalpha(c) ? 0x20 : 0));
                table.Fields(1).SetAsString(text);
                break;
            }
            case 1:
                table.Fields(1).SetAsString("t" + std::to_string(random_() % (2 * kRecords)));
                break;
            default:
                break;
        }
        TField& number = table.Fields(2 + static_cast<int>(random_() % 2));
        switch (random_() % 4) {
            case 0:
                number.Clear();
                break;
            case 1:
                number.SetAsInteger(0);
                break;
            case 2:
                number.SetAsInteger(static_cast<int>(random_() % 4));
                break;
            default:
                break;
        }
    }

    std::mt19937 random_;
    test::SqliteOracle sqlite_;
};

// Each shortcut of an update's key upkeep against the key comparisons it spares.
TEST(UnchangedKeyBytes, UpdatesLeaveWhatTheFullKeysLeave) {
    const struct {
        const char* what;
        bool& allowed;
    } shortcuts[] = {
        {"key bytes compared first", TZEMBTreeRecordIndex::UnchangedKeyBytesAllowed},
        {"the remove phase's answer taken", TZEMBTreeRecordIndex::KeyChangeAnsweredOnceAllowed},
    };
    for (const auto& shortcut : shortcuts) {
        for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(shortcut.what) + ", seed " + std::to_string(seed));
            Edits bytes(seed);
            testing::ExpectSameOutcomes(bytes.Run(),
                                        testing::RunWithSwitchOff<Edits>(shortcut.allowed, seed));
        }
    }
}

// Mostly rising keys, so that the kept leaf answers most unique checks, the others left to
// the rightmost edge and to the search.
class RisingKeys {
  public:
    explicit RisingKeys(std::uint32_t seed) : random_(seed) {
        sqlite_.Execute("CREATE TABLE d(k INTEGER PRIMARY KEY, t TEXT UNIQUE, v INTEGER)");
    }

    ScriptOutcome Run() {
        ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable table;
        file.Attach(table, "D");
        table.FieldDefs().Add("K", ftInteger, 0, true);
        table.FieldDefs().Add("T", ftString, 40);
        table.FieldDefs().Add("V", ftInteger);
        table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
        table.IndexDefs().Add("UT", "T", ixUnique);
        table.CreateTable();
        table.SetIndexName("PK");
        table.Open();
        bool inTransaction = false;
        int next = 0;
        for (int step = 0; step < 700; ++step) {
            const unsigned what = random_() % 20;
            auto any = [&] {
                return static_cast<int>(random_() % static_cast<unsigned>(next + 1));
            };
            std::string answer;
            if (what < 13) {
                // Rising, else a key or text there may be.
                const int k = what < 10 ? next++ : any();
                const int t = what == 11 ? any() : k;
                answer = ChangeOnBoth(table, sqlite_,
                                      "INSERT INTO d VALUES (" + std::to_string(k) + ", '" +
                                          Text(t) + "', " + std::to_string(step) + ")",
                                      [&] {
                                          table.Append();
                                          table.Fields(0).SetAsInteger(k);
                                          table.Fields(1).SetAsString(Text(t));
                                          table.Fields(2).SetAsInteger(step);
                                          table.Post();
                                      });
            } else if (what < 16) {
                const int k = any();
                table.SetKey();
                table.Fields(0).SetAsInteger(k);
                const bool found = table.GotoKey();
                answer = "find " + std::to_string(k) + (found ? ": there" : ": none");
                if (found && what == 15) {
                    answer += ", " + ChangeOnBoth(table, sqlite_,
                                                  "DELETE FROM d WHERE k = " + std::to_string(k),
                                                  [&] { table.Delete(); });
                }
            } else {
                answer = testing::StartOrEndTransaction(file.database, sqlite_, inTransaction,
                                                        what % 2 == 0, [&] { table.Refresh(); });
            }
            outcome.steps.push_back(answer);
        }
        if (inTransaction) {
            file.database.Commit(false);
            sqlite_.Execute("COMMIT");
        }
        for (const char* index : {"PK", "UT"}) {
            table.SetIndexName(index);
            for (table.First(); !table.Eof(); table.Next()) {
                outcome.rows.push_back(std::string(index) + " " + table.Fields(0).GetAsString() +
                                       "|" + table.Fields(1).GetAsString());
            }
        }
        table.Close();
        file.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
        return outcome;
    }

    std::vector<std::string> SqliteRows() {
        std::vector<std::string> rows;
        for (const char* order : {"k", "t"}) {
            for (const std::string& row :
                 sqlite_.Rows(std::string("SELECT k, t FROM d ORDER BY ") + order)) {
                rows.push_back(std::string(order[0] == 'k' ? "PK " : "UT ") + row);
            }
        }
        return rows;
    }

  private:
    // Texts as long as the column, so that few fit a page.
    static std::string Text(int n) {
        std::string text = std::to_string(n);
        return "t" + std::string(39 - text.size(), '0') + text;
    }

    std::mt19937 random_;
    test::SqliteOracle sqlite_;
};

TEST(KnownLastEntry, UniqueChecksAnswerAsWithTheLastLeafRead) {
    for (const std::uint32_t seed : {20261216u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing::ExpectSwitchedScriptAlike<RisingKeys>(TZEMBTreeRecordIndex::KnownLastEntryAllowed,
                                                       seed);
    }
}

// Keys 0 to 199 added in rising order (the last 50 in an open transaction), then one change
// that moves the tree's last entry in another way than an insert at its end, then records
// whose key and unique value are each below, at and past the old and new last entries.
class LastEntryMoves : public WithSqliteTable {
  public:
    enum Change { kNone, kLastDeleted, kLastUpdatedUp, kLastUpdatedDown, kOtherAdds, kRollback };
    explicit LastEntryMoves(std::uint32_t change) : change_(static_cast<Change>(change)) {}

    ScriptOutcome Run() {
        ScriptOutcome outcome;
        testing::TableFile file;
        TZEMTable tables[2];
        OpenBothOrders(file, tables);
        TZEMTable& table = tables[0];
        auto insert = [&](TZEMTable& into, int k, int u) {
            outcome.steps.push_back(ChangeOnBoth(
                into, sqlite_,
                "INSERT INTO d VALUES (" + std::to_string(k) + ", " + std::to_string(u) + ", NULL)",
                [&] {
                    into.Append();
                    into.Fields(0).SetAsInteger(k);
                    into.Fields(1).SetAsInteger(u);
                    into.Post();
                }));
        };
        auto update = [&](int from, int to) {
            table.SetKey();
            table.Fields(0).SetAsInteger(from);
            EXPECT_TRUE(table.GotoKey());
            outcome.steps.push_back(ChangeOnBoth(table, sqlite_,
                                                 "UPDATE d SET k = " + std::to_string(to) +
                                                     ", u = " + std::to_string(to) +
                                                     " WHERE k = " + std::to_string(from),
                                                 [&] {
                                                     table.Edit();
                                                     table.Fields(0).SetAsInteger(to);
                                                     table.Fields(1).SetAsInteger(to);
                                                     table.Post();
                                                 }));
        };
        bool inTransaction = false;
        auto transaction = [&](bool commit) {
            outcome.steps.push_back(
                testing::StartOrEndTransaction(file.database, sqlite_, inTransaction, commit, [&] {
                    for (TZEMTable& each : tables) each.Refresh();
                }));
        };
        transaction(true);
        for (int k = 0; k < 200; ++k) {
            if (k == 150) {
                transaction(true);
                transaction(true);
            }
            insert(table, k, k);
        }
        switch (change_) {
            case kNone:
                break;
            case kLastDeleted:
                table.SetKey();
                table.Fields(0).SetAsInteger(199);
                EXPECT_TRUE(table.GotoKey());
                outcome.steps.push_back(ChangeOnBoth(table, sqlite_, "DELETE FROM d WHERE k = 199",
                                                     [&] { table.Delete(); }));
                break;
            case kLastUpdatedUp:
                update(199, 500);
                break;
            case kLastUpdatedDown:
                update(199, -5);
                break;
            case kOtherAdds:
                insert(tables[1], 300, 300);
                break;
            case kRollback:
                transaction(false);
                transaction(true);
                break;
        }
        // Each value probes the primary key (with a new unique value), then the unique index
        // (with a new key).
        for (const int probe : {-5, 120, 149, 150, 198, 199, 200, 300, 500, 501}) {
            insert(table, probe, probe + 10000);
            insert(table, probe + 20000, probe);
        }
        if (inTransaction) transaction(true);
        CloseBoth(file, tables, outcome);
        return outcome;
    }

  private:
    Change change_;
};

TEST(KnownLastEntry, ChangesThatMoveTheLastEntryAreSeenByTheNextUniqueCheck) {
    const struct {
        const char* what;
        LastEntryMoves::Change change;
    } cases[] = {
        {"nothing changed", LastEntryMoves::kNone},
        {"the last record deleted", LastEntryMoves::kLastDeleted},
        {"the last key updated up", LastEntryMoves::kLastUpdatedUp},
        {"the last key updated down", LastEntryMoves::kLastUpdatedDown},
        {"a key past it added by another component", LastEntryMoves::kOtherAdds},
        {"the last inserts rolled back", LastEntryMoves::kRollback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LastEntryMoves known(c.change);
        const ScriptOutcome answered = known.Run();
        testing::ExpectSameOutcomes(answered, testing::RunWithSwitchOff<LastEntryMoves>(
                                                  TZEMBTreeRecordIndex::KnownLastEntryAllowed,
                                                  static_cast<std::uint32_t>(c.change)));
        EXPECT_EQ(answered.rows, known.SqliteRows());
    }
}

TEST(RootOpenedLate, UniqueChecksAnswerAsWithTheRootOpenedFirst) {
    for (const std::uint32_t seed : {20261215u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing::ExpectSwitchedScriptAlike<RisingKeys>(TZEMBTreeRecordIndex::RootOpenedLateAllowed,
                                                       seed);
    }
}

}  // namespace
}  // namespace orlo::engine

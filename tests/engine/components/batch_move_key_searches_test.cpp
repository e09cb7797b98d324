// BatchMove's key searches and inserts where they answer without a descent from the root,
// each against the descents: the rows, the error, key searches after the move (in the key,
// and in an index of equal values) and the file's bytes equal those of the descents, and
// the rows equal SQLite's merge.
// - Into an empty table from a source read in the order of the key, the key searches and
//   unique checks meet keys past the key's last entry: integer keys, keys that hold a prefix
//   of a text (values apart only past it), case-insensitive and descending keys, with keys
//   met again and keys falling midway. A key another process adds past the last one is found.
// - Into a table holding every other key (or every third), searches and inserts go to the
//   leaf the last descent reached when the key lies between two of its entries: keys merged
//   rising, falling and in a random order with repeats, over the same kinds of key, the
//   merge that also deletes what the source lacks, and a move rolled back before it runs
//   again. On a shared file, keys another process removes and adds between searches here
//   are seen by the searches.
// - Keys searched, missed in the last leaf and then added take the position the search found
//   for them: over the same merges in one transaction, and over merges into a unique index of
//   values where some appends clash (they fail and the move goes on) or an update clashes (the
//   move ends there, and what it moved is committed).
// - The same merges and clashes with updates that re-enter a changed key after taking the
//   remove phase's answer of whether it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/storage/index/btree_record_index.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

struct Row {
    int k;
    std::string t;
    int v;
};

enum class Key : std::uint8_t { Integer, IntegerAndLongText, NoCaseText, Descending };

// BatchMove's modes used here: update and append; that, then delete what the source lacks.
constexpr std::uint8_t kMerge = 1;
constexpr std::uint8_t kMergeAndSync = 5;

struct Case {
    const char* what;
    Key key;
    std::vector<Row> rows;
    // Keys searched with GotoKey after the move.
    std::vector<Row> searched;
    // The destination's rows before the move.
    std::vector<Row> held = {};
    std::uint8_t mode = kMerge;
    // The move runs once in a transaction rolled back before it runs.
    bool rolledBackFirst = false;
    // Values searched with GotoKey in the index IV after the move.
    std::vector<int> values = {};
    // IV unique: a record whose value another holds is refused.
    bool uniqueValues = false;
    // The move runs in one transaction, committed after it (an error or not): its searches
    // and inserts meet a tree no commit changed between them.
    bool inTransaction = false;
};

// Texts of 39 letters that share their first 35: the key holds a prefix of them.
std::string Long(int n) {
    return std::string(35, 'x') + std::to_string(1000 + n);
}

std::vector<Row> Rising(int from, int to, int step = 1) {
    std::vector<Row> rows;
    for (int k = from; k <= to; k += step) rows.push_back({k, "t" + std::to_string(k), k * 3});
    return rows;
}

std::vector<Row> Join(std::vector<std::vector<Row>> parts) {
    std::vector<Row> rows;
    for (auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
}

std::vector<Case> RisingCases() {
    std::vector<Row> longTexts, noCase, descending;
    for (int n = 0; n < 400; ++n) longTexts.push_back({n / 50, Long(n % 50), n});
    longTexts.push_back({7, Long(49), -1});  // the last key again
    longTexts.push_back({7, Long(10), -2});  // a key below the last, same prefix
    longTexts.push_back({8, Long(0), -3});
    for (int n = 0; n < 300; ++n) noCase.push_back({n, "k" + std::to_string(1000 + n), n});
    noCase.push_back({-1, "K1299", -1});  // the last key in other case
    noCase.push_back({-2, "K1000", -2});  // the first
    noCase.push_back({-3, "k2000", -3});
    for (int k = 600; k >= 0; k -= 2) descending.push_back({k, "d", k});
    descending.push_back({0, "again", -1});
    descending.push_back({301, "between", -2});
    return {
        {"integers rising, then met again",
         Key::Integer,
         Join({Rising(1, 500), {{500, "again", -1}, {499, "below", -2}, {501, "past", -3}}}),
         {{501, "", 0}, {502, "", 0}, {500, "", 0}, {1, "", 0}, {0, "", 0}}},
        {"integers falling midway",
         Key::Integer,
         Join({Rising(10, 300, 3), Rising(1, 40), Rising(301, 700)}),
         {{700, "", 0}, {701, "", 0}, {2, "", 0}}},
        {"a key holding a prefix of a text",
         Key::IntegerAndLongText,
         longTexts,
         {{7, Long(49), 0}, {7, Long(50), 0}, {8, Long(0), 0}, {8, Long(1), 0}, {0, Long(0), 0}}},
        {"a case-insensitive text key",
         Key::NoCaseText,
         noCase,
         {{0, "K2000", 0}, {0, "k2001", 0}, {0, "K1299", 0}, {0, "k0999", 0}}},
        {"a descending key",
         Key::Descending,
         descending,
         {{0, "", 0}, {-1, "", 0}, {301, "", 0}, {600, "", 0}, {601, "", 0}}},
    };
}

// The row of key k: texts of the key's kind, values in runs of three (negative: held rows).
Row RowOf(Key key, int k, int sign) {
    std::string text = "k" + std::to_string(10000 + k);
    if (key == Key::IntegerAndLongText) text = Long(k % 9);
    if (key == Key::NoCaseText && k % 3 == 0) text[0] = 'K';
    return {k, text, sign * (k / 3)};
}

std::vector<Row> Keys(Key key, int from, int to, int step, int sign = 1) {
    std::vector<Row> rows;
    for (int k = from; step > 0 ? k <= to : k >= to; k += step) {
        rows.push_back(RowOf(key, k, sign));
    }
    return rows;
}

std::vector<Case> BetweenCases() {
    std::mt19937 rng(20261215u);
    std::vector<Row> shuffled = Keys(Key::Integer, 0, 3000, 1);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    shuffled.resize(2200);
    for (int i = 0; i < 200; ++i) shuffled.push_back(shuffled[rng() % shuffled.size()]);
    std::vector<int> values;
    for (int v = -1001; v <= 1001; v += 3) values.push_back(v);
    auto searched = [](Key key) { return Keys(key, -1, 3001, 7); };
    const std::vector<Row> heldEven = Keys(Key::Integer, 0, 3000, 2, -1);
    return {
        {"every other key, rising", Key::Integer, Keys(Key::Integer, 0, 3000, 1),
         searched(Key::Integer), heldEven, kMerge, false, values},
        {"every other key, falling", Key::Integer, Keys(Key::Integer, 3000, 0, -1),
         searched(Key::Integer), heldEven, kMerge, false, values},
        {"a random order with repeats", Key::Integer, shuffled, searched(Key::Integer),
         Keys(Key::Integer, 0, 3000, 3, -1), kMerge, false, values},
        {"a case-insensitive text key", Key::NoCaseText, Keys(Key::NoCaseText, 0, 2000, 1),
         searched(Key::NoCaseText), Keys(Key::NoCaseText, 0, 2000, 2, -1), kMerge, false, values},
        {"a descending key", Key::Descending, Keys(Key::Descending, 2000, 0, -1),
         searched(Key::Descending), Keys(Key::Descending, 0, 2000, 2, -1), kMerge, false, values},
        {"a key holding a prefix of a text", Key::IntegerAndLongText,
         Keys(Key::IntegerAndLongText, 0, 900, 1), searched(Key::IntegerAndLongText),
         Keys(Key::IntegerAndLongText, 0, 900, 2, -1), kMerge, false, values},
        {"merged, then what the source lacks deleted", Key::Integer, Keys(Key::Integer, 0, 3000, 3),
         searched(Key::Integer), heldEven, kMergeAndSync, false, values},
        {"a move rolled back, then run again", Key::Integer, Keys(Key::Integer, 1, 3000, 2),
         searched(Key::Integer), heldEven, kMerge, true, values},
    };
}

// Every other key held with a value of its own, merged with every key: each value the
// source's own, but every seventh odd key takes the value of the odd key two below (its
// append fails) and clashAt, when given, takes the value of the key below it (its update, or
// its append, fails).
std::vector<Case> ClashCases() {
    std::vector<Row> held, rows;
    for (int k = 0; k <= 3000; ++k) {
        if (k % 2 == 0) held.push_back({k, "held", -k - 1});
        rows.push_back({k, "t" + std::to_string(k), k});
    }
    for (Row& row : rows) {
        if (row.k % 2 == 1 && row.k % 7 == 0) row.v = row.k - 2;
    }
    std::vector<Row> endsMidway = rows;
    endsMidway[1500].v = 1499;
    std::vector<int> values;
    for (int v = -3002; v <= 3001; v += 5) values.push_back(v);
    const std::vector<Row> searched = Keys(Key::Integer, -1, 3001, 7);
    return {
        {"appends of values other records hold fail", Key::Integer, rows, searched, held, kMerge,
         false, values, true},
        {"an update to a value another record holds ends the move", Key::Integer, endsMidway,
         searched, held, kMerge, false, values, true},
    };
}

void Define(TZEMTable& table, Key key, bool uniqueValues = false) {
    table.FieldDefs().Add("K", ftInteger, 0, key != Key::NoCaseText);
    table.FieldDefs().Add("T", ftString, 40, key == Key::NoCaseText);
    table.FieldDefs().Add("V", ftInteger);
    switch (key) {
        case Key::Integer:
            table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
            break;
        case Key::IntegerAndLongText:
            table.IndexDefs().Add("PK", "K;T", ixPrimary | ixUnique);
            break;
        case Key::NoCaseText:
            table.IndexDefs().Add("PK", "T", ixPrimary | ixUnique | ixCaseInsensitive);
            break;
        case Key::Descending:
            table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique | ixDescending);
            break;
    }
    // A second index the appends fill beside the key.
    table.IndexDefs().Add("IV", "V", uniqueValues ? ixUnique : 0);
}

std::string Text(TField& field) {
    return field.IsNull() ? "-" : field.GetAsString();
}

// What a move leaves: rows, error, searches after it and the file's bytes.
struct Outcome {
    std::vector<std::string> rows;
    std::string error;
    std::vector<std::string> found;
    std::string bytes;
};

std::string RowText(TZEMTable& table) {
    return Text(table.Fields(0)) + "|" + Text(table.Fields(1)) + "|" + Text(table.Fields(2));
}

void Append(TZEMTable& table, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        table.Append();
        table.Fields(0).SetAsInteger(row.k);
        table.Fields(1).SetAsString(row.t);
        table.Fields(2).SetAsInteger(row.v);
        table.Post();
    }
}

bool FindKey(TZEMTable& table, Key kind, const Row& key) {
    table.SetIndexName("PK");
    table.SetKey();
    if (kind == Key::NoCaseText) {
        table.FieldByName("T").SetAsString(key.t);
    } else {
        table.FieldByName("K").SetAsInteger(key.k);
        if (kind == Key::IntegerAndLongText) table.FieldByName("T").SetAsString(key.t);
    }
    return table.GotoKey();
}

Outcome Move(const Case& c) {
    Outcome outcome;
    testing::TableFile file;
    TZEMTable source, dest;
    file.Attach(source, "S");
    file.Attach(dest, "D");
    Define(source, c.key, c.uniqueValues);
    Define(dest, c.key, c.uniqueValues);
    source.IndexDefs().Clear();  // read in the order the rows were added
    source.CreateTable();
    dest.CreateTable();
    source.Open();
    Append(source, c.rows);
    dest.Open();
    Append(dest, c.held);
    if (c.rolledBackFirst) {
        file.database.StartTransaction();
        dest.BatchMove(source, c.mode);
        file.database.Rollback();
        dest.Refresh();
    }
    if (c.inTransaction) file.database.StartTransaction();
    try {
        dest.BatchMove(source, c.mode);
    } catch (const std::exception& e) {
        outcome.error = e.what();
        // An update refused leaves the record in edit, for the caller to drop.
        if (dest.State() != dsBrowse) dest.Cancel();
    }
    if (c.inTransaction) file.database.Commit(false);
    for (const Row& key : c.searched) {
        outcome.found.push_back(FindKey(dest, c.key, key) ? RowText(dest) : "-");
    }
    dest.SetIndexName("IV");
    for (const int value : c.values) {
        dest.SetKey();
        dest.FieldByName("V").SetAsInteger(value);
        outcome.found.push_back(dest.GotoKey() ? RowText(dest) : "-");
    }
    dest.SetIndexName("PK");
    for (dest.First(); !dest.Eof(); dest.Next()) outcome.rows.push_back(RowText(dest));
    std::sort(outcome.rows.begin(), outcome.rows.end());
    source.Close();
    dest.Close();
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return outcome;
}

std::vector<std::string> SqliteRows(const Case& c) {
    test::SqliteOracle sqlite;
    std::string key;
    switch (c.key) {
        case Key::Integer:
            key = "PRIMARY KEY (k)";
            break;
        case Key::IntegerAndLongText:
            key = "PRIMARY KEY (k, t)";
            break;
        case Key::NoCaseText:
            key = "PRIMARY KEY (t)";
            break;
        case Key::Descending:
            key = "PRIMARY KEY (k DESC)";
            break;
    }
    sqlite.Execute("CREATE TABLE s(k INTEGER, t TEXT, v INTEGER)");
    const std::string text = c.key == Key::NoCaseText ? "TEXT COLLATE NOCASE" : "TEXT";
    sqlite.Execute("CREATE TABLE d(k INTEGER, t " + text + ", v INTEGER, " + key + ")");
    sqlite.Execute("BEGIN");
    for (const auto& [table, rows] : {std::pair{"s", &c.rows}, std::pair{"d", &c.held}}) {
        for (const Row& row : *rows) {
            sqlite.Execute(std::string("INSERT INTO ") + table + " VALUES (" +
                           std::to_string(row.k) + ", '" + row.t + "', " + std::to_string(row.v) +
                           ")");
        }
    }
    const std::string conflict = c.key == Key::NoCaseText           ? "t"
                                 : c.key == Key::IntegerAndLongText ? "k, t"
                                                                    : "k";
    sqlite.Execute("INSERT INTO d SELECT * FROM s WHERE true ORDER BY rowid ON CONFLICT(" +
                   conflict + ") DO UPDATE SET k = excluded.k, t = excluded.t, v = excluded.v");
    if (c.mode == kMergeAndSync) {
        sqlite.Execute("DELETE FROM d WHERE (" + conflict + ") NOT IN (SELECT " + conflict +
                       " FROM s)");
    }
    sqlite.Execute("COMMIT");
    std::vector<std::string> rows = sqlite.Rows("SELECT * FROM d");
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Each case's move with the shortcut and with it off leaves the same, and SQLite's rows.
void ExpectShortcutLeavesWhatDescentsLeave(bool& allowed, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome answered = Move(c);
        Outcome searched;
        {
            const orlo::test::ScopedSwitch off(allowed, false);
            searched = Move(c);
        }
        EXPECT_EQ(answered.error, searched.error);
        EXPECT_EQ(answered.rows, searched.rows);
        EXPECT_EQ(answered.found, searched.found);
        EXPECT_TRUE(answered.bytes == searched.bytes) << "the files differ";
        if (c.uniqueValues) {
            EXPECT_NE(answered.error, "") << "no record was refused";
        } else {
            EXPECT_EQ(answered.error, "");
            EXPECT_EQ(answered.rows, SqliteRows(c));
        }
    }
}

TEST(BatchMoveRisingKeys, AnswersPastTheLastKeyLeaveWhatTheSearchesLeave) {
    ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::PastLastAnswersAllowed,
                                          RisingCases());
}

// The last leaf tried only while it serves, and on every search.
TEST(BatchMoveBetweenKeys, TheLastLeafLeavesWhatDescentsFromTheRootLeave) {
    for (const bool skips : {true, false}) {
        SCOPED_TRACE(skips ? "skipped after turning a key away" : "tried on every search");
        const orlo::test::ScopedSwitch tried(TZEMBTreeRecordIndex::TurnedAwayLeafSkipsAllowed,
                                             skips);
        ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::LastLeafAllowed,
                                              BetweenCases());
    }
}

TEST(BatchMoveBetweenKeys, SkippingALastLeafThatTurnedAKeyAwayLeavesWhatTryingItLeaves) {
    ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::TurnedAwayLeafSkipsAllowed,
                                          BetweenCases());
}

// The last leaf's way copied as far as its levels are read, and whole.
TEST(BatchMoveBetweenKeys, TheLastLeafsWayCopiedAsFarAsReadLeavesWhatWholeWaysLeave) {
    ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::UsedPathLevelsAllowed,
                                          BetweenCases());
}

TEST(BatchMoveBetweenKeys, InsertsAtThePositionTheirSearchFoundLeaveWhatTheirOwnSearchLeaves) {
    std::vector<Case> cases = BetweenCases();
    for (Case& c : ClashCases()) cases.push_back(std::move(c));
    // Not the sync: its temporary index of the source is refused in a transaction.
    for (Case& c : cases) c.inTransaction = c.mode == kMerge;
    ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::SearchedInsertPositionAllowed,
                                          cases);
}

// Updates of found records (their key kept, their value changed) whose insert phase takes
// the remove phase's answer of which keys changed, against comparing the keys again.
TEST(BatchMoveBetweenKeys, UpdatesTakingTheirKeyChangesOnceLeaveWhatComparingAgainLeaves) {
    std::vector<Case> cases = BetweenCases();
    for (Case& c : ClashCases()) cases.push_back(std::move(c));
    ExpectShortcutLeavesWhatDescentsLeave(TZEMBTreeRecordIndex::KeyChangeAnsweredOnceAllowed,
                                          cases);
}

// A multi-user file: keys added in order here, then one past them by another process,
// which a key search here finds.
TEST(BatchMoveRisingKeys, AKeyAnotherProcessAddsPastTheLastIsFound) {
    testing::TableFile file(true);
    TZEMTable table;
    file.Attach(table, "R");
    Define(table, Key::Integer);
    table.CreateTable();
    table.SetIndexName("PK");
    table.Open();
    auto append = [](TZEMTable& t, int k) {
        t.Append();
        t.Fields(0).SetAsInteger(k);
        t.Fields(2).SetAsInteger(k);
        t.Post();
    };
    auto find = [](TZEMTable& t, int k) {
        t.SetKey();
        t.Fields(0).SetAsInteger(k);
        return t.GotoKey();
    };
    for (int k = 1; k <= 200; ++k) {
        append(table, k);
        ASSERT_TRUE(find(table, k));
        ASSERT_FALSE(find(table, k + 1));
    }
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        auto session = file.storage.Connect(true, "other");
        testing::OpenCursor theirs(*session, "R");
        if (theirs.Insert(1000, "theirs") != 0) return 2;
        channel.Send('a');
        return channel.Receive() == 'e' ? 0 : 1;
    });
    ASSERT_EQ(child.Receive(), 'a');
    EXPECT_TRUE(find(table, 1000));
    EXPECT_FALSE(find(table, 1001));
    child.Send('e');
    EXPECT_EQ(child.Wait(), 0);
}

// A shared file: this process searches keys in the middle of the table while another
// process removes a range around them (their leaves merge away) and adds keys between others.
TEST(BatchMoveBetweenKeys, KeysAnotherProcessChangesBetweenSearchesAreSeen) {
    testing::TableFile file(true);
    TZEMTable table;
    file.Attach(table, "R");
    Define(table, Key::Integer);
    table.CreateTable();
    table.Open();
    file.database.StartTransaction();
    Append(table, Keys(Key::Integer, 0, 3000, 2));
    file.database.Commit(false);
    for (const int k : {1500, 1502, 1504}) {
        ASSERT_TRUE(FindKey(table, Key::Integer, RowOf(Key::Integer, k, 1)));
    }
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        auto session = file.storage.Connect(true, "other");
        testing::OpenCursor theirs(*session, "R");
        // A delete leaves the cursor where the next step passes a record: passes until none
        // is left in the range.
        for (bool deleted = true; deleted;) {
            deleted = false;
            theirs.cursor.First();
            while (theirs.Next()) {
                const std::int64_t k = theirs.Number();
                if (k < 1000 || k > 2000) continue;
                if (theirs.Delete() != 0) return 2;
                deleted = true;
            }
        }
        for (int k = 2501; k <= 2999; k += 2) {
            if (theirs.Insert(k, RowOf(Key::Integer, k, 1).t) != 0) return 3;
        }
        channel.Send('c');
        return channel.Receive() == 'e' ? 0 : 1;
    });
    ASSERT_EQ(child.Receive(), 'c');
    for (const int k : {1500, 1502, 1504, 1000, 2000, 998, 2002, 2501, 2502, 2503, 2999}) {
        const bool present = k % 2 == 1 || k < 1000 || k > 2000;
        EXPECT_EQ(FindKey(table, Key::Integer, RowOf(Key::Integer, k, 1)), present) << k;
    }
    child.Send('e');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine

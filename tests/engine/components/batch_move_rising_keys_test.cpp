// BatchMove into an empty table from a source read in the order of the key, where the key
// searches and unique checks meet keys past the key's last entry and answer without a
// search: the rows, the error, the key searches after the move and the file's bytes equal
// those the searches give, and the rows equal SQLite's upsert, over integer keys, keys
// that hold a prefix of a text (values apart only past it), case-insensitive and
// descending keys, with keys met again and keys falling midway. A key another process
// adds past the last one is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

struct Case {
    const char* what;
    Key key;
    std::vector<Row> rows;
    // Keys searched with GotoKey after the move.
    std::vector<Row> searched;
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

std::vector<Case> Cases() {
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

void Define(TZEMTable& table, Key key) {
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
    table.IndexDefs().Add("IV", "V", 0);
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

Outcome Move(const Case& c) {
    Outcome outcome;
    testing::TableFile file;
    TZEMTable source, dest;
    file.Attach(source, "S");
    file.Attach(dest, "D");
    Define(source, c.key);
    Define(dest, c.key);
    source.IndexDefs().Clear();  // read in the order the rows were added
    source.CreateTable();
    dest.CreateTable();
    source.Open();
    for (const Row& row : c.rows) {
        source.Append();
        source.Fields(0).SetAsInteger(row.k);
        source.Fields(1).SetAsString(row.t);
        source.Fields(2).SetAsInteger(row.v);
        source.Post();
    }
    dest.Open();
    try {
        dest.BatchMove(source, 1);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    dest.SetIndexName("PK");
    for (const Row& key : c.searched) {
        dest.SetKey();
        if (c.key == Key::NoCaseText) {
            dest.FieldByName("T").SetAsString(key.t);
        } else {
            dest.FieldByName("K").SetAsInteger(key.k);
            if (c.key == Key::IntegerAndLongText) dest.FieldByName("T").SetAsString(key.t);
        }
        const bool found = dest.GotoKey();
        outcome.found.push_back(found ? Text(dest.Fields(0)) + "|" + Text(dest.Fields(1)) : "-");
    }
    for (dest.First(); !dest.Eof(); dest.Next()) {
        outcome.rows.push_back(Text(dest.Fields(0)) + "|" + Text(dest.Fields(1)) + "|" +
                               Text(dest.Fields(2)));
    }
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
    for (const Row& row : c.rows) {
        sqlite.Execute("INSERT INTO s VALUES (" + std::to_string(row.k) + ", '" + row.t + "', " +
                       std::to_string(row.v) + ")");
    }
    const std::string conflict = c.key == Key::NoCaseText           ? "t"
                                 : c.key == Key::IntegerAndLongText ? "k, t"
                                                                    : "k";
    sqlite.Execute("INSERT INTO d SELECT * FROM s WHERE true ORDER BY rowid ON CONFLICT(" +
                   conflict + ") DO UPDATE SET k = excluded.k, t = excluded.t, v = excluded.v");
    std::vector<std::string> rows = sqlite.Rows("SELECT * FROM d");
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST(BatchMoveRisingKeys, AnswersPastTheLastKeyLeaveWhatTheSearchesLeave) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const Outcome answered = Move(c);
        Outcome searched;
        {
            const orlo::test::ScopedSwitch off(TZEMBTreeRecordIndex::PastLastAnswersAllowed, false);
            searched = Move(c);
        }
        EXPECT_EQ(answered.error, searched.error);
        EXPECT_EQ(answered.error, "");
        EXPECT_EQ(answered.rows, searched.rows);
        EXPECT_EQ(answered.found, searched.found);
        EXPECT_TRUE(answered.bytes == searched.bytes);
        EXPECT_EQ(answered.rows, SqliteRows(c));
    }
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

}  // namespace
}  // namespace orlo::engine

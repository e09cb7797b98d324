// BatchMove over random rows with its shortcuts against their old paths: the update's checks
// taking the reads already made (the record appender's read of the record it edits, the
// post's check for the table's existence check) against reading the record again, the
// appender's read stamped by the read itself against a stamp taken apart, and texts
// copied from slot to slot against read, cut and written again. The rows, the error and the
// file's bytes are the same either way, and the rows are those of SQLite running the same
// merge row by row. Texts
// hold letters beyond ASCII, values are NULL now and then, a unique text index refuses some
// appended rows (the move ends with the count of failures), a key may come twice in the
// source, and a BLOB column takes the dataset's own edit and post.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/record_appender.h"
#include "engine/components/table.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/disk_table_data.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261215;

struct Row {
    int k;
    std::string t;
    bool vNull;
    int v;
};

// The text of key k: a leading letter of windows-1250 beyond ASCII or not, and the key.
std::string TextOf(int k) {
    static const char* const kLeads[] = {"\xE8", "\xF8", "\x8A", "a", "Z"};
    return kLeads[k % 5] + std::to_string(k);
}

struct Rows {
    std::vector<Row> source, held;
};

// Held: 300 keys of 0..899 with old texts. Source: 600 rows of keys in 0..899 (some twice);
// about one row in ten of a key met first takes the old text of a held key, which the unique
// text index refuses unless that key was updated before.
Rows RandomRows() {
    std::mt19937 random(kSeed);
    Rows rows;
    std::set<int> held;
    while (held.size() < 300) held.insert(static_cast<int>(random() % 900));
    for (const int k : held) {
        rows.held.push_back({k, TextOf(k) + "o", random() % 7 == 0, static_cast<int>(random())});
    }
    const std::vector<int> heldKeys(held.begin(), held.end());
    std::set<int> met = held;
    for (int i = 0; i < 600; ++i) {
        const int k = static_cast<int>(random() % 900);
        std::string t = TextOf(k);
        // Only a key met for the first time is appended: an update keeps its key's own text.
        if (met.insert(k).second && random() % 10 == 0) {
            t = TextOf(heldKeys[random() % heldKeys.size()]) + "o";
        }
        rows.source.push_back({k, t, random() % 7 == 0, static_cast<int>(random() % 1000)});
    }
    return rows;
}

struct Case {
    const char* name;
    std::uint8_t mode;
    bool blob;
    bool inTransaction;
};

const Case kCases[] = {
    {"append new only", 0, false, true},
    {"update and append", 1, false, true},
    {"update and append, each row committed", 1, false, false},
    {"update and append, a BLOB column", 1, true, true},
    {"delete what is there", 3, false, true},
    {"update what is there", 4, false, true},
    {"update and append, then delete what the source lacks", 5, false, true},
};

std::string BlobOf(const Row& row) {
    return "blob" + std::to_string(row.k * 7 + row.v);
}

void Define(TZEMTable& table, bool blob, bool destination) {
    table.FieldDefs().Add("K", ftInteger, 0, true);
    table.FieldDefs().Add("T", ftString, 16);
    table.FieldDefs().Add("V", ftInteger);
    if (blob) table.FieldDefs().Add("B", ftBlob);
    if (!destination) return;
    table.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
    table.IndexDefs().Add("UT", "T", ixUnique);
    table.IndexDefs().Add("IV", "V", 0);
}

void Append(TZEMTable& table, const std::vector<Row>& rows, bool blob) {
    for (const Row& row : rows) {
        table.Append();
        table.FieldByName("K").SetAsInteger(row.k);
        table.FieldByName("T").SetAsString(row.t);
        if (!row.vNull) table.FieldByName("V").SetAsInteger(row.v);
        if (blob && !row.vNull) table.FieldByName("B").SetAsString(BlobOf(row));
        table.Post();
    }
}

struct Outcome {
    std::vector<std::string> rows;
    std::string error;
    std::string bytes;
};

std::string Text(TField& field) {
    return field.IsNull() ? "-" : field.GetAsString();
}

Outcome Move(const Case& c, const Rows& rows) {
    Outcome outcome;
    testing::TableFile file;
    TZEMTable source, dest;
    file.Attach(source, "S");
    file.Attach(dest, "D");
    Define(source, c.blob, false);
    Define(dest, c.blob, true);
    source.CreateTable();
    dest.CreateTable();
    source.Open();
    Append(source, rows.source, c.blob);
    dest.Open();
    Append(dest, rows.held, c.blob);
    dest.SetIndexName("PK");
    if (c.inTransaction) file.database.StartTransaction();
    try {
        dest.BatchMove(source, c.mode);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    if (c.inTransaction) file.database.Commit(false);
    for (dest.First(); !dest.Eof(); dest.Next()) {
        std::string row;
        for (std::int32_t i = 0; i < dest.FieldCount(); ++i) {
            row += (i ? "|" : "") + Text(dest.Fields(i));
        }
        outcome.rows.push_back(row);
    }
    source.Close();
    dest.Close();
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return outcome;
}

std::string Values(const Row& row, bool blob) {
    std::string values = std::to_string(row.k) + ", '" + row.t + "', " +
                         (row.vNull ? "NULL" : std::to_string(row.v));
    if (blob) values += row.vNull ? ", NULL" : ", '" + BlobOf(row) + "'";
    return values;
}

// The same merge in SQLite, row by row in the source's order.
std::vector<std::string> SqliteRows(const Case& c, const Rows& rows) {
    test::SqliteOracle sqlite;
    const std::string blob = c.blob ? ", b BLOB" : "";
    sqlite.Execute("CREATE TABLE d(k INTEGER PRIMARY KEY, t TEXT UNIQUE, v INTEGER" + blob + ")");
    for (const Row& row : rows.held) {
        sqlite.Execute("INSERT INTO d VALUES (" + Values(row, c.blob) + ")");
    }
    for (const Row& row : rows.source) {
        const bool there =
            sqlite.Integer("EXISTS (SELECT 1 FROM d WHERE k = " + std::to_string(row.k) + ")",
                           {}) != 0;
        if (there && c.mode == 3) {
            sqlite.Execute("DELETE FROM d WHERE k = " + std::to_string(row.k));
        } else if (there && c.mode != 0) {
            sqlite.Execute("UPDATE d SET (k, t, v" + std::string(c.blob ? ", b" : "") + ") = (" +
                           Values(row, c.blob) + ") WHERE k = " + std::to_string(row.k));
        } else if (!there && c.mode != 3 && c.mode != 4) {
            sqlite.Execute("INSERT OR IGNORE INTO d VALUES (" + Values(row, c.blob) + ")");
        }
    }
    if (c.mode == 5) {
        std::string keys;
        for (const Row& row : rows.source)
            keys += (keys.empty() ? "" : ", ") + std::to_string(row.k);
        sqlite.Execute("DELETE FROM d WHERE k NOT IN (" + keys + ")");
    }
    return sqlite.Rows("SELECT * FROM d ORDER BY k");
}

// Each shortcut turned off, against all of them on.
struct OldPath {
    const char* name;
    std::vector<bool*> switches;
};

TEST(BatchMoveUpdates, ShortcutsLeaveWhatTheirOldPathsLeaveAndWhatSqliteLeaves) {
    const Rows rows = RandomRows();
    const OldPath oldPaths[] = {
        {"records read again for the update's checks",
         {&TZEMLocalCursor::OldRecordReadKeptAllowed,
          &TZEMDiskTableData::CheckedRecordKeptAllowed}},
        {"texts read, cut and written again", {&TZEMRecordAppender::TextSlotCopiesAllowed}},
        {"the update's read stamped apart from it", {&TZEMRecordAppender::ReadStampedOnceAllowed}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(kSeed));
        const Outcome shortcuts = Move(c, rows);
        EXPECT_EQ(shortcuts.rows, SqliteRows(c, rows));
        // Appends meet refused texts, so every mode that appends ends with their count.
        EXPECT_EQ(shortcuts.error.empty(), c.mode == 3 || c.mode == 4) << shortcuts.error;
        for (const OldPath& path : oldPaths) {
            SCOPED_TRACE(path.name);
            std::deque<orlo::test::ScopedSwitch> off;
            for (bool* allowed : path.switches) off.emplace_back(*allowed, false);
            const Outcome old = Move(c, rows);
            EXPECT_EQ(shortcuts.error, old.error);
            EXPECT_EQ(shortcuts.rows, old.rows);
            EXPECT_TRUE(shortcuts.bytes == old.bytes) << "the files differ";
        }
    }
}

}  // namespace
}  // namespace orlo::engine

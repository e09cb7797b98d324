// The table component against SQLite on the same random rows: orders by index name and by
// field list, GotoKey and ranges (exclusive ends, key field counts, a descending
// case-insensitive index), a range walked while another table object changes records,
// a filtered walk without index in the order of the unfiltered one, a filter one index
// serves walked in another order, a filtered walk in index order stepping over the records
// it turns down as its search would (a complete bitmap answering its steps where its filter
// answers by the record alone), master and detail against a join; GotoKey while another
// process holds the table; BLOB defaults on a new record; Exists and its checked twin.
#include "engine/components/table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "engine/components/database.h"
#include "engine/components/framework/data_source.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/functions/random_generator.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::DatabaseErrorOf;
using testing::TableFile;

constexpr std::uint32_t kSeed = 20261212;

// Keys(ID LARGEINT, A INTEGER, B STRING(12)) with "PK" on ID, "ByAB" on A;B and
// "ByBDesc" on B descending and case-insensitive; the same rows in SQLite. IDs rise with
// insertion, so ties in the engine's indexes (physical order) and "ID" agree.
class KeysFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        TZEMTable create;
        file.Attach(create, "Keys");
        create.FieldDefs().Add("ID", ftLargeint);
        create.FieldDefs().Add("A", ftInteger);
        create.FieldDefs().Add("B", ftString, 12);
        create.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        create.IndexDefs().Add("ByAB", "A;B", 0);
        TIndexDef& byB = create.IndexDefs().Add("ByBDesc", "B", 0);
        byB.DescFields = "B";
        byB.CaseInsFields = "B";
        create.CreateTable();
        sqlite3_open(":memory:", &db_);
        Sql("CREATE TABLE Keys (ID INTEGER PRIMARY KEY, A INTEGER, B TEXT)");
        std::mt19937 random(kSeed);
        std::set<std::string> seen;
        TZEMTable table;
        file.Attach(table, "Keys");
        table.Open();
        for (std::int64_t id = 1; id <= 300; ++id) {
            // Distinct without regard to case, so that every order is total.
            std::string b;
            do {
                b.clear();
                const int length = 1 + static_cast<int>(random() % 6);
                for (int i = 0; i < length; ++i) {
                    const char letter = static_cast<char>('a' + random() % 6);
                    b += random() % 2 != 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
                }
            } while (!seen.insert(Lower(b)).second);
            const auto a = static_cast<std::int32_t>(random() % 40);
            table.Append();
            table.FieldByName("ID").SetAsLargeInt(id);
            table.FieldByName("A").SetAsInteger(a);
            table.FieldByName("B").SetAsString(b);
            table.Post();
            Sql("INSERT INTO Keys VALUES (" + std::to_string(id) + ", " + std::to_string(a) +
                ", '" + b + "')");
        }
    }
    void TearDown() override { sqlite3_close(db_); }

    static std::string Lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    void Sql(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    std::vector<std::int64_t> SqlIds(const std::string& sql) {
        std::vector<std::int64_t> ids;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
        return ids;
    }
    // Deletes the record through the table, whose index is "PK", and from SQLite.
    void Delete(TZEMTable& table, std::int64_t id) {
        table.SetKey();
        table.FieldByName("ID").SetAsLargeInt(id);
        ASSERT_TRUE(table.GotoKey()) << id;
        table.Delete();
        Sql("DELETE FROM Keys WHERE ID = " + std::to_string(id));
    }
    // Appends the record through the table and inserts it into SQLite.
    void Insert(TZEMTable& table, std::int64_t id, std::int64_t a, const std::string& b) {
        table.Append();
        table.FieldByName("ID").SetAsLargeInt(id);
        table.FieldByName("A").SetAsInteger(static_cast<std::int32_t>(a));
        table.FieldByName("B").SetAsString(b);
        table.Post();
        Sql("INSERT INTO Keys VALUES (" + std::to_string(id) + ", " + std::to_string(a) + ", '" +
            b + "')");
    }
    // Sets the record's A through the table, whose index is "PK", and in SQLite.
    void Update(TZEMTable& table, std::int64_t id, std::int64_t a) {
        table.SetKey();
        table.FieldByName("ID").SetAsLargeInt(id);
        ASSERT_TRUE(table.GotoKey()) << id;
        table.Edit();
        table.FieldByName("A").SetAsInteger(static_cast<std::int32_t>(a));
        table.Post();
        Sql("UPDATE Keys SET A = " + std::to_string(a) + " WHERE ID = " + std::to_string(id));
    }
    // Moves the walk on: it meets the first row of SQLite's `after`, or its end where there
    // is none. False at the end or on a mismatch.
    bool NextIsSqlites(TZEMTable& table, const std::string& after, std::uint32_t seed, int step) {
        const auto expected = SqlIds(after);
        table.Next();
        if (expected.empty()) {
            EXPECT_TRUE(table.Eof()) << "seed " << seed << " step " << step;
            return false;
        }
        EXPECT_FALSE(table.Eof()) << "seed " << seed << " step " << step;
        if (table.Eof()) return false;
        const std::int64_t id = table.FieldByName("ID").GetAsLargeInt();
        EXPECT_EQ(id, expected.front()) << "seed " << seed << " step " << step;
        return id == expected.front();
    }
    // What a filtered walk met: its IDs as it met them (those before an error too), the
    // error, the count asked first (-1: none asked) and the records its searches and steps
    // tested.
    struct FilteredWalk {
        std::vector<std::int64_t> ids;
        std::string error;
        std::int64_t count = -1;
        std::int64_t tested = 0;
    };
    // Filters the open table, counts its records when asked and walks it from the first
    // record forward or from the last backward.
    static FilteredWalk WalkFiltered(TZEMTable& table, const std::string& filter, bool forward,
                                     bool counted) {
        FilteredWalk result;
        try {
            // Filtering reads the first record.
            table.SetFilterText(filter);
            table.SetFiltered(true);
            if (counted) result.count = table.RecordCount();
            const std::int64_t before = ScanRecordsTested();
            if (forward) {
                for (table.First(); !table.Eof(); table.Next()) {
                    result.ids.push_back(table.FieldByName("ID").GetAsLargeInt());
                }
            } else {
                for (table.Last(); !table.Bof(); table.Prior()) {
                    result.ids.push_back(table.FieldByName("ID").GetAsLargeInt());
                }
            }
            result.tested = ScanRecordsTested() - before;
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        return result;
    }
    static std::vector<std::int64_t> Ids(TZEMTable& table) {
        std::vector<std::int64_t> ids;
        for (table.First(); !table.Eof(); table.Next()) {
            ids.push_back(table.FieldByName("ID").GetAsLargeInt());
        }
        return ids;
    }

    TableFile file;
    sqlite3* db_ = nullptr;
};

TEST_F(KeysFixture, OrdersByIndexNameAndFieldListFollowOrderBy) {
    TZEMTable table;
    file.Attach(table, "Keys");
    const struct {
        const char* name;
        bool fieldList;
        const char* order;
        const char* orderBy;
    } cases[] = {
        {"by primary index name", false, "PK", "ID"},
        {"by field list", true, "A;B", "A, B COLLATE NOCASE"},
        {"descending case-insensitive", false, "ByBDesc", "B COLLATE NOCASE DESC"},
        {"no index: physical order", true, "", "ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // While closed and while open, each setter clears the other property.
        if (c.fieldList) {
            table.SetIndexFieldNames(c.order);
            EXPECT_EQ(table.GetIndexName(), "");
        } else {
            table.SetIndexName(c.order);
            EXPECT_EQ(table.GetIndexFieldNames(), "");
        }
        table.Open();
        EXPECT_EQ(Ids(table), SqlIds(std::string("SELECT ID FROM Keys ORDER BY ") + c.orderBy));
        table.Close();
    }
    // Switched while open.
    table.Open();
    table.SetIndexFieldNames("A;B");
    EXPECT_EQ(Ids(table), SqlIds("SELECT ID FROM Keys ORDER BY A, B COLLATE NOCASE"));
    table.SetIndexName("ByBDesc");
    EXPECT_EQ(table.GetIndexFieldNames(), "");
    EXPECT_EQ(Ids(table), SqlIds("SELECT ID FROM Keys ORDER BY B COLLATE NOCASE DESC"));
    table.Close();
}

TEST_F(KeysFixture, OrderEdgeCases) {
    TZEMTable table;
    file.Attach(table, "Keys");
    table.SetIndexName("NoSuchIndex");
    table.Open();
    EXPECT_EQ(Ids(table), SqlIds("SELECT ID FROM Keys ORDER BY ID")) << "no current index";
    table.Close();
    table.SetIndexFieldNames("B;A");
    EXPECT_NE(DatabaseErrorOf([&] { table.Open(); }), "(nothing raised)");
    EXPECT_FALSE(table.GetActive());
    EXPECT_EQ(table.Cursor(), nullptr) << "a failing open leaves no cursor";
    table.SetTableName(" ");
    EXPECT_NE(DatabaseErrorOf([&] { table.Open(); }).find("Missing TableName property"),
              std::string::npos);
}

TEST_F(KeysFixture, GotoKeyFindsWhatSqliteFinds) {
    TZEMTable table;
    file.Attach(table, "Keys");
    table.SetIndexName("PK");
    table.Open();
    std::mt19937 random(kSeed + 1);
    for (int i = 0; i < 60; ++i) {
        const std::int64_t id = static_cast<std::int64_t>(random() % 400);
        table.Last();
        const std::int64_t before = table.FieldByName("ID").GetAsLargeInt();
        table.SetKey();
        table.FieldByName("ID").SetAsLargeInt(id);
        const bool found = table.GotoKey();
        const auto expected = SqlIds("SELECT ID FROM Keys WHERE ID = " + std::to_string(id));
        ASSERT_EQ(found, !expected.empty()) << "seed " << kSeed << " id " << id;
        EXPECT_EQ(table.FieldByName("ID").GetAsLargeInt(), found ? id : before)
            << "a missing key leaves the position";
    }
    // One key field of two: the first record of that A in index order.
    table.SetIndexFieldNames("A;B");
    for (std::int32_t a = 0; a < 42; ++a) {
        table.SetKey();
        table.SetKeyFieldCount(1);
        table.FieldByName("A").SetAsInteger(a);
        const bool found = table.GotoKey();
        const auto expected = SqlIds("SELECT ID FROM Keys WHERE A = " + std::to_string(a) +
                                     " ORDER BY A, B COLLATE NOCASE");
        ASSERT_EQ(found, !expected.empty()) << a;
        if (found) {
            EXPECT_EQ(table.FieldByName("ID").GetAsLargeInt(), expected.front()) << a;
        }
    }
    // A field outside the current index cannot be part of the key.
    table.SetKey();
    EXPECT_THROW(table.FieldByName("ID").SetAsLargeInt(1), EZEMException);
    table.Cancel();
}

TEST_F(KeysFixture, RangesFollowSqliteRangeQueries) {
    TZEMTable table;
    file.Attach(table, "Keys");
    table.SetIndexFieldNames("A;B");
    table.Open();
    std::mt19937 random(kSeed + 2);
    for (int i = 0; i < 40; ++i) {
        std::int32_t low = static_cast<std::int32_t>(random() % 42);
        std::int32_t high = static_cast<std::int32_t>(random() % 42);
        if (low > high) std::swap(low, high);
        const bool lowOut = random() % 2 != 0;
        const bool highOut = random() % 2 != 0;
        table.SetRangeStart();
        table.SetKeyFieldCount(1);
        table.SetKeyExclusive(lowOut);
        table.FieldByName("A").SetAsInteger(low);
        table.SetRangeEnd();
        table.SetKeyFieldCount(1);
        table.SetKeyExclusive(highOut);
        table.FieldByName("A").SetAsInteger(high);
        table.ApplyRange();
        const std::string where = "A " + std::string(lowOut ? ">" : ">=") + " " +
                                  std::to_string(low) + " AND A " + (highOut ? "<" : "<=") + " " +
                                  std::to_string(high);
        EXPECT_EQ(Ids(table),
                  SqlIds("SELECT ID FROM Keys WHERE " + where + " ORDER BY A, B COLLATE NOCASE"))
            << "seed " << kSeed << ": " << where;
    }
    table.CancelRange();
    EXPECT_EQ(Ids(table), SqlIds("SELECT ID FROM Keys ORDER BY A, B COLLATE NOCASE"));

    // Both key fields, and a range on a descending case-insensitive index (start is the
    // larger text).
    table.SetRangeStart();
    table.FieldByName("A").SetAsInteger(10);
    table.FieldByName("B").SetAsString("c");
    table.SetRangeEnd();
    table.FieldByName("A").SetAsInteger(20);
    table.FieldByName("B").SetAsString("C");
    table.ApplyRange();
    EXPECT_EQ(Ids(table),
              SqlIds("SELECT ID FROM Keys WHERE (A > 10 OR (A = 10 AND B >= 'c' COLLATE NOCASE)) "
                     "AND (A < 20 OR (A = 20 AND B <= 'C' COLLATE NOCASE)) "
                     "ORDER BY A, B COLLATE NOCASE"));
    table.SetIndexName("ByBDesc");
    table.SetRangeStart();
    table.FieldByName("B").SetAsString("DC");
    table.SetRangeEnd();
    table.FieldByName("B").SetAsString("bA");
    table.ApplyRange();
    EXPECT_EQ(Ids(table), SqlIds("SELECT ID FROM Keys WHERE B COLLATE NOCASE <= 'dc' AND "
                                 "B COLLATE NOCASE >= 'ba' ORDER BY B COLLATE NOCASE DESC"));

    // The same range again does not move the cursor.
    table.First();
    table.Next();
    const std::int64_t second = table.FieldByName("ID").GetAsLargeInt();
    table.SetRangeStart();
    table.FieldByName("B").SetAsString("DC");
    table.SetRangeEnd();
    table.FieldByName("B").SetAsString("bA");
    table.ApplyRange();
    EXPECT_EQ(table.FieldByName("ID").GetAsLargeInt(), second);
    // Cancel of a key edit keeps the range in force as it was.
    table.SetRangeStart();
    table.FieldByName("B").SetAsString("A");
    table.Cancel();
    table.ApplyRange();
    EXPECT_EQ(table.FieldByName("ID").GetAsLargeInt(), second);
}

// A walk through a range in index order while another table object deletes the record
// ahead or inserts one just after the current record: each step lands where SQLite's
// first row after the current key lands.
TEST_F(KeysFixture, RangeWalkSeesRecordsChangedBetweenSteps) {
    TZEMTable table;
    file.Attach(table, "Keys");
    table.SetIndexFieldNames("A;B");
    table.Open();
    table.SetRangeStart();
    table.SetKeyFieldCount(1);
    table.FieldByName("A").SetAsInteger(10);
    table.SetRangeEnd();
    table.SetKeyFieldCount(1);
    table.FieldByName("A").SetAsInteger(30);
    table.ApplyRange();
    TZEMTable other;
    file.Attach(other, "Keys");
    other.SetIndexName("PK");
    other.Open();
    std::mt19937 random(kSeed + 3);
    std::int64_t newId = 1000;
    int steps = 0;
    for (table.First(); !table.Eof(); ++steps) {
        const std::int64_t a = table.FieldByName("A").GetAsInteger();
        const std::string b = table.FieldByName("B").GetAsString();
        const std::string after = "SELECT ID FROM Keys WHERE A <= 30 AND (A > " +
                                  std::to_string(a) + " OR (A = " + std::to_string(a) +
                                  " AND B > '" + b + "' COLLATE NOCASE)) " +
                                  "ORDER BY A, B COLLATE NOCASE LIMIT 1";
        const auto ahead = SqlIds(after);
        switch (random() % 3) {
            case 0:
                if (!ahead.empty()) Delete(other, ahead.front());
                break;
            case 1: {
                if (b.size() > 6) break;  // itself a key made here: 12 characters at most
                // Distinct without regard to case from every letters-only key.
                const std::string key = b + "x" + std::to_string(newId);
                Insert(other, newId++, a, key);
                break;
            }
            default:
                break;
        }
        if (!NextIsSqlites(table, after, kSeed, steps)) break;
    }
    EXPECT_GT(steps, 50);
}

// A filtered walk without an index steps to the next record in record-id order when it
// passes the filter and searches otherwise: forward and backward it meets the records that
// pass in the order of the walk without filter, also where inserts have refilled the places
// of deleted records out of ID order, for filters that keep most, few, one or no records and
// filters that the search serves through an index range.
TEST_F(KeysFixture, FilteredWalkWithoutIndexKeepsTheUnfilteredOrder) {
    RegisterSqlExpressionParser();
    TZEMTable table;
    file.Attach(table, "Keys");
    table.Open();
    for (std::int64_t id = 3; id <= 150; id += 3) {
        table.SetIndexName("PK");
        table.SetKey();
        table.FieldByName("ID").SetAsLargeInt(id);
        ASSERT_TRUE(table.GotoKey());
        table.Delete();
    }
    for (std::int64_t id = 1001; id <= 1040; ++id) {
        table.Append();
        table.FieldByName("ID").SetAsLargeInt(id);
        table.FieldByName("A").SetAsInteger(static_cast<std::int32_t>(id % 40));
        table.FieldByName("B").SetAsString("n" + std::to_string(id));
        table.Post();
    }
    table.SetIndexName("");
    struct Row {
        std::int64_t id, a;
    };
    std::vector<Row> unfiltered;
    for (table.First(); !table.Eof(); table.Next()) {
        unfiltered.push_back(
            {table.FieldByName("ID").GetAsLargeInt(), table.FieldByName("A").GetAsInteger()});
    }
    ASSERT_FALSE(std::is_sorted(unfiltered.begin(), unfiltered.end(),
                                [](const Row& x, const Row& y) { return x.id < y.id; }))
        << "the refilled places put new IDs between old ones";
    const struct {
        const char* filter;
        std::function<bool(const Row&)> passes;
    } cases[] = {
        {"A < 35", [](const Row& r) { return r.a < 35; }},
        {"A = 7", [](const Row& r) { return r.a == 7; }},
        {"ID = 1020", [](const Row& r) { return r.id == 1020; }},
        {"A > 100", [](const Row&) { return false; }},
        {"A >= 10 AND A <= 12", [](const Row& r) { return r.a >= 10 && r.a <= 12; }},
        {"ID > 140 AND ID < 1010", [](const Row& r) { return r.id > 140 && r.id < 1010; }},
    };
    table.SetFiltered(true);
    for (const bool steps : {false, true}) {
        const orlo::test::ScopedSwitch switched(TZEMTableData::PhysicalStepsOverTurnedDownAllowed,
                                                steps);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.filter) + (steps ? ", stepping" : ", one step"));
            table.SetFilterText(c.filter);
            std::vector<std::int64_t> expected;
            for (const Row& row : unfiltered) {
                if (c.passes(row)) expected.push_back(row.id);
            }
            EXPECT_EQ(Ids(table), expected) << "forward";
            std::vector<std::int64_t> backward;
            for (table.Last(); !table.Bof(); table.Prior()) {
                backward.push_back(table.FieldByName("ID").GetAsLargeInt());
            }
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(backward, expected) << "backward";
        }
    }
}

// A filter that one index range serves whole, walked in another order: the candidates of
// the range are placed by record id (no index), by one walk of the cursor's index (many
// in range) or by a key lookup each (few), and the walk meets SQLite's rows in SQLite's
// order, also with a further condition that must read each record.
TEST_F(KeysFixture, FilterServedByAnotherIndexFollowsSqlite) {
    RegisterSqlExpressionParser();
    const struct {
        const char* index;  // empty: none
        const char* order;  // SQLite's
        const char* filter;
    } cases[] = {
        {"", "ID", "A >= 5 AND A <= 30"},
        {"", "ID", "A = 7"},
        {"ByBDesc", "B COLLATE NOCASE DESC", "A >= 5 AND A <= 30"},
        {"ByBDesc", "B COLLATE NOCASE DESC", "A = 7"},
        {"ByBDesc", "B COLLATE NOCASE DESC", "A >= 5 AND A <= 30 AND ID > 100"},
        {"PK", "ID", "A > 2 AND A < 38"},
        {"PK", "ID DESC", "A > 2 AND A < 38"},
    };
    for (const auto& c : cases) {
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName(c.index);
        table.Open();
        table.SetFilterText(c.filter);
        table.SetFiltered(true);
        std::vector<std::int64_t> walked = Ids(table);
        if (std::string(c.order) == "ID DESC") {
            walked.clear();
            for (table.Last(); !table.Bof(); table.Prior()) {
                walked.push_back(table.FieldByName("ID").GetAsLargeInt());
            }
        }
        EXPECT_EQ(walked, SqlIds(std::string("SELECT ID FROM Keys WHERE ") + c.filter +
                                 " ORDER BY " + c.order))
            << c.filter << " in the order of " << c.order;
    }
}

// A filtered walk in index order or without index (record-id order, here ID order) steps
// over the neighbours it turns down before it searches (StepsOverTurnedDownAllowed,
// PhysicalStepsOverTurnedDownAllowed), and with one step only as before: forward and
// backward it meets the same records, and raises the same error after the same records, for
// filters no index serves, that a range of the walk's own index or of another index serves
// (whose bitmap answers the search), ranges of the cursor, matches further apart than the
// steps taken, and filters that raise on some records; and it meets SQLite's rows. Counted
// first, the walk has a complete bitmap, which answers its steps in index order
// (BitmapAnswersStepsAllowed) as its filter does.
TEST_F(KeysFixture, FilteredWalkStepsOverTurnedDownNeighboursAsItSearched) {
    RegisterSqlExpressionParser();
    const struct {
        const char* index;
        const char* order;  // SQLite's, forward
        const char* filter;
        int rangeFrom = -1, rangeTo = -1;  // a cursor range over A (ByAB only)
    } cases[] = {
        {"PK", "ID", "A <> 7 AND A <> 8 AND A <> 20"},
        {"PK", "ID", "A < 13"},
        {"PK", "ID", "ID = 5 OR ID = 150 OR ID = 290"},
        {"PK", "ID", "ID > 100 AND A >= 30"},
        {"ByAB", "A, B COLLATE NOCASE", "A >= 10 AND A <= 30 AND ID > 100"},
        {"ByAB", "A, B COLLATE NOCASE", "ID < 40 OR ID > 280"},
        {"ByAB", "A, B COLLATE NOCASE", "ID > 100", 10, 20},
        {"ByAB", "A, B COLLATE NOCASE", "ID = 77", 0, 39},
        {"ByBDesc", "B COLLATE NOCASE DESC", "A = 7 OR A = 30"},
        {"ByBDesc", "B COLLATE NOCASE DESC", "ID > 250 OR A < 3"},
        {"PK", "", "100 / (A - 7) > 2"},
        // Raises on record 150 after two records turned down.
        {"PK", "", "ID = 1 OR ID = 147 OR 100 / (ID - 150) > 50"},
        {"ByAB", "", "A >= 5 AND 100 / (A - 7) <> 0"},
        {"ByBDesc", "", "ID > 20 AND 100 / (A - 39) < 0"},
        {"", "ID", "A <> 7 AND A <> 8 AND A <> 20"},
        {"", "ID", "ID = 5 OR ID = 150 OR ID = 290"},
        {"", "ID", "A < 13"},
        {"", "ID", "ID > 100 AND A >= 30"},
        {"", "ID", "ID < 40 OR ID > 280"},
        {"", "", "100 / (A - 7) > 2"},
        {"", "", "ID = 1 OR ID = 147 OR 100 / (ID - 150) > 50"},
        {"", "", "A >= 5 AND 100 / (A - 7) <> 0"},
    };
    // The walk's fast paths: steps over turned-down neighbours, the index position of a
    // record a bitmap's search finds kept for the next step, and a step's neighbour looked up
    // in a complete bitmap instead of tested.
    const auto walk = [&](const auto& c, bool forward, bool counted, bool steps, bool remembers,
                          bool bitmapAnswers) {
        const orlo::test::ScopedSwitch answering(TZEMRecordBitmap::AnswersStepsAllowed,
                                                 bitmapAnswers);
        const orlo::test::ScopedSwitch inIndexOrder(TZEMTableData::StepsOverTurnedDownAllowed,
                                                    steps);
        const orlo::test::ScopedSwitch physical(TZEMTableData::PhysicalStepsOverTurnedDownAllowed,
                                                steps);
        const orlo::test::ScopedSwitch remembering(TZEMTableData::BitmapFindsRememberedAllowed,
                                                   remembers);
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName(c.index);
        table.Open();
        if (c.rangeFrom >= 0) {
            table.SetRangeStart();
            table.SetKeyFieldCount(1);
            table.FieldByName("A").SetAsInteger(c.rangeFrom);
            table.SetRangeEnd();
            table.SetKeyFieldCount(1);
            table.FieldByName("A").SetAsInteger(c.rangeTo);
            table.ApplyRange();
        }
        return WalkFiltered(table, c.filter, forward, counted);
    };
    for (const auto& c : cases) {
        for (const auto& [forward, counted] :
             {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
            SCOPED_TRACE(std::string(c.filter) + " in the order of " +
                         (*c.index != '\0' ? c.index : "record ids") +
                         (forward ? ", forward" : ", backward") + (counted ? ", counted" : ""));
            const FilteredWalk searched = walk(c, forward, counted, false, false, false);
            const FilteredWalk stepped = walk(c, forward, counted, true, true, true);
            EXPECT_EQ(stepped.ids, searched.ids);
            EXPECT_EQ(stepped.error, searched.error);
            EXPECT_EQ(stepped.count, searched.count);
            const FilteredWalk unremembered = walk(c, forward, counted, true, false, true);
            EXPECT_EQ(stepped.ids, unremembered.ids);
            EXPECT_EQ(stepped.error, unremembered.error);
            const FilteredWalk tested = walk(c, forward, counted, true, true, false);
            EXPECT_EQ(stepped.ids, tested.ids);
            EXPECT_EQ(stepped.error, tested.error);
            if (*c.order == '\0') {
                EXPECT_NE(searched.error, "") << "the filter raises on some record";
                continue;
            }
            EXPECT_EQ(searched.error, "");
            std::string where = std::string("(") + c.filter + ")";
            if (c.rangeFrom >= 0) {
                where += " AND A >= " + std::to_string(c.rangeFrom) +
                         " AND A <= " + std::to_string(c.rangeTo);
            }
            std::vector<std::int64_t> expected =
                SqlIds("SELECT ID FROM Keys WHERE " + where + " ORDER BY " + c.order);
            if (!forward) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(stepped.ids, expected);
        }
    }
}

// A filter that bounds of the walk's own index on one side answer whole: a step away from
// the bounds takes its neighbour without testing it (NotedBoundsAnswerStepsAllowed). Forward
// and backward, counted first or not, the walk meets what it meets with every neighbour tested,
// and SQLite's rows; the same where the note must not answer (bounds on both sides, another
// column, a further condition, OR, a condition that raises), over a column with NULLs in an
// ascending and a descending index. Steps away from the bounds test no record.
TEST_F(KeysFixture, StepsAwayFromAnsweringBoundsMeetTheTestedWalksRecords) {
    RegisterSqlExpressionParser();
    {
        // N: NULL for every fifth ID, otherwise distinct.
        TZEMTable create;
        file.Attach(create, "Nulls");
        create.FieldDefs().Add("ID", ftLargeint);
        create.FieldDefs().Add("N", ftInteger);
        create.IndexDefs().Add("ByN", "N", 0);
        TIndexDef& desc = create.IndexDefs().Add("ByNDesc", "N", 0);
        desc.DescFields = "N";
        create.CreateTable();
        Sql("CREATE TABLE Nulls (ID INTEGER PRIMARY KEY, N INTEGER)");
        TZEMTable table;
        file.Attach(table, "Nulls");
        table.Open();
        for (std::int64_t id = 1; id <= 60; ++id) {
            const std::string n = id % 5 == 0 ? "NULL" : std::to_string(id * 37 % 101);
            table.Append();
            table.FieldByName("ID").SetAsLargeInt(id);
            if (id % 5 != 0)
                table.FieldByName("N").SetAsInteger(static_cast<std::int32_t>(id * 37 % 101));
            table.Post();
            Sql("INSERT INTO Nulls VALUES (" + std::to_string(id) + ", " + n + ")");
        }
    }
    const struct {
        const char* table;
        const char* index;
        const char* order;  // SQLite's, forward; empty: the filter raises
        const char* filter;
        bool untestedForward = false, untestedBackward = false;
    } cases[] = {
        {"Keys", "PK", "ID", "ID > 100", true, false},
        {"Keys", "PK", "ID", "ID >= 250", true, false},
        // Below the values a bound that leaves NULLs out answers too: both sides are bounded.
        {"Keys", "PK", "ID", "ID < 40"},
        {"Keys", "PK", "ID", "ID > 100 AND ID < 200"},
        {"Keys", "PK", "ID", "ID > 100 AND A < 20"},
        {"Keys", "PK", "ID", "ID > 280 OR ID < 5"},
        {"Keys", "ByAB", "A, B COLLATE NOCASE", "A > 30", true, false},
        // Two bounds on one side: one leads, the other is tested.
        {"Keys", "ByAB", "A, B COLLATE NOCASE", "A > 30 AND A >= 33"},
        {"Keys", "ByAB", "A, B COLLATE NOCASE", "A <= 5"},
        {"Keys", "ByAB", "A, B COLLATE NOCASE", "ID > 100"},
        {"Keys", "ByBDesc", "B COLLATE NOCASE DESC", "ID > 100"},
        {"Keys", "PK", "", "ID > 290 AND 100 / (ID - 295) > 0"},
        {"Nulls", "ByN", "N", "N > 40", true, false},
        {"Nulls", "ByN", "N", "N <= 40"},
        {"Nulls", "ByNDesc", "N DESC", "N > 40", false, true},
        {"Nulls", "ByNDesc", "N DESC", "N <= 40"},
    };
    const auto walk = [&](const auto& c, bool forward, bool counted, bool noted) {
        const orlo::test::ScopedSwitch answering(TZEMTableData::NotedBoundsAnswerStepsAllowed,
                                                 noted);
        TZEMTable table;
        file.Attach(table, c.table);
        table.SetIndexName(c.index);
        table.Open();
        return WalkFiltered(table, c.filter, forward, counted);
    };
    for (const auto& c : cases) {
        for (const auto& [forward, counted] :
             {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
            SCOPED_TRACE(std::string(c.filter) + " in the order of " + c.index +
                         (forward ? ", forward" : ", backward") + (counted ? ", counted" : ""));
            const FilteredWalk tested = walk(c, forward, counted, false);
            const FilteredWalk noted = walk(c, forward, counted, true);
            EXPECT_EQ(noted.ids, tested.ids);
            EXPECT_EQ(noted.error, tested.error);
            EXPECT_EQ(noted.count, tested.count);
            if (*c.order == '\0') {
                EXPECT_NE(tested.error, "") << "the filter raises on some record";
                continue;
            }
            EXPECT_EQ(tested.error, "");
            std::vector<std::int64_t> expected =
                SqlIds(std::string("SELECT ID FROM ") + c.table + " WHERE " + c.filter +
                       " ORDER BY " + c.order + ", ID");
            if (!forward) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(noted.ids, expected);
            // Uncounted, the walk's steps test its records; with the note none away from the
            // bounds.
            if (!counted && (forward ? c.untestedForward : c.untestedBackward)) {
                EXPECT_GT(tested.tested, static_cast<std::int64_t>(expected.size()) / 2);
                EXPECT_LT(noted.tested, 3);
            }
        }
    }
}

// One table object whose filter is replaced between counted walks (a complete bitmap answers
// the steps in index order where the filter answers by the record alone): a filter that does,
// one that calls a function and so does not, and the first again. With the answer kept per
// cursor (RecordAloneAnswerKeptAllowed) each walk meets the records and tests as many as
// with the filters asked on every step, and SQLite's rows.
TEST_F(KeysFixture, ReplacedFilterIsAskedAgainWhetherItAnswersByTheRecordAlone) {
    RegisterSqlExpressionParser();
    const char* const filters[] = {"A > 30", "UPPER(B) <> 'NONE' AND A > 30", "A > 30",
                                   "UPPER(B) <> 'NONE' AND A > 30"};
    const auto walks = [&](bool kept) {
        const orlo::test::ScopedSwitch keeping(TZEMCursor::RecordAloneAnswerKeptAllowed, kept);
        std::vector<FilteredWalk> result;
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName("ByAB");
        table.Open();
        for (const char* filter : filters)
            result.push_back(WalkFiltered(table, filter, true, true));
        return result;
    };
    const std::vector<FilteredWalk> asked = walks(false);
    const std::vector<FilteredWalk> kept = walks(true);
    for (std::size_t i = 0; i < std::size(filters); ++i) {
        SCOPED_TRACE(filters[i]);
        EXPECT_EQ(kept[i].error, "");
        EXPECT_EQ(kept[i].ids, asked[i].ids);
        EXPECT_EQ(kept[i].count, asked[i].count);
        EXPECT_EQ(kept[i].tested, asked[i].tested);
        EXPECT_EQ(kept[i].ids, SqlIds(std::string("SELECT ID FROM Keys WHERE ") + filters[i] +
                                      " ORDER BY A, B COLLATE NOCASE, ID"));
    }
    // The function's filter is tested on its steps, the other answered by the bitmap.
    EXPECT_GT(asked[1].tested, asked[0].tested);
}

// A walk away from answering bounds whose current record another table object moves out of
// them between steps (the walk's search then starts the range again): each step meets the
// record the walk testing every neighbour meets, and only records inside the bounds.
TEST_F(KeysFixture, StepsAwayFromBoundsTestWhereTheCurrentRecordChanged) {
    RegisterSqlExpressionParser();
    const auto walk = [&](bool noted) {
        const orlo::test::ScopedSwitch answering(TZEMTableData::NotedBoundsAnswerStepsAllowed,
                                                 noted);
        std::vector<std::int64_t> ids;
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName("ByAB");
        table.Open();
        table.SetFilterText("A > 20");
        table.SetFiltered(true);
        TZEMTable other;
        file.Attach(other, "Keys");
        other.SetIndexName("PK");
        other.Open();
        std::vector<std::pair<std::int64_t, std::int32_t>> moved;
        for (table.First(); !table.Eof() && ids.size() < 300; table.Next()) {
            const std::int64_t id = table.FieldByName("ID").GetAsLargeInt();
            const std::int32_t a = table.FieldByName("A").GetAsInteger();
            EXPECT_GT(a, 20) << "ID " << id;
            ids.push_back(id);
            // Every seventh record goes below the bound.
            if (ids.size() % 7 == 0) {
                moved.emplace_back(id, a);
                Update(other, id, 3);
            }
        }
        for (const auto& [id, a] : moved) Update(other, id, a);
        return ids;
    };
    const std::vector<std::int64_t> tested = walk(false);
    EXPECT_GT(tested.size(), 50u);
    EXPECT_EQ(walk(true), tested);
}

// The stepping walk while another table object deletes, inserts and changes records ahead
// of it, passing and failing the filter: each step meets the record SQLite finds next. In
// index order records are inserted between the current one and the next; without index
// (record-id order) a record between them is changed instead, so that ID order stays the
// walk's order.
TEST_F(KeysFixture, SteppingFilteredWalkSeesRecordsChangedBetweenSteps) {
    RegisterSqlExpressionParser();
    // Record-id order first: inserts in index order fill places out of ID order.
    for (const char* index : {"", "PK"}) {
        const bool physical = *index == '\0';
        for (const bool steps : {false, true}) {
            SCOPED_TRACE(std::string(physical ? "record-id order" : "index order") +
                         (steps ? ", stepping over turned-down neighbours, remembering bitmap finds"
                                : ", one step"));
            const orlo::test::ScopedSwitch inIndexOrder(TZEMTableData::StepsOverTurnedDownAllowed,
                                                        steps);
            const orlo::test::ScopedSwitch inRecordOrder(
                TZEMTableData::PhysicalStepsOverTurnedDownAllowed, steps);
            const orlo::test::ScopedSwitch remembering(TZEMTableData::BitmapFindsRememberedAllowed,
                                                       steps);
            TZEMTable table;
            file.Attach(table, "Keys");
            table.SetIndexName(index);
            table.Open();
            table.SetFilterText("A <> 7 AND A <> 8 AND A < 30");
            table.SetFiltered(true);
            TZEMTable other;
            file.Attach(other, "Keys");
            other.SetIndexName("PK");
            other.Open();
            std::mt19937 random(kSeed + 5);
            std::int64_t newId = steps ? 2001 : 3001;
            int walked = 0;
            for (table.First(); !table.Eof(); ++walked) {
                const std::int64_t id = table.FieldByName("ID").GetAsLargeInt();
                const std::string after =
                    "SELECT ID FROM Keys WHERE A <> 7 AND A <> 8 AND A < 30 "
                    "AND ID > " +
                    std::to_string(id) + " ORDER BY ID LIMIT 1";
                const auto ahead = SqlIds(after);
                switch (random() % 3) {
                    case 0:
                        if (!ahead.empty()) Delete(other, ahead.front());
                        break;
                    case 1: {
                        // Between the current record and the next, passing the filter or not.
                        const std::int64_t a = random() % 2 != 0 ? 7 : 12;
                        if (physical) {
                            const auto between = SqlIds(
                                "SELECT ID FROM Keys WHERE ID > " + std::to_string(id) +
                                " ORDER BY ID LIMIT 1 OFFSET " + std::to_string(random() % 4));
                            if (!between.empty()) Update(other, between.front(), a);
                            break;
                        }
                        const std::int64_t between = ahead.empty() ? newId++ : ahead.front() - 1;
                        if (between <= id ||
                            !SqlIds("SELECT ID FROM Keys WHERE ID = " + std::to_string(between))
                                 .empty()) {
                            break;
                        }
                        Insert(other, between, a, "n" + std::to_string(between));
                        break;
                    }
                    default:
                        break;
                }
                if (!NextIsSqlites(table, after, kSeed + 5, walked)) break;
            }
            EXPECT_GT(walked, 50);
        }
    }
}

// The walk above on a file shared with another process, which, once the walk has met ten
// records, deletes the next two it would meet, turns a later one down and adds one past the
// last: with and without the position a bitmap's search found kept for the next step, and
// counted first, with and without steps answered by the complete bitmap the count leaves, the
// walk meets the ten, then what SQLite finds after the same changes.
TEST_F(KeysFixture, BitmapWalkSeesAnotherProcesssChangesBetweenSteps) {
    RegisterSqlExpressionParser();
    const std::string filter = "A <> 7 AND A <> 8 AND A < 30";
    const struct {
        const char* shows;
        bool remembers, counted, bitmapAnswers;
    } cases[] = {
        {"stepping by descents", false, false, false},
        {"stepping from where the search found", true, false, false},
        {"counted, filters tested on every step", true, true, false},
        {"counted, steps answered by the bitmap", true, true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.shows);
        const orlo::test::ScopedSwitch remembering(TZEMTableData::BitmapFindsRememberedAllowed,
                                                   c.remembers);
        const orlo::test::ScopedSwitch answering(TZEMRecordBitmap::AnswersStepsAllowed,
                                                 c.bitmapAnswers);
        const std::vector<std::int64_t> before =
            SqlIds("SELECT ID FROM Keys WHERE " + filter + " ORDER BY ID");
        ASSERT_GT(before.size(), 20u);
        const std::vector<std::string> changes = {
            "DELETE FROM Keys WHERE ID = " + std::to_string(before[10]),
            "DELETE FROM Keys WHERE ID = " + std::to_string(before[11]),
            "UPDATE Keys SET A = 7 WHERE ID = " + std::to_string(before[15]),
            "INSERT INTO Keys (ID, A, B) VALUES (" + std::to_string(5000 + i) + ", 3, 'new')",
        };
        file.database.Close();
        const auto other = testing::ForkedChanger(file.storage.file, changes);
        file.database.MultiUser = true;
        file.database.Open();
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName("PK");
        table.Open();
        table.SetFilterText(filter);
        table.SetFiltered(true);
        if (c.counted) {
            EXPECT_EQ(table.RecordCount(), static_cast<std::int64_t>(before.size()));
        }
        std::vector<std::int64_t> walked;
        for (table.First(); !table.Eof(); table.Next()) {
            walked.push_back(table.FieldByName("ID").GetAsLargeInt());
            if (walked.size() == 10) {
                ASSERT_TRUE(testing::ChangesRan(*other));
            }
        }
        table.Close();
        for (const std::string& change : changes) Sql(change);
        std::vector<std::int64_t> expected(before.begin(), before.begin() + 10);
        for (const std::int64_t id : SqlIds("SELECT ID FROM Keys WHERE " + filter + " AND ID > " +
                                            std::to_string(before[9]) + " ORDER BY ID")) {
            expected.push_back(id);
        }
        EXPECT_EQ(walked, expected);
        file.database.Close();
        file.database.MultiUser = false;
        file.database.Open();
    }
}

// A filter that may answer otherwise when asked again (RAND) is tested on every step, even
// where the complete bitmap of a count holds what it answered then: seeded alike, the walk
// meets the same records with steps answered by bitmaps allowed or not.
TEST_F(KeysFixture, StepsTestAFilterThatMayAnswerOtherwise) {
    RegisterSqlExpressionParser();
    const auto walk = [&](bool bitmapAnswers) {
        const orlo::test::ScopedSwitch answering(TZEMRecordBitmap::AnswersStepsAllowed,
                                                 bitmapAnswers);
        TZEMRandomGenerator::ForThread().Seed(kSeed);
        TZEMTable table;
        file.Attach(table, "Keys");
        table.SetIndexName("PK");
        table.Open();
        table.SetFilterText("RAND(2) = 0 AND A < 30");
        table.SetFiltered(true);
        const std::int64_t count = table.RecordCount();
        return std::pair{count, Ids(table)};
    };
    const auto answered = walk(true);
    EXPECT_GT(answered.first, 0);
    EXPECT_EQ(answered, walk(false));
}

// Orders(OID) and Lines(LID, OID, Qty) with "ByOrder" on OID;LID: the detail shows the
// master's lines as the join does, and a new line starts with the master's OID.
TEST(TableMasterDetail, DetailFollowsMasterAsJoin) {
    TableFile file;
    {
        TZEMTable create;
        file.Attach(create, "Orders");
        create.FieldDefs().Add("OID", ftInteger);
        create.IndexDefs().Add("PK", "OID", ixPrimary | ixUnique);
        create.CreateTable();
        TZEMTable lines;
        file.Attach(lines, "Lines");
        lines.FieldDefs().Add("LID", ftInteger);
        lines.FieldDefs().Add("OID", ftInteger);
        lines.FieldDefs().Add("Qty", ftInteger);
        lines.IndexDefs().Add("ByOrder", "OID;LID", 0);
        lines.CreateTable();
    }
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE Orders(OID); CREATE TABLE Lines(LID, OID, Qty)", nullptr,
                 nullptr, nullptr);
    std::mt19937 random(kSeed + 3);
    TZEMTable orders, lines;
    file.Attach(orders, "Orders");
    file.Attach(lines, "Lines");
    orders.SetIndexName("PK");
    orders.Open();
    lines.Open();
    for (std::int32_t oid = 1; oid <= 12; ++oid) {
        orders.Append();
        orders.FieldByName("OID").SetAsInteger(oid);
        orders.Post();
        sqlite3_exec(db, ("INSERT INTO Orders VALUES(" + std::to_string(oid) + ")").c_str(),
                     nullptr, nullptr, nullptr);
    }
    for (std::int32_t lid = 1; lid <= 80; ++lid) {
        const auto oid = static_cast<std::int32_t>(1 + random() % 14);
        lines.Append();
        lines.FieldByName("LID").SetAsInteger(lid);
        lines.FieldByName("OID").SetAsInteger(oid);
        lines.FieldByName("Qty").SetAsInteger(lid * 3);
        lines.Post();
        sqlite3_exec(db,
                     ("INSERT INTO Lines VALUES(" + std::to_string(lid) + "," +
                      std::to_string(oid) + "," + std::to_string(lid * 3) + ")")
                         .c_str(),
                     nullptr, nullptr, nullptr);
    }
    lines.Close();
    TDataSource source;
    source.SetDataSet(&orders);
    lines.SetIndexName("ByOrder");
    lines.SetMasterSource(&source);
    lines.SetMasterFields("OID");
    lines.Open();
    for (orders.First(); !orders.Eof(); orders.Next()) {
        const std::int32_t oid = orders.FieldByName("OID").GetAsInteger();
        std::vector<std::int64_t> expected;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           ("SELECT l.LID FROM Orders o JOIN Lines l ON l.OID = o.OID WHERE o.OID "
                            "= " +
                            std::to_string(oid) + " ORDER BY l.LID")
                               .c_str(),
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            expected.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
        std::vector<std::int64_t> shown;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            shown.push_back(lines.FieldByName("LID").GetAsInteger());
        }
        EXPECT_EQ(shown, expected) << "seed " << kSeed + 3 << " order " << oid;
    }
    orders.First();
    lines.Append();
    EXPECT_EQ(lines.FieldByName("OID").GetAsInteger(), 1) << "a new line takes the master's key";
    lines.FieldByName("LID").SetAsInteger(999);
    lines.Post();
    EXPECT_EQ(lines.FieldByName("OID").GetAsInteger(), 1);
    // The master leading back to its detail is refused.
    TDataSource linesSource;
    linesSource.SetDataSet(&lines);
    EXPECT_NE(DatabaseErrorOf([&] {
                  orders.SetMasterSource(&linesSource);
              }).find("Circular datalinks are not allowed"),
              std::string::npos);
    // The master closing cancels the detail's range.
    orders.Close();
    std::int32_t count = 0;
    for (lines.First(); !lines.Eof(); lines.Next()) ++count;
    EXPECT_EQ(count, 81);
    lines.Close();
    sqlite3_close(db);
}

// Another process has the table open with a record in edit: GotoKey, ApplyRange and
// CancelRange move, and give their read lock back (the other process then takes the write
// lock at once).
TEST(TableLocks, GotoKeyAndRangesWhileAnotherProcessHoldsTheTable) {
    TableFile file(true);
    {
        TZEMTable create;
        file.Attach(create, "Keys");
        create.FieldDefs().Add("ID", ftInteger);
        create.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
        create.CreateTable();
        create.Open();
        for (std::int32_t id = 1; id <= 20; ++id) {
            create.Append();
            create.FieldByName("ID").SetAsInteger(id);
            create.Post();
        }
    }
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        auto session = file.storage.Connect(true, "other");
        testing::OpenCursor keys(*session, "Keys");
        keys.cursor.First();
        if (!keys.Next()) return 2;
        keys.cursor.Edit();
        if (keys.cursor.LastResult != 0) return 3;
        channel.Send('e');
        while (channel.Receive() == 'w') {
            const bool locked = keys.cursor.LockTable(4, 3, 1);
            if (locked) keys.cursor.UnlockTable(4);
            channel.Send(locked ? 'y' : 'n');
        }
        keys.cursor.Cancel(false);
        return 0;
    });
    ASSERT_EQ(other.Receive(), 'e');
    TZEMTable table;
    file.Attach(table, "Keys");
    table.SetIndexName("PK");
    table.Open();
    const struct {
        const char* name;
        std::function<void()> move;
        std::int32_t id;
        std::int64_t count;
    } moves[] = {
        {"GotoKey",
         [&] {
             table.SetKey();
             table.FieldByName("ID").SetAsInteger(17);
             ASSERT_TRUE(table.GotoKey());
         },
         17, 20},
        {"ApplyRange",
         [&] {
             table.SetRangeStart();
             table.FieldByName("ID").SetAsInteger(5);
             table.SetRangeEnd();
             table.FieldByName("ID").SetAsInteger(7);
             table.ApplyRange();
         },
         5, 3},
        {"CancelRange", [&] { table.CancelRange(); }, 5, 20},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        m.move();
        EXPECT_EQ(table.FieldByName("ID").GetAsInteger(), m.id);
        EXPECT_EQ(table.RecordCount(), m.count);
        other.Send('w');
        EXPECT_EQ(other.Receive(), 'y') << "the read lock was given back";
    }
    table.Close();
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
}

// Every BLOB and MEMO column with a default gets it on a new record, the table's last
// column too; WIDEMEMO columns and columns without a default stay null.
TEST(TableBlobDefaults, EveryBlobColumnWithADefaultIncludingTheLast) {
    TableFile file;
    TZEMTable table;
    file.Attach(table, "Notes");
    const struct {
        const char* name;
        std::uint8_t type;
        const char* defaultText;
    } columns[] = {
        {"ID", aftInteger, nullptr},       {"Note", aftMemo, "first note"},
        {"Plain", aftMemo, nullptr},       {"Wide", aftWideMemo, "wide"},
        {"Picture", aftGraphic, "pixels"}, {"Last", aftBlob, "last bytes"},
    };
    for (const auto& c : columns) {
        TZEMAdvFieldDef& def = *table.AdvFieldDefs().Add();
        def.Name = c.name;
        def.DataType = c.type;
        if (c.defaultText != nullptr) def.DefaultValue.SetAsString(c.defaultText);
    }
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("ID").SetAsInteger(1);
    table.Post();
    table.Close();
    table.Open();
    // Read back through the engine's BLOB streams of the stored record; null is absent.
    auto text = [&](const char* name) -> std::string {
        TZEMLocalCursor& cursor = *table.Cursor();
        const std::int32_t fieldNo = table.FieldByName(name).FieldNo - 1;
        if (!cursor.GetFieldData(fieldNo, nullptr, table.ActiveBuffer())) return "(null)";
        cursor.CurrentRecord = table.ActiveBuffer();
        TZEMLocalBLOBStream* stream = cursor.OpenBlob(false, false, fieldNo, bomRead, true);
        if (stream == nullptr) return "(no stream)";
        std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
        stream->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        cursor.CloseBlob(fieldNo);
        return bytes;
    };
    EXPECT_EQ(text("Note"), "first note");
    EXPECT_EQ(text("Plain"), "(null)");
    EXPECT_EQ(text("Picture"), "pixels");
    EXPECT_EQ(text("Last"), "last bytes") << "the table's last column too";
    table.Close();
}

TEST(TableExists, NeverRaisesWhileTheCheckedFormReportsErrors) {
    TZEMTable table;
    table.SetTableName("Anything");
    EXPECT_FALSE(table.GetExists()) << "no DatabaseName";
    EXPECT_FALSE(table.GetExistsChecked());
    test::TempFolder folder;
    TZEMDatabase broken;
    broken.SetDatabaseName("broken");
    broken.SetDatabaseFileName(folder.File("missing.zdb"));
    table.SetDatabaseName("broken");
    EXPECT_FALSE(table.GetExists()) << "a file that cannot be opened";
    EXPECT_ANY_THROW(table.GetExistsChecked()) << "an error is not absence";
    TableFile file;
    file.Attach(table, "Keys");
    EXPECT_FALSE(table.GetExists());
    table.FieldDefs().Add("ID", ftInteger);
    table.CreateTable();
    EXPECT_TRUE(table.GetExists());
    EXPECT_TRUE(table.GetExistsChecked());
}

TEST(TableTemporary, SetTemporaryMovesToTempOnlyWhenTrue) {
    TZEMTable table;
    table.SetDatabaseName("db");
    table.SetTemporary(false);
    EXPECT_EQ(table.GetDatabaseName(), "db");
    table.SetTemporary(true);
    EXPECT_EQ(table.GetDatabaseName(), "TEMP");
}

}  // namespace
}  // namespace orlo::engine

// A join's table input whose WHERE condition an index range leads is ordered on the join
// key by a temporary index over only the records the condition takes. Shown here: every
// statement gives the rows, in the same order, and the errors of the whole index (the old
// way, TZEMAO::PartialOrderIndexAllowed off), and SQLite's rows; inner, outer and
// three-table joins, conditions in ON and in WHERE, an index range and none, no match,
// duplicate and NULL keys, a condition that raises inside the range and one that would
// raise only outside it, a self-join, with the index's entries trusted as the matches of a
// condition that never fails or every record tested again; and the index itself: found by no
// other cursor, made whole by the table's first change, dropped when its cursor closes; its
// records read from the copies it holds of them as from the table's pages, before and after
// a change, in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/operators/ao.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/expression/cursor_expression.h"
#include "engine/storage/index/btree_record_index.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/index/scan_condition_extraction.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {
namespace {

constexpr std::uint32_t kSeed = 20261214;
constexpr int kSessions = 400;

// Computers C (NAME, SEATS): a name twice, a NULL name, a name no session uses. Sessions
// T (ID, NAME, TM, D): TM in [0, 100) under the index ByAt, NAME from C's names, an unknown
// one or NULL, D zero only where TM < 20 (and at one row where TM is 35, for the cases that
// raise). U (ID, X): some of T's ids, some twice.
class JoinFilteredInputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EngineStartup(); }
    void SetUp() override {
        RegisterSqlExpressionParser();
        std::mt19937 random(kSeed);
        MakeComputers();
        MakeSessions(random);
        MakeExtra(random);
    }

    // The engine's rows in the statement's order, with the partial index allowed or not,
    // its entries trusted as the matches of a condition that never fails or every record
    // tested; an error as "error <code>".
    std::vector<std::string> Engine(const std::string& sql, bool partial, bool trusted = true) {
        TZEMAO::PartialOrderIndexAllowed = partial;
        TZEMTableData::TrustListedMatches = trusted;
        std::vector<std::string> rows;
        try {
            rows = DataSetRows(*OpenedQuery(sql));
        } catch (const EZEMException& error) {
            rows = {"error " + std::to_string(error.NativeError())};
        }
        TZEMAO::PartialOrderIndexAllowed = true;
        TZEMTableData::TrustListedMatches = true;
        return rows;
    }

    std::vector<std::string> Sqlite(const std::string& sql) { return oracle_.Rows(sql); }

    TableFile file_;

  private:
    void MakeComputers() {
        TZEMTable table;
        file_.Attach(table, "C");
        table.FieldDefs().Add("NAME", ftString, 8);
        table.FieldDefs().Add("SEATS", ftInteger);
        table.CreateTable();
        table.Open();
        oracle_.Execute("CREATE TABLE C (NAME TEXT, SEATS INTEGER)");
        const char* const names[] = {"c1", "c2", "c3", "c3", nullptr, "c9", "c4"};
        int seats = 1;
        for (const char* name : names) {
            table.Append();
            if (name != nullptr) table.FieldByName("NAME").SetAsString(name);
            table.FieldByName("SEATS").SetAsInteger(seats);
            table.Post();
            oracle_.Execute("INSERT INTO C VALUES (" + Quoted(name) + ", " +
                            std::to_string(seats++) + ")");
        }
    }

    void MakeSessions(std::mt19937& random) {
        TZEMTable table;
        file_.Attach(table, "T");
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("NAME", ftString, 8);
        table.FieldDefs().Add("TM", ftInteger);
        table.FieldDefs().Add("D", ftInteger);
        table.IndexDefs().Add("ByAt", "TM", 0);
        table.CreateTable();
        table.Open();
        oracle_.Execute("CREATE TABLE T (ID INTEGER, NAME TEXT, TM INTEGER, D INTEGER)");
        oracle_.Execute("CREATE INDEX ByAt ON T (TM)");
        const char* const names[] = {"c1", "c2", "c3", "c4", "c5", nullptr};
        bool raisingRow = false;
        for (int id = 1; id <= kSessions; ++id) {
            const char* name = names[random() % 6];
            const int at = static_cast<int>(random() % 100);
            int d = at < 20 ? static_cast<int>(random() % 3) : 1 + static_cast<int>(random() % 5);
            if (at == 35 && !raisingRow) {
                d = 0;
                raisingRow = true;
            }
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            if (name != nullptr) table.FieldByName("NAME").SetAsString(name);
            table.FieldByName("TM").SetAsInteger(at);
            table.FieldByName("D").SetAsInteger(d);
            table.Post();
            oracle_.Execute("INSERT INTO T VALUES (" + std::to_string(id) + ", " + Quoted(name) +
                            ", " + std::to_string(at) + ", " + std::to_string(d) + ")");
        }
        ASSERT_TRUE(raisingRow) << "seed " << kSeed;
    }

    void MakeExtra(std::mt19937& random) {
        TZEMTable table;
        file_.Attach(table, "U");
        table.FieldDefs().Add("ID", ftInteger);
        table.FieldDefs().Add("X", ftInteger);
        table.IndexDefs().Add("ByX", "X", 0);
        table.CreateTable();
        table.Open();
        oracle_.Execute("CREATE TABLE U (ID INTEGER, X INTEGER)");
        for (int i = 0; i < kSessions / 2; ++i) {
            const int id = 1 + static_cast<int>(random() % kSessions);
            const int x = static_cast<int>(random() % 10);
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            table.FieldByName("X").SetAsInteger(x);
            table.Post();
            oracle_.Execute("INSERT INTO U VALUES (" + std::to_string(id) + ", " +
                            std::to_string(x) + ")");
        }
    }

    static std::string Quoted(const char* text) {
        return text == nullptr ? "NULL" : "'" + std::string(text) + "'";
    }

    test::SqliteOracle oracle_;
};

std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct Case {
    const char* shows;
    const char* sql;     // the engine's statement
    const char* sqlite;  // SQLite's, when it differs; "" when SQLite has no like answer
    bool ordered;        // the statement's ORDER BY orders every row
};

const Case kCases[] = {
    {"inner join, a range of the index in WHERE",
     "select C.NAME, C.SEATS, T.ID, T.TM from C join T on T.NAME = C.NAME where T.TM >= 40 and "
     "T.TM < 60",
     nullptr, false},
    {"inner join, the range and a condition no index serves",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM >= 40 and T.TM < 60 and "
     "T.ID > 150",
     nullptr, false},
    {"the range in ON", "select C.NAME, T.ID from C join T on T.NAME = C.NAME and T.TM > 90",
     nullptr, false},
    {"BETWEEN", "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM between 10 and 12",
     nullptr, false},
    {"a range no row is in",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM >= 1000", nullptr, false},
    {"only unknown and NULL keys in the range",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM >= 40 and T.TM < 60 and "
     "(T.NAME = 'c5' or T.NAME is null)",
     nullptr, false},
    {"a condition no index serves (the whole index)",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.D = 2", nullptr, false},
    {"a condition on the join key itself (the whole index)",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.NAME > 'c2' and T.TM < 30",
     nullptr, false},
    {"a division by zero only outside the range raises nothing",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM >= 40 and T.TM < 60 and "
     "100 / T.D > 0",
     "", false},
    {"a division by zero inside the range raises",
     "select C.NAME, T.ID from C join T on T.NAME = C.NAME where T.TM >= 30 and T.TM < 60 and "
     "100 / T.D > 0",
     "", false},
    {"left join, the range in ON",
     "select C.NAME, C.SEATS, T.ID from C left join T on T.NAME = C.NAME and T.TM >= 40 and T.TM "
     "< 45",
     nullptr, false},
    {"left join, the range in WHERE",
     "select C.NAME, C.SEATS, T.ID from C left join T on T.NAME = C.NAME where T.TM >= 40 and "
     "T.TM < 45",
     nullptr, false},
    {"left join from the sessions",
     "select T.ID, C.SEATS from T left join C on C.NAME = T.NAME where T.TM >= 70 and T.TM < 75",
     nullptr, false},
    {"right join", "select C.NAME, T.ID from T right join C on C.NAME = T.NAME and T.TM < 5",
     nullptr, false},
    {"three tables, both inner ranges served",
     "select C.NAME, T.ID, U.X from C join T on T.NAME = C.NAME join U on U.ID = T.ID where T.TM "
     ">= 20 and T.TM < 70 and U.X > 6",
     nullptr, false},
    {"three tables, a left join last",
     "select C.NAME, T.ID, U.X from C join T on T.NAME = C.NAME left join U on U.ID = T.ID and "
     "U.X < 3 where T.TM < 50",
     nullptr, false},
    {"a self-join: each side's own range",
     "select A.ID, B.ID from T A join T B on A.NAME = B.NAME where A.TM >= 40 and A.TM < 44 and "
     "B.TM >= 50 and B.TM < 53",
     nullptr, false},
    {"grouped per computer, as the console's review",
     "select C.NAME, count(T.ID) as N, sum(T.D) as S from C join T on T.NAME = C.NAME where "
     "T.TM >= 40 and T.TM < 60 group by C.NAME order by C.NAME",
     nullptr, true},
};

TEST_F(JoinFilteredInputTest, SameRowsOrderAndErrorsAsTheWholeIndexAndSqlitesRows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.shows) + "; seed " + std::to_string(kSeed));
        const std::vector<std::string> whole = Engine(c.sql, false);
        const std::vector<std::string> partial = Engine(c.sql, true);
        EXPECT_EQ(partial, whole);
        EXPECT_EQ(Engine(c.sql, true, false), partial);
        if (c.sqlite != nullptr && c.sqlite[0] == '\0') continue;
        const std::vector<std::string> expected = Sqlite(c.sqlite != nullptr ? c.sqlite : c.sql);
        EXPECT_EQ(c.ordered ? partial : Sorted(partial), c.ordered ? expected : Sorted(expected));
    }
    EXPECT_EQ(Engine(kCases[8].sql, true).front().rfind("error", 0), std::string::npos);
    EXPECT_EQ(Engine(kCases[9].sql, true), std::vector<std::string>{"error 30128"});
}

TEST_F(JoinFilteredInputTest, AResultReadAfterItsTableChangedShowsTheRowsOfItsOpening) {
    // The joined sessions are read up to their first row, then T changes in and out of the
    // range (and back, for the next round); the rest read trusting the index's entries or
    // testing every record are the rows of a result read whole before the change.
    const char* const changes[][2] = {
        {"UPDATE T SET D = D + 100 WHERE TM >= 40 AND TM < 60",
         "UPDATE T SET D = D - 100 WHERE TM >= 40 AND TM < 60"},
        {"UPDATE T SET TM = TM + 1000 WHERE TM = 45",
         "UPDATE T SET TM = TM - 1000 WHERE TM >= 1000"},
        {"INSERT INTO T VALUES (9999, 'c1', 50, 1)", "DELETE FROM T WHERE ID = 9999"},
    };
    for (const char* const sql : {kCases[0].sql, kCases[1].sql}) {
        for (const auto& change : changes) {
            for (const bool trusted : {true, false}) {
                SCOPED_TRACE(std::string(sql) + "; " + change[0] + (trusted ? "; trusted" : ""));
                TZEMTableData::TrustListedMatches = trusted;
                const std::vector<std::string> whole = DataSetRows(*OpenedQuery(sql));
                const std::unique_ptr<TZEMQuery> result = OpenedQuery(sql);
                result->First();
                RunOn("db", change[0]);
                EXPECT_EQ(DataSetRows(*result), whole);
                RunOn("db", change[1]);
                TZEMTableData::TrustListedMatches = true;
            }
        }
    }
}

// The index made for one filtered cursor, seen from the table.
class PartialIndexTest : public JoinFilteredInputTest {
  protected:
    // T open under a filter, ordered by NAME through an index over the records it takes,
    // then without the filter.
    void OpenFiltered(TZEMTable& table, const char* filter = "TM >= 40 and TM < 44") {
        file_.Attach(table, "T");
        table.Open();
        table.SetFilterText(filter);
        table.SetFiltered(true);
        bool created = false;
        std::string name;
        table.FindOrCreateIndex({"NAME"}, {"ASC"}, {"CASE"}, created, name, true);
        ASSERT_TRUE(created);
        table.SetIndexName(name);
        table.SetFiltered(false);
    }
    static std::vector<std::string> Ids(TZEMTable& table) {
        std::vector<std::string> ids;
        for (table.First(); !table.Eof(); table.Next()) {
            ids.push_back(table.FieldByName("ID").GetAsString());
        }
        return ids;
    }
    // The ids of the sessions whose TM is in [from, to), ordered by NAME (NULL first), equal
    // names in record order: the order of an index over them.
    std::vector<std::string> ByName(int from, int to) {
        struct Row {
            bool named;
            std::string name, id;
        };
        std::vector<Row> rows;
        TZEMTable table;
        file_.Attach(table, "T");
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            const int at = table.FieldByName("TM").GetAsInteger();
            if (at < from || at >= to) continue;
            TField& name = table.FieldByName("NAME");
            rows.push_back({!name.IsNull(), name.IsNull() ? "" : name.GetAsString(),
                            table.FieldByName("ID").GetAsString()});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.named != b.named ? !a.named : a.name < b.name;
        });
        std::vector<std::string> ids;
        for (const Row& row : rows) ids.push_back(row.id);
        return ids;
    }
    // Every field of every record the cursor walks, in its order.
    static std::vector<std::string> Records(TZEMTable& table) {
        std::vector<std::string> records;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string record;
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                TField& field = table.Fields(i);
                record += (field.IsNull() ? std::string("-") : field.GetAsString()) + "|";
            }
            records.push_back(record);
        }
        return records;
    }
    // Every field of the records met by walks forward and backward and by steps both ways
    // from records reached by number, in the order met.
    static std::vector<std::string> Visits(TZEMTable& table) {
        std::vector<std::string> visits = Records(table);
        auto record = [&] {
            std::string text = table.Eof() || table.Bof() ? "end|" : "";
            for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
                TField& field = table.Fields(i);
                text += (field.IsNull() ? std::string("-") : field.GetAsString()) + "|";
            }
            visits.push_back(text);
        };
        for (table.Last(); !table.Bof(); table.Prior()) record();
        const auto count = static_cast<std::int64_t>(visits.size() / 2);
        for (const std::int64_t at : {count / 2, std::int64_t{1}, count, count / 3 + 1}) {
            table.SetRecNoValue(at);
            record();
            for (const int step : {1, 1, -1, -1, -1}) {
                table.MoveBy(step);
                record();
            }
        }
        return visits;
    }
    static std::int32_t IndexCount(TZEMTable& table) {
        return table.Cursor()->TableData->IndexManager->IndexDefs.GetCount();
    }
};

TEST_F(PartialIndexTest, HoldsTheFilteredRecordsAndNoOtherCursorFindsIt) {
    // Keeps the table's object, and its temporary indexes, between the cursors below.
    TZEMTable keep;
    file_.Attach(keep, "T");
    keep.Open();
    const std::int32_t defined = IndexCount(keep);
    auto filtered = std::make_unique<TZEMTable>();
    OpenFiltered(*filtered);
    const std::vector<std::string> taken = Ids(*filtered);
    EXPECT_EQ(taken, ByName(40, 44));
    EXPECT_LT(taken.size(), static_cast<std::size_t>(kSessions) / 10);
    EXPECT_EQ(IndexCount(keep), defined + 1);
    // Another cursor asking for the same order gets an index over every record.
    TZEMTable all;
    file_.Attach(all, "T");
    all.Open();
    bool created = false;
    std::string name;
    all.FindOrCreateIndex({"NAME"}, {"ASC"}, {"CASE"}, created, name);
    EXPECT_TRUE(created);
    all.SetIndexName(name);
    EXPECT_EQ(Ids(all), ByName(0, 100));
    EXPECT_EQ(IndexCount(keep), defined + 2);
    // The partial index goes with its cursor; the whole one stays for the session.
    filtered.reset();
    EXPECT_EQ(IndexCount(keep), defined + 1);
    EXPECT_EQ(Ids(all), ByName(0, 100));
}

// Changes of T by another cursor: each the table's first after a partial index's build.
const struct TableChange {
    const char* shows;
    void (*change)(TZEMTable& other);
} kTableChanges[] = {
    {"an insert",
     [](TZEMTable& other) {
         other.Append();
         other.FieldByName("ID").SetAsInteger(kSessions + 1);
         other.FieldByName("NAME").SetAsString("c2");
         other.FieldByName("TM").SetAsInteger(3);
         other.Post();
     }},
    {"an edit, into the range under a new name",
     [](TZEMTable& other) {
         other.Last();
         other.Edit();
         other.FieldByName("NAME").SetAsString("c0");
         other.FieldByName("TM").SetAsInteger(41);
         other.Post();
     }},
    {"a delete",
     [](TZEMTable& other) {
         other.First();
         other.Delete();
     }},
};

TEST_F(PartialIndexTest, TheTablesFirstChangeMakesItWhole) {
    for (const TableChange& c : kTableChanges) {
        SCOPED_TRACE(c.shows);
        TZEMTable filtered;
        OpenFiltered(filtered);
        EXPECT_EQ(Ids(filtered), ByName(40, 44));
        TZEMTable other;
        file_.Attach(other, "T");
        other.Open();
        c.change(other);
        // Without its filter, the cursor walks every record in the index's order.
        EXPECT_EQ(Ids(filtered), ByName(0, 100));
    }
}

TEST_F(PartialIndexTest, TrustedEntriesGiveWayToTestsOnceTheTableChanges) {
    // The index made over the records of a query filter its statement trusts: its entries
    // are taken as they are until the table's first change makes it whole, then the filter
    // tests every record again, as it does when nothing is trusted.
    for (const TableChange& c : kTableChanges) {
        std::int64_t tested[2] = {0, 0};  // records tested while the entries are trusted or not
        for (const bool trusted : {true, false}) {
            SCOPED_TRACE(std::string(c.shows) + (trusted ? ", trusted" : ""));
            TZEMTableData::TrustListedMatches = trusted;
            TZEMTable filtered;
            file_.Attach(filtered, "T");
            filtered.Open();
            TZEMLocalCursor& cursor = *filtered.Cursor();
            const std::unique_ptr<TZEMCursorExpression> filter =
                ExpressionParser().ParseFilter(&cursor, "TM >= 40 and TM < 44", false, true);
            cursor.SetFilterExpression(filter.get(), 0, nullptr);
            bool created = false;
            std::string name;
            filtered.FindOrCreateIndex({"NAME"}, {"ASC"}, {"CASE"}, created, name, true, true);
            ASSERT_TRUE(created);
            // Made current without the filter, as a statement does, then filtered again.
            cursor.SetFilterExpression(nullptr, 0, nullptr);
            filtered.SetIndexName(name);
            cursor.SetFilterExpression(filter.get(), 0, nullptr);
            const std::vector<std::string> matches = ByName(40, 44);
            const std::int64_t before = ScanRecordsTested();
            EXPECT_EQ(Ids(filtered), matches);
            tested[trusted ? 1 : 0] = ScanRecordsTested() - before;
            TZEMTable other;
            file_.Attach(other, "T");
            other.Open();
            c.change(other);
            EXPECT_EQ(Ids(filtered), ByName(40, 44));
            TZEMTableData::TrustListedMatches = true;
        }
        EXPECT_LT(tested[1], tested[0]);
    }
}

struct HoldRecords {
    HoldRecords(bool hold, std::size_t bytes) {
        TZEMBTreeRecordIndex::HoldListedRecords = hold;
        TZEMBTreeRecordIndex::HeldRecordBytes = bytes;
    }
    ~HoldRecords() {
        TZEMBTreeRecordIndex::HoldListedRecords = true;
        TZEMBTreeRecordIndex::HeldRecordBytes = std::size_t{32} << 20;
    }
};

TEST_F(PartialIndexTest, HeldRecordsReadAsTheTablesPages) {
    // The records the filtered cursor walks, every field, read from the table's pages.
    std::vector<std::string> fromPages;
    {
        const HoldRecords off(false, 0);
        TZEMTable filtered;
        OpenFiltered(filtered);
        fromPages = Records(filtered);
    }
    ASSERT_FALSE(fromPages.empty());
    const struct {
        const char* shows;
        std::size_t bytes;
    } limits[] = {{"every record held", std::size_t{32} << 20}, {"too many to hold", 64}};
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.shows);
        const HoldRecords on(true, limit.bytes);
        TZEMTable filtered;
        OpenFiltered(filtered);
        EXPECT_EQ(Records(filtered), fromPages);
        // A record edited in place after the build reads with its new values.
        TZEMTable other;
        file_.Attach(other, "T");
        other.Open();
        other.SetFilterText("TM >= 40 and TM < 44");
        other.SetFiltered(true);
        other.First();
        const std::string id = other.FieldByName("ID").GetAsString();
        const std::int32_t d = other.FieldByName("D").GetAsInteger();
        other.Edit();
        other.FieldByName("D").SetAsInteger(77);
        other.Post();
        filtered.SetFilterText("TM >= 40 and TM < 44");
        filtered.SetFiltered(true);
        bool seen = false;
        for (filtered.First(); !filtered.Eof(); filtered.Next()) {
            if (filtered.FieldByName("ID").GetAsString() != id) continue;
            EXPECT_EQ(filtered.FieldByName("D").GetAsInteger(), 77);
            seen = true;
        }
        EXPECT_TRUE(seen);
        other.Edit();
        other.FieldByName("D").SetAsInteger(d);
        other.Post();
    }
}

TEST_F(PartialIndexTest, HeldRecordsReadInAnyOrderAsTheTablesPages) {
    // The build reads the records a range of another index lists in record-id order, or in
    // the listed order; the entries are ranked (few names among many records) or sorted;
    // the held copies are found by stepping beside the last one read, or by id alone.
    const char* const filters[] = {"TM >= 40 and TM < 44", "TM >= 5 and TM < 95",
                                   "TM >= 60 and TM < 70 and D > 2"};
    for (const char* filter : filters) {
        std::vector<std::string> fromPages;
        {
            const HoldRecords off(false, 0);
            TZEMTable filtered;
            OpenFiltered(filtered, filter);
            fromPages = Visits(filtered);
        }
        ASSERT_GT(fromPages.size(), 20u) << filter;
        for (const bool inRecordOrder : {true, false}) {
            for (const bool step : {true, false}) {
                SCOPED_TRACE(std::string(filter) + (inRecordOrder ? ", record order" : "") +
                             (step ? ", stepping" : ""));
                TZEMBTreeRecordIndex::ReadListedInRecordOrder = inRecordOrder;
                TZEMBTreeRecordIndex::StepHeldRecords = step;
                {
                    const HoldRecords on(true, std::size_t{32} << 20);
                    TZEMTable filtered;
                    OpenFiltered(filtered, filter);
                    EXPECT_EQ(Visits(filtered), fromPages);
                }
                TZEMBTreeRecordIndex::ReadListedInRecordOrder = true;
                TZEMBTreeRecordIndex::StepHeldRecords = true;
            }
        }
    }
}

TEST_F(JoinFilteredInputTest, ConditionsThatNeverFailAreNotTestedAgainOnTheirIndex) {
    // The join's inner input walks the index made over the records its condition took: a
    // condition of numeric comparisons is trusted there, one that may raise is tested at
    // every record as before. Rows as compared above.
    const struct {
        const char* shows;
        const Case& statement;
        bool trusted;
    } cases[] = {
        {"the range alone", kCases[0], true},
        {"the range and a numeric comparison no index serves", kCases[1], true},
        {"grouped per computer", kCases[17], true},
        {"a division", kCases[8], false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::int64_t before = ScanRecordsTested();
        const std::vector<std::string> trusted = Engine(c.statement.sql, true, true);
        const std::int64_t middle = ScanRecordsTested();
        EXPECT_EQ(Engine(c.statement.sql, true, false), trusted);
        const std::int64_t testedTrusting = middle - before;
        const std::int64_t testedAll = ScanRecordsTested() - middle;
        if (c.trusted) {
            EXPECT_LT(testedTrusting, testedAll);
        } else {
            EXPECT_EQ(testedTrusting, testedAll);
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing

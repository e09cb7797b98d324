// The local cursor over disk tables, reached through a session as the dataset layer
// reaches it: a randomized model test of records and navigation against std::map; table
// create, rename, empty and delete against a model set of names; which table kinds answer
// as disk tables; commits seen from a fresh process and rollbacks leaving nothing; the result
// codes of records changed or deleted under the cursor; column lists, projections and values
// cut to their slots.
#include "engine/storage/session/local_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/search/scan_search_condition.h"
#include "engine/foundation/streams/memory_stream.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/disk_database_data.h"
#include "engine/storage/tables/disk_table_data.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/table_data.h"
#include "engine/storage/tables/temporary_database_data.h"
#include "platform/os/code_page.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/stub_table.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"

namespace orlo::engine::testing {
namespace {

using test::RaisedEngineError;
using Rows = std::vector<std::pair<std::int64_t, std::string>>;

// Takes a copy, so the caller's scan keeps its order. Pairs sort by number and then by text, the
// order in which ModelRows lists a model, so the two can be compared whatever order the cursor
// walked in.
Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A std::map runs in ascending key order, so the result is already sorted by number and needs no
// Sorted call. It can be compared directly with a scan in the order of the primary key.
Rows ModelRows(const std::map<std::int64_t, std::string>& model) {
    return Rows(model.begin(), model.end());
}

// Moves the cursor onto the record at 0-based position k of its order.
void GoTo(OpenCursor& open, std::size_t k) {
    // First stands before the first record, not on it, so position k takes k + 1 steps: position 0
    // needs one Next, position 2 needs three. A failed assertion here returns from this helper
    // only; the calling test goes on with the failure recorded.
    open.cursor.First();
    for (std::size_t i = 0; i <= k; ++i) ASSERT_TRUE(open.Next()) << "position " << k;
}

// The parameter is the database name handed to Connect, which decides the kind of table the test
// works on.
class LocalCursorModel : public ::testing::TestWithParam<const char*> {};

// The same random work on a disk table, a "MEMORY" table and a "TEMP" table (whose records
// are never edited or deleted: those give -9 and -10 and change nothing).
TEST_P(LocalCursorModel, RecordsAndNavigationFollowAMapModel) {
    // The seed is fixed and std::mt19937 gives the same sequence everywhere, so a failure can be
    // replayed. The trace adds seed and database to each failure message. One more or one fewer
    // draw from rng changes all the steps after it.
    const unsigned seed = 20261212;
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << GetParam());
    std::mt19937 rng(seed);
    GlobalDatabases globals;
    CursorDatabase database;
    const std::string databaseName = GetParam();
    const bool temporary = databaseName == "TEMP";
    auto session = database.Connect(false, "", databaseName);
    CursorDatabase::CreateTable(*session, "Model", {}, true);
    auto open = std::make_unique<OpenCursor>(*session, "Model");
    const std::vector<std::string> orders = {"", "PK", "ByText"};
    std::string order;
    std::map<std::int64_t, std::string> model;
    // Each number is given out once and not taken again after a delete, so an insert cannot clash
    // with the primary key and must return 0.
    std::int64_t next = 1;
    // Lengths run from 0 to 20, so the empty text is among the values tried.
    auto randomText = [&] {
        std::string text(rng() % 21, 'a');
        for (char& c : text) c = static_cast<char>('a' + rng() % 26);
        return text;
    };
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        // Eleven outcomes weigh the work: 0 to 4 insert, 5 and 6 update, 7 and 8 delete, 9
        // reconnects, 10 changes the order. With an empty model, 0 to 9 all insert, which also
        // keeps the later rng() % model.size() from dividing by zero.
        const unsigned op = rng() % 11;
        // Tested before the empty-model branch, so that an order can also be chosen while the
        // table has no records.
        if (op == 10) {
            order = orders[rng() % orders.size()];
            open->cursor.SetIndexName(order);
        } else if (op < 5 || model.empty()) {
            const std::string text = randomText();
            ASSERT_EQ(open->Insert(next, text), 0);
            model[next++] = text;
        } else if (op < 7) {
            GoTo(*open, rng() % model.size());
            // Read from the record the cursor was just put on. The update passes the same number
            // again, so the record keeps its key and only its text changes in the model.
            const std::int64_t number = open->Number();
            const std::string text = randomText();
            // The refusal must leave the model as it is; a change that slipped through would show
            // in the next full comparison. The continue also skips that comparison for this step.
            if (temporary) {
                ASSERT_EQ(open->Update(number, text), crTemporaryUpdate);
                continue;
            }
            ASSERT_EQ(open->Update(number, text), 0);
            model[number] = text;
        } else if (op < 9) {
            GoTo(*open, rng() % model.size());
            // Taken before the delete, because afterwards the cursor stands on another record and
            // the number to erase from the model could no longer be read.
            const std::int64_t number = open->Number();
            if (temporary) {
                ASSERT_EQ(open->Delete(), crTemporaryDelete);
                continue;
            }
            ASSERT_EQ(open->Delete(), 0);
            model.erase(number);
            // The cursor stands on a neighbour, or before the first record of an empty table.
            if (model.empty()) {
                EXPECT_TRUE(open->cursor.Bof);
            } else {
                // Which neighbour it is depends on the active order, so the check asks only that
                // the record read belongs to the model. That is enough to catch a cursor left on
                // the deleted record.
                ASSERT_TRUE(open->Read(grmCurrent));
                EXPECT_EQ(model.count(open->Number()), 1u);
            }
        } else {
            // Reconnect: the state lives in the file.
            open.reset();
            // The cursor has been destroyed just before, so none is left on the session when it
            // disconnects. The model is not cleared, so in the MEMORY and TEMP runs, too, the
            // records must outlast the session.
            session->SetConnected(false);
            session = database.Connect(false, "", databaseName);
            open = std::make_unique<OpenCursor>(*session, "Model");
            // The order is set on the cursor, and this is a new one. Without this line the checks
            // below that look at order would describe an order the cursor does not have.
            open->cursor.SetIndexName(order);
        }
        // The full comparison reads the whole table several times, so it runs on steps 0, 50, 100
        // and so on up to 1450: 30 times in 1500 steps.
        if (step % 50 != 0) continue;
        const Rows forward = open->Scan();
        // Sorting first makes this check independent of the active order: it asks only that the
        // same records are there, none missing and none twice.
        ASSERT_EQ(Sorted(forward), ModelRows(model));
        // The model is ordered by number, as the primary key is, so here the unsorted scan itself
        // must match.
        if (order == "PK") {
            EXPECT_EQ(forward, ModelRows(model));
        }
        EXPECT_EQ(open->cursor.GetRecordCount(), static_cast<std::int64_t>(model.size()));
        // Backwards gives the same records in the reverse order, and record numbers count
        // the forward order.
        Rows backward;
        // Last stands after the last record, the mirror of First, so the first Prior reaches the
        // last record and no record is skipped.
        open->cursor.Last();
        while (open->Prior()) {
            backward.emplace_back(open->Number(), open->Text());
            if (order.empty()) {
                // Record numbers start at 1. With 10 records, the first one read backwards makes
                // backward.size() 1 and must be number 10 - 1 + 1 = 10; the tenth gives 10 - 10 +
                // 1 = 1.
                EXPECT_EQ(open->cursor.GetRecNo(),
                          static_cast<std::int64_t>(forward.size() - backward.size() + 1));
            }
        }
        // Turned round, the backward walk must equal the forward one element by element, which
        // holds for every order, including records with equal texts.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
        if (!model.empty() && order.empty()) {
            // k counts from 0 and SetRecNo from 1: for k = 0 the cursor goes to record number 1,
            // which must be forward[0]. Reading the current record then fills the buffer Number
            // looks at.
            const auto k = static_cast<std::int64_t>(rng() % model.size());
            open->cursor.SetRecNo(k + 1);
            ASSERT_TRUE(open->Read(grmCurrent));
            EXPECT_EQ(open->Number(), forward[static_cast<std::size_t>(k)].first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorModel, ::testing::Values("database", "MEMORY", "TEMP"),
                         [](const auto& info) {
                             // Only the label of the test changes; the test itself still receives
                             // "database" as its parameter.
                             return std::string(info.param) == "database" ? std::string("Disk")
                                                                          : std::string(info.param);
                         });

// Only a table of a database file answers as one, to the cursor and as itself, whatever the
// session's mode; a cursor without a table answers as none.
TEST(LocalCursor, OnlyATableOfTheFileIsADiskTable) {
    struct Case {
        const char* name;
        const char* database;
        bool multiUser;
        bool disk;
    };
    const Case cases[] = {
        {"disk table", "database", false, true},
        {"disk table, multi-user", "database", true, true},
        {"memory table", "MEMORY", false, false},
        {"temporary table", "TEMP", false, false},
    };
    GlobalDatabases globals;
    CursorDatabase database;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = database.Connect(c.multiUser, "", c.database);
        // Both disk cases use the same file, so the multi-user case finds the table the first one
        // made and opens that.
        if (!session->TableExists("Kinds")) CursorDatabase::CreateTable(*session, "Kinds");
        OpenCursor open(*session, "Kinds");
        TZEMTableData* table = open.cursor.TableData;
        ASSERT_NE(table, nullptr);
        // The virtual answer must agree with the real class of the object: the same pointer for a
        // disk table, null for the others. A table class that derives from the disk table without
        // answering so would fail here.
        EXPECT_EQ(table->AsDiskTable(), dynamic_cast<TZEMDiskTableData*>(table));
        EXPECT_EQ(open.cursor.IsDiskTable(), c.disk);
        // Closing clears TableData, so IsDiskTable has to cope with having no table to ask.
        open.cursor.CloseTable();
        EXPECT_EQ(open.cursor.TableData, nullptr);
        EXPECT_FALSE(open.cursor.IsDiskTable());
    }
    // A table class of the tests, outside the three kinds above, must answer null as well.
    StubTable stub(nullptr, "Stub");
    EXPECT_EQ(stub.AsDiskTable(), nullptr);
}

TEST(LocalCursor, TableOperationsFollowAModelSetOfNames) {
    const unsigned seed = 7;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    CursorDatabase database;
    auto session = database.Connect();
    // Six spellings but four tables: "Orders" and "ORDERS" name the same one, as do "Card" and
    // "card". Names therefore meet often, both as exact repeats and apart in case only.
    const std::vector<std::string> pool = {"Orders", "ORDERS", "Bill", "Config", "Card", "card"};
    // Table name (upper-cased) -> its name as created, and its record count.
    std::map<std::string, std::pair<std::string, std::int64_t>> model;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a signed char can hold.
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // Compares the listed names in the spelling they were created with, then opens each table to
    // compare its record count. Each cursor closes at the end of its pass; one left open would
    // make a later delete or rename fail, since both are refused on a table with cursors.
    auto check = [&] {
        std::vector<std::string> names;
        session->GetTableNames(names);
        std::set<std::string> listed;
        for (const auto& name : names) listed.insert(name);
        std::set<std::string> expected;
        for (const auto& [key, entry] : model) expected.insert(entry.first);
        ASSERT_EQ(listed, expected);
        for (const auto& [key, entry] : model) {
            OpenCursor open(*session, entry.first);
            EXPECT_EQ(open.cursor.GetRecordCount(), entry.second) << entry.first;
        }
    };
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const std::string name = pool[rng() % pool.size()];
        const std::string other = pool[rng() % pool.size()];
        // Worked out before the operation, so it tells the state the operation meets, not the one
        // it leaves.
        const bool exists = model.count(upper(name)) != 0;
        // This cursor is not opened. Creating, deleting, emptying and renaming need only its
        // Session and TableName, and the check after the switch makes sure none of them leaves it
        // open.
        TZEMLocalCursor cursor;
        cursor.Session = session.get();
        cursor.TableName = name;
        switch (rng() % 5) {
            case 0:
                CursorDatabase::CreateTable(*session, name);
                // A create over an existing table replaces it: the records are gone and the new
                // spelling counts. Creating "ORDERS" over "Orders" with 5 records leaves the entry
                // {"ORDERS", 0}.
                model[upper(name)] = {name, 0};
                break;
            case 1:
                if (!exists) {
                    EXPECT_EQ(RaisedEngineError([&] { cursor.DeleteTable(); }).NativeError(),
                              20132);
                } else {
                    // The name may differ in case from the one the table was created with; "card"
                    // deletes "Card".
                    cursor.DeleteTable();
                    model.erase(upper(name));
                }
                break;
            case 2:
                if (!exists) {
                    EXPECT_EQ(RaisedEngineError([&] { cursor.EmptyTable(); }).NativeError(), 20133);
                } else {
                    cursor.EmptyTable();
                    // Emptying keeps the table and its spelling; only the count goes back to 0.
                    model[upper(name)].second = 0;
                }
                break;
            case 3: {
                // The order of the tests is the precedence of the errors: no such table, then a
                // new name held by another table, then a new name equal to the present one. A
                // change of case alone is allowed: "Card" to "card" has equal upper-case forms but
                // different spellings, so expected stays 0.
                std::int32_t expected = 0;
                if (!exists) {
                    expected = 20134;
                } else if (upper(other) != upper(name) && model.count(upper(other))) {
                    expected = 30451;
                } else if (other == model[upper(name)].first) {
                    expected = 30452;
                }
                // The error for an unchanged name is worked out above from the stored spelling, so
                // the cursor has to carry that spelling too and not the one drawn from the pool.
                cursor.TableName = exists ? model[upper(name)].first : name;
                if (expected != 0) {
                    EXPECT_EQ(RaisedEngineError([&] { cursor.RenameTable(other); }).NativeError(),
                              expected);
                } else {
                    cursor.RenameTable(other);
                    EXPECT_EQ(cursor.TableName, other);
                    // A copy, because erasing the key would leave a reference dangling. The erase
                    // must also come before the new entry is stored: for "Card" to "card" both
                    // keys are "CARD", and the other way round the renamed table would vanish from
                    // the model.
                    auto entry = model[upper(name)];
                    model.erase(upper(name));
                    model[upper(other)] = {other, entry.second};
                }
                break;
            }
            default:
                if (exists) {
                    OpenCursor open(*session, name);
                    // One to three records numbered from 0. The numbers repeat when the same table
                    // is drawn again, which works because these tables are created without a
                    // primary key.
                    const auto count = 1 + rng() % 3;
                    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(open.Insert(i, "x"), 0);
                    model[upper(name)].second += count;
                }
        }
        EXPECT_FALSE(cursor.TableOpen);
        check();
    }
    // The file holds the same after a reconnect.
    session->SetConnected(false);
    session = database.Connect();
    check();
}

TEST(LocalCursor, APrimaryKeyViolationIsReportedAndChangesNothing) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Bill", {}, true);
    {
        OpenCursor open(*session, "Bill");
        ASSERT_EQ(open.Insert(1, "one"), 0);
        ASSERT_EQ(open.Insert(2, "two"), 0);
        // The second record numbered 1 clashes with the primary key. The failure comes back as a
        // result code with a message on the cursor, not as an exception.
        EXPECT_EQ(open.Insert(1, "again"), crPostError);
        EXPECT_FALSE(open.cursor.LastErrorMessage.empty());
        open.cursor.SetIndexName("PK");
        // In key order position 1 is the record numbered 2, so giving it number 1 in the next line
        // must clash with the other record.
        GoTo(open, 1);
        EXPECT_EQ(open.Update(1, "clash"), crPostError);
        // FindKey through the primary index: found, and not found.
        std::uint8_t* key = open.cursor.AllocRecordBuffer();
        // The search goes forwards and backwards over the records there are, then for a number
        // that is not there. One buffer serves all three searches, so it is reset on each pass.
        for (const std::int64_t wanted : {2, 1, 9}) {
            open.cursor.InitRecord(key, false);
            TZEMVariant value;
            value.SetAsLargeInt(wanted);
            open.cursor.SetFieldValue(value, 0, true, key);
            // The cursor only points at the buffer, which this test allocated and must free. The
            // size covers the whole key buffer, but with a field count of 1 only the first column
            // takes part in the search.
            open.cursor.SearchKey = key;
            open.cursor.SearchKeySize = open.cursor.KeyBufferSize;
            open.cursor.SearchKeyFieldCount = 1;
            const bool found = open.cursor.FindKey(scoEqual);
            EXPECT_EQ(found, wanted != 9) << wanted;
            if (found) {
                ASSERT_TRUE(open.Read(grmCurrent));
                EXPECT_EQ(open.Number(), wanted);
            }
        }
        // Cleared before the buffer is freed, so that the cursor is not left pointing at released
        // memory.
        open.cursor.SearchKey = nullptr;
        open.cursor.FreeRecordBuffer(key);
        // Neither the refused insert nor the refused update left a trace. No sorting is needed, as
        // the primary key is still the active order.
        EXPECT_EQ(open.Scan(), (Rows{{1, "one"}, {2, "two"}}));
        // Dropping the index drops its constraint: the duplicate goes in.
        open.cursor.DeleteIndex("PK");
        // The dropped index was the active one, so the cursor must have let go of it; -1 stands
        // for no index.
        EXPECT_EQ(open.cursor.IndexID, -1);
        EXPECT_EQ(open.Insert(1, "again"), 0);
        EXPECT_EQ(RaisedEngineError([&] { open.cursor.DeleteIndex("PK"); }).NativeError(), 20021);
        TZEMIndexDef byText;
        // Differs only in case from the index "ByText" that the table already has, so adding it
        // must be refused.
        byText.Name = "bytext";
        byText.SetFromLists({"Text"}, {""}, {""});
        EXPECT_EQ(RaisedEngineError([&] { open.cursor.AddIndex(byText); }).NativeError(), 20022);
        // A new index is built over the records there are and kept in the file.
        TZEMIndexDef number;
        number.Name = "ByNumber";
        number.SetFromLists({"Number"}, {"DESC"}, {""});
        open.cursor.AddIndex(number);
        // The index was added as "ByNumber"; it is found whatever the case of the name.
        open.cursor.SetIndexName("BYNUMBER");
        const Rows descending = open.Scan();
        ASSERT_EQ(descending.size(), 3u);
        // The numbers are now 1, 2 and 1, so in descending order the 2 comes first. The two
        // records numbered 1 are not told apart here, as the index says nothing about their order.
        EXPECT_EQ(descending.front(), (std::pair<std::int64_t, std::string>{2, "two"}));
    }
    session->SetConnected(false);
    session = database.Connect();
    OpenCursor reopened(*session, "Bill");
    // After the reconnect both the index and its descending direction must come from the file: 2
    // first, 1 last.
    reopened.cursor.SetIndexName("ByNumber");
    const Rows rows = reopened.Scan();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().first, 2);
    EXPECT_EQ(rows.back().first, 1);
}

TEST(LocalCursor, FailedCreatesKeepTheOldTableAndLeaveNoEntry) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Bill");
    {
        OpenCursor open(*session, "Bill");
        ASSERT_EQ(open.Insert(1, "kept"), 0);
    }
    TZEMLocalCursor cursor;
    cursor.Session = session.get();
    cursor.TableName = "Bill";
    TZEMFieldDefs twice;
    // The two names differ only in case, which counts as the same column twice.
    AddColumns(twice, {{"A", aftInteger}, {"a", aftInteger}});
    EXPECT_NE(RaisedEngineError([&] {
                  cursor.CreateTable(twice, TZEMIndexDefs(), TZEMConstraintDefs());
              }).NativeError(),
              0);
    // The same cursor tries again over the same table, so the scan that follows covers both failed
    // creates at once.
    EXPECT_EQ(RaisedEngineError([&] {
                  cursor.CreateTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
              }).NativeError(),
              20128);
    OpenCursor open(*session, "Bill");
    EXPECT_EQ(open.Scan(), (Rows{{1, "kept"}}));
    // Here there is no older table to keep, so the failed create must not leave an entry of its
    // own under the new name.
    cursor.TableName = "Empty";
    EXPECT_EQ(RaisedEngineError([&] {
                  cursor.CreateTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
              }).NativeError(),
              20128);
    EXPECT_FALSE(session->TableExists("Empty"));
    // Opening a table that does not exist leaves no table object behind.
    TZEMLocalCursor missing;
    missing.Session = session.get();
    missing.TableName = "Missing";
    EXPECT_NE(RaisedEngineError([&] {
                  missing.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
              }).NativeError(),
              0);
    // The one table object is "Bill", held by the cursor opened above. A failed create or open
    // that left its object behind would make the count larger.
    EXPECT_EQ(session->DatabaseData->Tables.size(), 1u);
}

// The engine code an action raises, 0 for none.
template <typename Action>
std::int32_t CodeRaisedBy(Action action) {
    // Only the engine's own exceptions become a code; others pass through, so that an unrelated
    // failure is not taken for a refused definition.
    try {
        action();
    } catch (const EZEMException& e) {
        return e.NativeError();
    }
    return 0;
}

// What the checks of a table's definitions raised when they copied the lists, computed
// the copy's layout and wrote the copies' stored forms.
std::int32_t CodeOfTheCopies(const TZEMFieldDefs& fields, const TZEMIndexDefs& indexes) {
    // The order of the steps decides which of several faults is raised: repeated column names in
    // Assign, record size in ComputeLayout, repeated index names in the second Assign, and names
    // too long only when storing. So a name too long beside an index named twice gives 10424, and
    // beside a record too large gives 20174.
    return CodeRaisedBy([&] {
        TZEMFieldDefs fieldCopy;
        fieldCopy.Assign(fields);
        fieldCopy.ComputeLayout();
        TZEMIndexDefs indexCopy;
        indexCopy.Assign(indexes);
        // The stream is written only to make storing raise its errors; its contents are dropped.
        TZEMMemoryStream scratch;
        fieldCopy.SaveToStream(scratch);
        indexCopy.SaveToStream(scratch);
    });
}

TEST(LocalCursor, RefusedDefinitionsRaiseWhatTheirCopiesRaiseAndKeepTheOldTable) {
    // Names met twice (apart in case, in letters beyond ASCII, among columns or indexes),
    // records too large, names too long to store, and several faults at once: a create in
    // each kind of database raises the first fault the copies of the lists raised, and the
    // table of that name keeps its rows.
    GlobalDatabases globals;
    CursorDatabase database;
    // Comparing names beyond ASCII without regard to case depends on the code page. The old one is
    // kept here and put back at the end, so that later tests run under it.
    const std::string oldCodePage = platform::SystemCodePage();
    platform::SetSystemCodePage("windows-1250");
    // Long enough to be refused when the definitions are stored, which is the last check, so
    // another fault in the same lists is reported first.
    const std::string tooLong(300, 'N');
    // Gives each column a size of 2^30 bytes. The three columns of the cases that use it add up to
    // 3,221,225,472, more than the 2,147,483,647 a signed 32-bit integer holds.
    const auto huge = [](TZEMFieldDefs& fields) {
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            fields.GetFieldDef(i)->DiskSize = 1 << 30;
            fields.GetFieldDef(i)->MemorySize = 1 << 30;
        }
    };
    const struct {
        const char* name;
        std::vector<std::string> columns;
        std::vector<std::string> indexes;
        bool hugeRecord;
        std::int32_t code;
    } cases[] = {
        {"apart in case", {"Price", "Number", "PRICE"}, {}, false, 10424},
        {"beyond ASCII", {"\xC8\xED\x73lo", "Name", "\xE8\xCD\x53LO"}, {}, false, 10424},
        {"index names", {"A", "B"}, {"ByA", "BYA"}, false, 10424},
        {"record too large", {"A", "B", "C"}, {}, true, 20174},
        {"name too long", {"A", tooLong}, {}, false, 10164},
        {"too large and twice", {"A", "B", "a"}, {}, true, 10424},
        {"too long and an index twice", {tooLong, "B"}, {"I", "i"}, false, 10424},
        {"too long and too large", {"A", tooLong, "C"}, {}, true, 20174},
        {"nothing wrong", {"A", "b", "\xC8\xED\x73lo", "Name"}, {}, false, 0},
    };
    for (const char* databaseName : {"database", "MEMORY", "TEMP"}) {
        auto session = database.Connect(false, "", databaseName);
        CursorDatabase::CreateTable(*session, "Kept");
        {
            OpenCursor open(*session, "Kept");
            ASSERT_EQ(open.Insert(1, "kept"), 0);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(databaseName) + ": " + c.name);
            TZEMFieldDefs fields;
            for (const std::string& column : c.columns) {
                TZEMFieldDef* field = fields.AddFieldDef();
                field->Name = column;
                field->SetDataType(aftInteger, 0);
            }
            // Done once all columns are there, since huge changes only the ones it finds in the
            // list.
            if (c.hugeRecord) huge(fields);
            TZEMIndexDefs indexes;
            for (const std::string& index : c.indexes) {
                TZEMIndexDef* def = indexes.AddIndexDef();
                def->Name = index;
                // All indexes use the same column, because these cases are about the index names
                // alone.
                def->Columns.push_back({"A"});
            }
            // The expected code is computed from the copies and not taken from the table of cases.
            // The check after it then compares the two, so a case that no longer shows the fault
            // it was written for is noticed.
            const std::int32_t expected = CodeOfTheCopies(fields, indexes);
            if (c.code != 0) {
                EXPECT_EQ(expected, c.code) << "the case shows another fault";
            }
            TZEMLocalCursor cursor;
            // The faulty creates aim at "Kept", to show that its rows survive. The valid one would
            // replace that table, so it makes "Made" instead.
            PointAt(cursor, *session, c.code == 0 ? "Made" : "Kept");
            EXPECT_EQ(
                CodeRaisedBy([&] { cursor.CreateTable(fields, indexes, TZEMConstraintDefs()); }),
                expected);
            // "Made" must be missing until the valid case has run. That case therefore has to stay
            // last in the list: a faulty case after it would find the table already there.
            EXPECT_EQ(session->TableExists("Made"), c.code == 0);
            OpenCursor open(*session, "Kept");
            EXPECT_EQ(open.Scan(), (Rows{{1, "kept"}}));
        }
    }
    platform::SetSystemCodePage(oldCodePage);
}

TEST(LocalCursor, CreatingWithoutFieldsGivesTheCodeOfTheTableKindAndKeepsTheOldTable) {
    GlobalDatabases globals;
    CursorDatabase database;
    const struct {
        const char* databaseName;
        // Each kind of table refuses an empty column list with a code of its own, so the codes
        // cannot be merged into one.
        std::int32_t code;
    } cases[] = {{"database", 20128}, {"MEMORY", 10025}, {"TEMP", 10132}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.databaseName);
        auto session = database.Connect(false, "", c.databaseName);
        CursorDatabase::CreateTable(*session, "Kept");
        // Stays open across the refused create, and the scan at the end goes through this same
        // cursor: it must still work on the old table.
        OpenCursor open(*session, "Kept");
        ASSERT_EQ(open.Insert(1, "kept"), 0);
        TZEMLocalCursor cursor;
        PointAt(cursor, *session, "Kept");
        EXPECT_EQ(RaisedEngineError([&] {
                      cursor.CreateTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
                  }).NativeError(),
                  c.code);
        EXPECT_EQ(open.Scan(), (Rows{{1, "kept"}}));
    }
}

TEST(LocalCursor, ExclusiveAccessIsRefusedBesideAnOpenCursor) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Card");
    // An ordinary cursor, kept open to the end of the test; it is the reason for each refusal
    // below.
    OpenCursor shared(*session, "Card");
    EXPECT_EQ(
        RaisedEngineError([&] { OpenCursor exclusive(*session, "Card", true); }).NativeError(),
        20242);
    OpenCursor second(*session, "Card");
    // Both open cursors share one table object, and the refused exclusive one has not left
    // another.
    EXPECT_EQ(session->DatabaseData->Tables.size(), 1u);
    // A table with cursors can be neither deleted nor renamed.
    TZEMLocalCursor other;
    other.Session = session.get();
    other.TableName = "Card";
    // Deleting and renaming are refused with different codes; the rename gives the same one as the
    // exclusive open above.
    EXPECT_EQ(RaisedEngineError([&] { other.DeleteTable(); }).NativeError(), 20017);
    EXPECT_EQ(RaisedEngineError([&] { other.RenameTable("Cards"); }).NativeError(), 20242);
}

TEST(LocalCursor, ChangesUnderTheCursorGiveTheirResultCodes) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Bill");
    OpenCursor a(*session, "Bill");
    OpenCursor b(*session, "Bill");
    ASSERT_EQ(a.Insert(1, "one"), 0);
    ASSERT_EQ(a.Insert(2, "two"), 0);
    struct Case {
        const char* what;
        // What the second cursor does to the first record after the first cursor read it.
        std::function<void()> meanwhile;
        // What the first cursor then tries, working from the record as it read it before the other
        // cursor's change.
        std::function<std::int32_t()> change;
        std::int32_t code;
    };
    const Case cases[] = {
        {"update of a record changed meanwhile", [&] { GoTo(b, 0), b.Update(b.Number(), "b"); },
         [&] { return a.Update(a.Number(), "a"); }, crUpdateModified},
        {"delete of a record changed meanwhile", [&] { GoTo(b, 0), b.Update(b.Number(), "c"); },
         [&] { return a.Delete(); }, crDeleteModified},
        {"update of a record deleted meanwhile", [&] { GoTo(b, 0), b.Delete(); },
         [&] { return a.Update(a.Number(), "a"); }, crUpdateDeleted},
        {"delete of a record deleted meanwhile", [&] { GoTo(b, 0), b.Delete(); },
         [&] { return a.Delete(); }, crDeleteDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Adds a record for each case, so the table does not run empty although two of the cases
        // delete one.
        ASSERT_EQ(a.Insert(10, "fresh"), 0);
        // The first cursor must read the record before the second one touches it. Read afterwards,
        // its copy would be up to date and the change would go through.
        GoTo(a, 0);
        const Rows before = b.Scan();
        c.meanwhile();
        const Rows meanwhile = b.Scan();
        EXPECT_EQ(c.change(), c.code);
        EXPECT_EQ(b.Scan(), meanwhile) << "the failed change altered the table";
        // Proves that the second cursor really changed something, or the case would test nothing.
        // This is why the second case writes "c": the first already left "b" there, and writing it
        // again would give equal rows.
        EXPECT_NE(meanwhile, before);
    }
}

// A filter may answer otherwise when asked again (RAND does): the check read of an update
// or delete then goes by what is stored, so a record stored as it was read is changed, and
// one changed or deleted meanwhile gives its code as before.
TEST(LocalCursor, ChecksOfARecordItsFilterNowTurnsDownGoByWhatIsStored) {
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "shared file" : "exclusive file");
        CursorDatabase database;
        auto session = database.Connect(multiUser);
        CursorDatabase::CreateTable(*session, "Bill");
        OpenCursor a(*session, "Bill");
        OpenCursor b(*session, "Bill");
        bool takes = true;
        // The filter refers to takes itself, so setting the variable changes its answer at once.
        // The second cursor has no filter and shows what is really stored.
        a.cursor.FilterRecordEvent = [&](void*, std::uint8_t*) { return takes; };
        ASSERT_EQ(a.Insert(1, "one"), 0);
        struct Case {
            const char* what;
            std::function<void()> meanwhile;
            std::function<std::int32_t()> change;
            // A record changed meanwhile gives the codes for a deleted one here, unlike in the
            // test without a filter above: once it is turned down and no longer stored as it was
            // read, the cursor does not tell the two apart.
            std::int32_t code;
            Rows after;
        };
        const Case cases[] = {
            {"update", [] {}, [&] { return a.Update(2, "two"); }, 0, {{2, "two"}}},
            {"delete", [] {}, [&] { return a.Delete(); }, 0, {}},
            {"update of a record changed meanwhile",
             [&] { GoTo(b, 0), b.Update(3, "b"); },
             [&] { return a.Update(2, "two"); },
             crUpdateDeleted,
             {{3, "b"}}},
            {"delete of a record changed meanwhile",
             [&] { GoTo(b, 0), b.Update(3, "b"); },
             [&] { return a.Delete(); },
             crDeleteDeleted,
             {{3, "b"}}},
            {"update of a record deleted meanwhile",
             [&] { GoTo(b, 0), b.Delete(); },
             [&] { return a.Update(2, "two"); },
             crUpdateDeleted,
             {}},
            {"delete of a record deleted meanwhile",
             [&] { GoTo(b, 0), b.Delete(); },
             [&] { return a.Delete(); },
             crDeleteDeleted,
             {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Empties the table left by the previous case. The loop runs over a finished copy of
            // the rows, so deleting does not disturb it; each pass removes whatever record is then
            // first.
            for (const auto& row : b.Scan()) {
                GoTo(b, 0);
                ASSERT_EQ(b.Delete(), 0) << row.second;
            }
            ASSERT_EQ(b.Insert(1, "one"), 0);
            // The order matters: the filter has to accept the record while the first cursor reads
            // it, and turn it down only after the second cursor has made its change. Turned down
            // earlier, the record could not be reached at all.
            takes = true;
            GoTo(a, 0);
            c.meanwhile();
            takes = false;
            EXPECT_EQ(c.change(), c.code);
            takes = true;
            EXPECT_EQ(b.Scan(), c.after);
        }
    }
}

TEST(LocalCursor, CommitIsSeenFromAFreshProcessAndRollbackLeavesNothing) {
    CursorDatabase database;
    {
        // The session ends with this block, so the file is closed before a child process opens it.
        auto session = database.Connect();
        CursorDatabase::CreateTable(*session, "Bill");
    }
    struct Case {
        const char* what;
        bool commit;
        bool implicit;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"explicit transaction committed", true, false, 50},
        {"explicit transaction rolled back", false, false, 0},
        {"implicit change committed", true, true, 50},
        {"implicit change rolled back", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value returned in the child tells what went wrong: 1 for a failed insert, 2 for a
        // wrong count inside the process, 3 for an exception. The parent accepts only 0.
        const int code = test::RunInChild([&] {
            try {
                auto session = database.Connect();
                TZEMLocalCursor emptier;
                emptier.Session = session.get();
                emptier.TableName = "Bill";
                // Needed because the cases share one file: the 50 records committed by the first
                // case would otherwise still be there when the second expects 0. Emptying happens
                // before the change begins, so a rollback does not bring them back.
                emptier.EmptyTable();
                OpenCursor open(*session, "Bill");
                if (c.implicit) {
                    // An implicit change is begun, committed and rolled back on the cursor, an
                    // explicit transaction on the session. The four conditions after the inserts
                    // exclude each other, so just one of them ends the change.
                    open.cursor.BeginImplicitChange();
                } else {
                    session->StartTransaction();
                }
                for (int i = 0; i < 50; ++i) {
                    if (open.Insert(i, "x") != 0) return 1;
                }
                if (c.implicit && c.commit) open.cursor.CommitImplicitChange();
                if (c.implicit && !c.commit) open.cursor.RollbackImplicitChange();
                if (!c.implicit && c.commit) session->Commit(true);
                if (!c.implicit && !c.commit) session->Rollback();
                // Inside the process the same state shows at once.
                return open.cursor.GetRecordCount() == c.expected ? 0 : 2;
            } catch (const std::exception& e) {
                // Exceptions are turned into a code here, so that they end in the child's result
                // and do not leave the function it runs.
                ADD_FAILURE() << e.what();
                return 3;
            }
        });
        ASSERT_EQ(code, 0);
        // The child has ended, so this session can know its work only from the file.
        auto session = database.Connect();
        OpenCursor open(*session, "Bill");
        EXPECT_EQ(open.cursor.GetRecordCount(), c.expected);
        // GetRecordCount and the records found by a walk are checked separately, so a count that
        // disagrees with the records shows up.
        EXPECT_EQ(static_cast<std::int64_t>(open.Scan().size()), c.expected);
    }
}

TEST(LocalCursor, ColumnListsProjectionsAndSlots) {
    CursorDatabase database;
    auto session = database.Connect();
    CursorDatabase::CreateTable(*session, "Wide",
                                {{"C3", aftInteger},
                                 {"C4", aftInteger},
                                 {"C5", aftInteger},
                                 {"C6", aftInteger},
                                 {"C7", aftInteger},
                                 {"C8", aftInteger},
                                 {"C9", aftInteger},
                                 {"C10", aftInteger}});
    OpenCursor open(*session, "Wide");
    TZEMLocalCursor& cursor = open.cursor;
    EXPECT_EQ(cursor.FirstFieldOffset, 2);  // ten columns: a two-byte null bitmap
    // Behind the record come 6 bytes of bookmark and 1 flag byte, 7 in all. The key buffer has no
    // flag byte, hence 6.
    EXPECT_EQ(cursor.RecordBufferSize, cursor.RecordSize + 7);
    EXPECT_EQ(cursor.KeyBufferSize, cursor.RecordSize + 6);
    // A text longer than its column is cut to the slot, its terminator inside.
    open.Set(5, std::string(100, 'z'));
    // Compares the text with as many letters z as it has itself, but at most 20. A text of 25
    // would be compared with 20 letters and fail, as would one with stray bytes in it.
    EXPECT_EQ(open.Text(), std::string(20, 'z').substr(0, open.Text().size()));
    EXPECT_LT(open.Text().size(), 21u);
    ASSERT_EQ(cursor.LastResult, 0);
    cursor.Post(true);
    ASSERT_EQ(cursor.LastResult, 0);
    // The bookmark and the flag byte after the record name the new record.
    EXPECT_EQ(cursor.CurrentRecord[cursor.RecordSize + 6], 3);
    EXPECT_TRUE(std::equal(cursor.CurrentRecordID.begin(), cursor.CurrentRecordID.end(),
                           cursor.CurrentRecord + cursor.RecordSize));
    EXPECT_EQ(RaisedEngineError([&] {
                  TZEMVariant v;
                  // Columns count from 0, so with ten columns 10 is the first index out of range.
                  cursor.GetFieldValue(v, 10, false);
              }).NativeError(),
              10317);
    // Two columns ask for the same new name. The first gets "X" and the second "X_1", while Text
    // keeps its own name, so the visible names stay distinct.
    cursor.SetProjection({"C3", "Text", "C4"}, {"X", "", "X"});
    ASSERT_EQ(cursor.VisibleFieldDefs->GetCount(), 3);
    EXPECT_EQ(cursor.VisibleFieldDefs->GetFieldDef(0)->Name, "X");
    EXPECT_EQ(cursor.VisibleFieldDefs->GetFieldDef(1)->Name, "Text");
    EXPECT_EQ(cursor.VisibleFieldDefs->GetFieldDef(2)->Name, "X_1");
    // Still the column's place in the table, not in the projection: Number is 0, Text 1, C3 2 and
    // C4 3, although C4 is shown third.
    EXPECT_EQ(cursor.VisibleFieldDefs->GetFieldDef(2)->PhysicalFieldNo, 3);
    EXPECT_EQ(RaisedEngineError([&] { cursor.SetProjection({"Nope"}, {""}); }).NativeError(),
              10323);
    // The two lists must be equally long. The table has no column "A" either, but the code is the
    // one for the lengths, so that check comes first.
    EXPECT_EQ(RaisedEngineError([&] { cursor.SetProjection({"A"}, {}); }).NativeError(), 10321);
    // Opening twice does nothing; after closing it opens again.
    cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
    // A second registration of the same cursor with its table would make this 2.
    EXPECT_EQ(session->DatabaseData->Tables.front()->Cursors.size(), 1u);
}

// Moves the cursor onto the record with that number; false when there is none.
bool Find(OpenCursor& open, std::int64_t number) {
    // Walks from the start in the cursor's order. On success the record is in the buffer and the
    // cursor stands on it, ready for an edit or delete; on failure the cursor has run past the
    // last record.
    open.cursor.First();
    while (open.Next()) {
        if (open.Number() == number) return true;
    }
    return false;
}

TEST(LocalCursor, TwoProcessesOnASharedFileGetTheResultCodesOfTheOther) {
    CursorDatabase database;
    {
        auto session = database.Connect(true, "setup");
        CursorDatabase::CreateTable(*session, "Bill");
        OpenCursor open(*session, "Bill");
        // Six records, so that the cases can each work on one of their own; only the last three
        // cases share record 6.
        for (int i = 1; i <= 6; ++i) ASSERT_EQ(open.Insert(i, "start"), 0);
    }
    // The other process: each command letter names an action on a record; it answers 'k'
    // when done, 'f' when the action failed.
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        // The child makes its own connection, and this process connects only after the child has
        // reported ready. No session or open file is therefore shared across the fork.
        auto session = database.Connect(true, "other");
        OpenCursor open(*session, "Bill");
        // Opening takes the file's tables lock, which the tests wait for only briefly.
        channel.Send('r');
        for (char command = channel.Receive(); command != 0 && command != 'q';
             command = channel.Receive()) {
            // The record number travels as one digit, so this works for 0 to 9: the character '4'
            // gives 4. A record that is not found is answered with 'f' and no action.
            const std::int64_t number = channel.Receive() - '0';
            bool done = Find(open, number);
            if (done) {
                switch (command) {
                    case 'u':  // update and commit
                        done = open.Update(number, "other") == 0;
                        break;
                    case 'd':  // delete and commit
                        done = open.Delete() == 0;
                        break;
                    case 'e':  // begin an edit and hold its locks
                        // The edit is left open when the answer is sent, so its locks stay held
                        // until the command 'r' arrives.
                        open.cursor.Edit();
                        done = open.cursor.LastResult == 0;
                        break;
                    case 't':  // the same inside an explicit transaction
                        session->StartTransaction();
                        open.cursor.Edit();
                        done = open.cursor.LastResult == 0;
                        break;
                    case 'l':  // hold the lock of a commit
                        done = open.cursor.LockTable(4, 1, 0);
                        break;
                    case 'x':  // give the lock of a commit back
                        done = open.cursor.UnlockTable(4);
                        break;
                    case 'r':  // give the locks of an edit back
                        // Leaving the edit for a new, unposted record lets go of the edited one.
                        // The rollback is needed only after command 't'. done is still true from
                        // Find, so the answer is 'k'.
                        open.cursor.Insert(false);
                        if (session->InTransaction) session->Rollback();
                        break;
                }
            }
            channel.Send(done ? 'k' : 'f');
        }
        return 0;
    });
    // Waits for the answer before returning, so the other process has finished its action when
    // this one goes on. That makes the order of events certain without any sleeping.
    auto ask = [&](char command, char number) {
        other.Send(command);
        other.Send(number);
        return other.Receive();
    };
    ASSERT_EQ(other.Receive(), 'r');
    auto session = database.Connect(true, "this");
    OpenCursor open(*session, "Bill");
    struct Case {
        const char* what;
        char command;
        std::int64_t number;
        std::function<std::int32_t()> change;
        std::int32_t code;
    };
    const Case cases[] = {
        {"edit of a record the other process changed", 'u', 1,
         [&] { return open.Update(1, "this"); }, crUpdateModified},
        {"delete of a record the other process changed", 'u', 2, [&] { return open.Delete(); },
         crDeleteModified},
        {"delete of a record the other process deleted", 'd', 3, [&] { return open.Delete(); },
         crDeleteDeleted},
        {"edit of a record the other process edits", 'e', 4, [&] { return open.Update(4, "this"); },
         crRecordLocked},
        {"delete of a record the other process edits", 'e', 5, [&] { return open.Delete(); },
         crRecordLocked},
        {"edit beside the other process's transaction", 't', 6,
         [&] { return open.Update(6, "this"); }, crTableLocked},
        {"insert beside the other process's transaction", 't', 6,
         [&] { return open.Insert(7, "this"); }, crTableLocked},
        {"edit while the other process commits: locked, not deleted", 'l', 6,
         [&] { return open.Update(6, "this"); }, crTableLocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This process reads the record first and the other one changes it afterwards. The other
        // way round, the copy here would be up to date and the Modified codes could not come up.
        ASSERT_TRUE(Find(open, c.number));
        ASSERT_EQ(ask(c.command, static_cast<char>('0' + c.number)), 'k');
        EXPECT_EQ(c.change(), c.code);
        // Commands 'u' and 'd' commit at once and hold nothing. The other three leave locks
        // behind, which must be given back or the next case would fail for the wrong reason: 'l'
        // is undone by 'x', 'e' and 't' by 'r'.
        if (c.command == 'e' || c.command == 't' || c.command == 'l') {
            ASSERT_EQ(ask(c.command == 'l' ? 'x' : 'r', static_cast<char>('0' + c.number)), 'k');
        }
    }
    // Once the other process has let go, the changes go through.
    ASSERT_TRUE(Find(open, 6));
    EXPECT_EQ(open.Update(6, "this"), 0);
    EXPECT_EQ(open.Insert(7, "this"), 0);
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
    Rows rows = Sorted(open.Scan());
    // Records 1 and 2 carry the other process's update, 3 was deleted by it, 4 and 5 were only
    // held for an edit that was dropped, and 6 and 7 are the changes that went through at the end.
    EXPECT_EQ(
        rows,
        (Rows{{1, "other"}, {2, "other"}, {4, "start"}, {5, "start"}, {6, "this"}, {7, "this"}}));
}

// Writes value into BLOB column 2 of the current record through a stream, as the dataset's
// BLOB stream does.
void WriteBlob(OpenCursor& open, bool isInsert, const std::string& value) {
    // The record must already be in insert or edit state, and the caller still has to post it. For
    // an insert the stream is write-only; for an edit it is opened for reading and writing, as
    // there may be an old value.
    TZEMLocalBLOBStream* stream =
        open.cursor.OpenBlob(isInsert, !isInsert, 2, isInsert ? bomWrite : bomReadWrite, false);
    ASSERT_NE(stream, nullptr);
    // Drops the old value first. Without it, 5000 bytes written over 200000 would leave the tail
    // of the old value behind them.
    stream->SetSize(0);
    if (!value.empty()) stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
    stream->Modified = true;
    open.cursor.CloseBlob(2);
}

std::string ReadBlob(OpenCursor& open) {
    TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(false, false, 2, bomRead, true);
    EXPECT_NE(stream, nullptr);
    // The expectation above does not stop the function, and gtest's fatal assertions cannot be
    // used in a function that returns a value, so a null stream has to be handled here.
    if (stream == nullptr) return {};
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    // Reading starts at the beginning whatever position the stream was opened at. Empty values
    // skip the read, since there is nothing to fetch.
    stream->Seek(0, TSeekOrigin::soBeginning);
    if (!value.empty()) stream->Read(value.data(), static_cast<std::int32_t>(value.size()));
    open.cursor.CloseBlob(2);
    return value;
}

class LocalCursorBlobs : public ::testing::TestWithParam<const char*> {};

TEST_P(LocalCursorBlobs, ValuesWrittenThroughStreamsComeBackAfterUpdateDeleteAndReopen) {
    GlobalDatabases globals;
    CursorDatabase database;
    const std::string databaseName = GetParam();
    auto session = database.Connect(false, "", databaseName);
    {
        TZEMFieldDefs fields;
        AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 20}, {"Data", aftBlob}});
        fields.GetFieldDef(2)->BlobCompressionAlgorithm = 1;
        TZEMLocalCursor creator;
        PointAt(creator, *session, "Files");
        creator.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
    }
    std::mt19937 rng(5);
    // Builds values of two kinds: a pattern of seven letters that repeats and so compresses well,
    // and random bytes that hardly compress at all.
    auto bytes = [&](std::size_t n, bool repetitive) {
        std::string value(n, 'x');
        for (std::size_t i = 0; i < n; ++i) {
            value[i] = static_cast<char>(repetitive ? 'a' + i % 7 : rng());
        }
        return value;
    };
    // Covers a short value, a long compressible one, a long random one and an empty one. Elements
    // of a braced list are evaluated from left to right, so the random bytes are the same on each
    // run.
    std::map<std::int64_t, std::string> model = {
        {1, bytes(100, false)}, {2, bytes(200000, true)}, {3, bytes(70000, false)}, {4, ""}};
    {
        OpenCursor open(*session, "Files");
        for (const auto& [number, value] : model) {
            open.cursor.Insert(true);
            // The new record is set up before its columns and its BLOB are written; done later, it
            // would wipe them. The post comes last, after the stream has been closed.
            open.cursor.InitRecord(open.cursor.CurrentRecord, true);
            open.Set(number, "file");
            WriteBlob(open, true, value);
            open.cursor.Post(true);
            ASSERT_EQ(open.cursor.LastResult, 0);
        }
        // One writer per column at a time; readers beside it are fine.
        ASSERT_TRUE(Find(open, 1));
        ASSERT_NE(open.cursor.OpenBlob(false, false, 2, bomRead, true), nullptr);
        // A writer may join the reader opened just before, but the second writer below raises an
        // error. The two streams that did open are then released together by FreeBlobs.
        ASSERT_NE(open.cursor.OpenBlob(false, true, 2, bomReadWrite, false), nullptr);
        EXPECT_EQ(RaisedEngineError([&] {
                      open.cursor.OpenBlob(false, true, 2, bomWrite, false);
                  }).NativeError(),
                  10115);
        open.cursor.FreeBlobs(false);
        EXPECT_TRUE(open.cursor.OpenBlobs.empty());
        // An update of the value and a delete of a record with one.
        ASSERT_TRUE(Find(open, 2));
        open.cursor.Edit();
        // OldRecord keeps the record as it was before the change. It has to be copied before
        // WriteBlob, since afterwards the current record would already belong to the new value.
        std::memcpy(open.cursor.OldRecord, open.cursor.CurrentRecord,
                    static_cast<std::size_t>(open.cursor.RecordBufferSize));
        model[2] = bytes(5000, false);
        WriteBlob(open, false, model[2]);
        open.cursor.Post(false);
        ASSERT_EQ(open.cursor.LastResult, 0);
        ASSERT_TRUE(Find(open, 3));
        // Record 3 holds 70000 bytes. The values of the remaining records are read back
        // afterwards, which shows that giving up its storage did not harm theirs.
        ASSERT_EQ(open.Delete(), 0);
        model.erase(3);
        for (const auto& [number, value] : model) {
            ASSERT_TRUE(Find(open, number));
            EXPECT_EQ(ReadBlob(open), value) << "record " << number;
        }
    }
    // Only the disk table is checked after a reopen; for the memory table the test ends here.
    if (databaseName != "database") return;
    session->SetConnected(false);
    session = database.Connect();
    OpenCursor open(*session, "Files");
    for (const auto& [number, value] : model) {
        ASSERT_TRUE(Find(open, number));
        EXPECT_EQ(ReadBlob(open), value) << "record " << number << " after reopening";
    }
    EXPECT_FALSE(Find(open, 3));
}

INSTANTIATE_TEST_SUITE_P(Engines, LocalCursorBlobs, ::testing::Values("database", "MEMORY"),
                         [](const auto& info) {
                             return std::string(info.param) == "database" ? std::string("Disk")
                                                                          : std::string(info.param);
                         });

// Damaged pages of a table's own files: opening the table gives a clear error, leaves no
// table object behind, and the other tables of the file stay usable.
TEST(LocalCursor, DamagedTableFilesGiveAClearErrorOnOpen) {
    CursorDatabase database;
    std::int32_t tableId = 0, metadataPage = 0, mostUpdatedPage = 0, locksPage = 0;
    std::int64_t metadataOffset = 0, mostUpdatedOffset = 0;
    {
        auto session = database.Connect();
        CursorDatabase::CreateTable(*session, "Bill", {}, true);
        CursorDatabase::CreateTable(*session, "Config");
        OpenCursor open(*session, "Bill");
        for (int i = 0; i < 30; ++i) ASSERT_EQ(open.Insert(i, "row"), 0);
        auto& disk = static_cast<TZEMDiskDatabaseData&>(*session->DatabaseData);
        // Fills in the table's page numbers. Their offsets must be worked out while the session is
        // open, as the damage is done to the closed file.
        disk.GetTableInfo("Bill", tableId, metadataPage, mostUpdatedPage, locksPage);
        metadataOffset = disk.DiskPageManager()->GetPageOffset(metadataPage);
        mostUpdatedOffset = disk.DiskPageManager()->GetPageOffset(mostUpdatedPage);
    }
    // Read after the session has ended, so the file is complete. Each case starts from this copy
    // and does not add to the damage of the one before.
    const auto original = ReadWholeFile(database.file);
    struct Case {
        const char* what;
        std::int64_t offset;  // of the page
        std::uint8_t fill;    // 0: random bytes
    };
    const Case cases[] = {
        {"metadata body zeroed", metadataOffset, 0x00},
        {"metadata body random", metadataOffset, 0},
        {"metadata body all ones", metadataOffset, 0xFF},
        {"counters body random", mostUpdatedOffset, 0},
        {"counters body all ones", mostUpdatedOffset, 0xFF},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = original;
        // The first 40 bytes, the page header, stay intact, so the damage lies in the contents of
        // the page and the header gives no hint of it.
        for (std::int64_t i = 40; i < 4096; ++i) {
            // Zeroed and random cases both have fill 0 and are told apart by the word "zeroed" in
            // their text. Rewording that text would turn the case into a random one.
            bytes[static_cast<std::size_t>(c.offset + i)] =
                c.fill != 0 || std::string(c.what).find("zeroed") != std::string::npos
                    ? c.fill
                    : static_cast<std::uint8_t>(rng());
        }
        WriteWholeFile(database.file, bytes);
        auto session = database.Connect();
        TZEMLocalCursor cursor;
        PointAt(cursor, *session, "Bill");
        EXPECT_NE(RaisedEngineError([&] {
                      cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
                  }).NativeError(),
                  0);
        EXPECT_FALSE(cursor.TableOpen);
        // The failed open must take its table object with it. The next lines then show that
        // another table of the same file can still be opened and written.
        EXPECT_TRUE(session->DatabaseData->Tables.empty());
        OpenCursor other(*session, "Config");
        EXPECT_EQ(other.Insert(1, "still works"), 0);
    }
}

TEST(LocalCursor, MissingMemoryTablesOpenOnlyWhenTheCursorMayCreateThem) {
    GlobalDatabases globals;
    CursorDatabase database;
    auto session = database.Connect(false, "", "MEMORY");
    TZEMFieldDefs fields;
    AddColumns(fields, {{"Number", aftLargeInt}, {"Text", aftString, 20}});
    TZEMLocalCursor cursor;
    PointAt(cursor, *session, "Scratch");
    EXPECT_EQ(RaisedEngineError([&] {
                  cursor.OpenTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
              }).NativeError(),
              10028);
    // The same call as before, now allowed to make the table from the definitions passed in.
    cursor.CreateIfMissing = true;
    cursor.OpenTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
    cursor.InitFieldDefs();
    EXPECT_TRUE(session->TableExists("Scratch"));
    // A second cursor on the same table object, opened the index builder's way.
    TZEMLocalCursor builder;
    builder.Session = session.get();
    // Attaches to a table object that is already there, so the cursor needs a session but no table
    // name.
    builder.OpenOnTableData(cursor.TableData);
    EXPECT_EQ(builder.RecordSize, cursor.RecordSize);
    // A table made by opening it does not outlive its cursors: once both are closed, it is gone.
    // Tables made with CreateTable do stay, as the model test relies on across its reconnects.
    builder.CloseTable();
    cursor.CloseTable();
    EXPECT_FALSE(session->TableExists("Scratch"));
}

// A record count that disagrees with the record pages is repaired when the table is opened
// with RecoverOnOpen, and only then.
TEST(LocalCursor, RecoverOnOpenRepairsAWrongRecordCount) {
    CursorDatabase database;
    std::int64_t countOffset = 0;
    {
        auto session = database.Connect();
        CursorDatabase::CreateTable(*session, "Bill");
        OpenCursor open(*session, "Bill");
        for (int i = 0; i < 30; ++i) ASSERT_EQ(open.Insert(i, "row"), 0);
        auto& disk = static_cast<TZEMDiskDatabaseData&>(*session->DatabaseData);
        std::int32_t tableId = 0, metadataPage = 0, mostUpdatedPage = 0, locksPage = 0;
        disk.GetTableInfo("Bill", tableId, metadataPage, mostUpdatedPage, locksPage);
        // Page header, file header, the counter count and two counters, ChangeCounter.
        countOffset =
            disk.DiskPageManager()->GetPageOffset(mostUpdatedPage) + 40 + 10 + 4 + 2 * 8 + 4;
    }
    auto bytes = ReadWholeFile(database.file);
    // Guards the offset computed above: if the layout of the page changes, the test stops here and
    // does not overwrite some other byte. A count of 30 fits in one byte, and so does the wrong
    // 99.
    ASSERT_EQ(bytes[static_cast<std::size_t>(countOffset)], 30);
    bytes[static_cast<std::size_t>(countOffset)] = 99;
    WriteWholeFile(database.file, bytes);
    // The order is the test: a plain open still reports 99, the recovering one reports 30, and the
    // last plain open reports 30 because the repair was kept in the file.
    for (const bool recover : {false, true, false}) {
        SCOPED_TRACE(recover ? "recovering" : "plain");
        auto session = database.Connect();
        TZEMLocalCursor cursor;
        PointAt(cursor, *session, "Bill");
        cursor.RecoverOnOpen = recover;
        cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
        // Once repaired, the count stays right in the file.
        EXPECT_EQ(cursor.GetRecordCount(), recover || bytes.empty() ? 30 : 99);
        // The file contents are no longer needed by now, so the emptied buffer serves as the mark
        // that the repair has happened. The expectation above reads it on the third pass.
        if (recover) bytes.clear();
    }
}

}  // namespace
}  // namespace orlo::engine::testing

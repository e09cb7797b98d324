// The dataset component over local cursors: a randomized model test (insert, append, edit,
// cancel, delete, navigation, RecNo, bookmarks) against std::map and, at the end, SQLite
// fed the same operations, on a disk table, a "MEMORY" table and a "TEMP" table; the
// "Nil pointer occured" codes of every override without a cursor; engine results of an
// added record that are failures reported as such; calculated fields in their buffers;
// fields bound to the first definition of their name.
#include "engine/components/data_set.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/framework/data_source.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;

using testing::TableDataSet;

// A database component on a fresh file, or on "MEMORY" or "TEMP", holding the table "Rows"
// of (Number LARGEINT, Text STRING(20)) with the indexes "PK" and "ByText".
class Fixture {
  public:
    // There are two ways in. The global names go through the default session's own component, and
    // any other name sets up the member database on a file in the temporary folder. Either way the
    // table Rows exists when the constructor returns, and name_ is the name by which datasets find
    // the component.
    explicit Fixture(const std::string& databaseName) : name_(databaseName) {
        if (databaseName == "MEMORY" || databaseName == "TEMP") {
            // The session's own component for the global database, held while the test runs.
            global_ = DefaultSession()->OpenDatabase(databaseName);
            testing::CursorDatabase::CreateTable(*global_->Handle(), "Rows", {}, true);
            return;
        }
        database.SetDatabaseName(databaseName);
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        testing::CursorDatabase::CreateTable(*database.Handle(), "Rows", {}, true);
    }
    // Tests declare their datasets after the fixture, so those are destroyed first and Rows is no
    // longer in use here. Only the global databases need this work: they are reached through the
    // default session and can outlive one fixture, so a Rows left behind would still be there when
    // the next fixture creates its own.
    ~Fixture() {
        if (global_ == nullptr) return;
        TZEMLocalCursor drop;
        testing::PointAt(drop, *global_->Handle(), "Rows");
        // The table is dropped before CloseDatabase, because the drop works through the handle of
        // the component that is given back there.
        drop.DeleteTable();
        DefaultSession()->CloseDatabase(global_);
    }

    // A dataset on Rows in the order of the index (none: physical order), not yet open.
    std::unique_ptr<TableDataSet> NewDataSet(const std::string& index = "PK") const {
        // The dataset gets the database by name only and looks the component up when it opens, so
        // the fixture must outlive the dataset.
        auto dataSet = std::make_unique<TableDataSet>();
        dataSet->SetDatabaseName(name_);
        dataSet->TableName = "Rows";
        dataSet->IndexName = index;
        return dataSet;
    }

    // The order of these members matters: file is computed from folder, so folder has to be
    // constructed first, and all three exist before the constructor body uses them. On destruction
    // the database component goes before the folder that holds its file.
    test::TempFolder folder;
    const std::string file = folder.File("orlosrv.zdb");
    TZEMDatabase database;

  private:
    std::string name_;
    // Stays null for a database on a file, which is how the destructor knows that there is no
    // global table to drop and no component to give back.
    TZEMDatabase* global_ = nullptr;
};

// SQLite fed the same changes: the outside view of what the table must hold.
class SqliteRows {
  public:
    // The name ":memory:" gives this object a private database that ends with its connection. An
    // INTEGER PRIMARY KEY holds 64-bit integers and refuses duplicates, as the key of the tested
    // table does.
    SqliteRows() {
        sqlite3_open(":memory:", &db_);
        Run("CREATE TABLE Rows (Number INTEGER PRIMARY KEY, Text TEXT)");
    }
    ~SqliteRows() { sqlite3_close(db_); }
    // The values are pasted into the SQL without quoting rules, which works because the test's
    // texts consist of lower-case letters only. A failed ASSERT_EQ leaves just this function: the
    // failure is recorded and the caller carries on.
    void Run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
    // The rows come in ascending Number, the order in which a std::map iterates, so the result can
    // be compared directly with the model copied into a vector.
    std::vector<std::pair<std::int64_t, std::string>> Rows() {
        std::vector<std::pair<std::int64_t, std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, "SELECT Number, Text FROM Rows ORDER BY Number", -1, &statement,
                           nullptr);
        // The pointer from sqlite3_column_text is valid only until the next step or finalize, so
        // the text is copied into a std::string at once.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows.emplace_back(sqlite3_column_int64(statement, 0),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Reads the whole dataset in its current order by walking it from First to Eof. The walk moves the
// dataset, which stands at its end afterwards, so callers that care about the position must take
// it first.
std::vector<std::pair<std::int64_t, std::string>> Scan(TZEMDataSet& dataSet) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        rows.emplace_back(dataSet.FieldByName("Number").GetAsLargeInt(),
                          dataSet.FieldByName("Text").GetAsString());
    }
    return rows;
}

// The parameter is the database name handed to Fixture, and so it chooses the kind of table.
class DataSetModel : public ::testing::TestWithParam<const char*> {};

// Random work through the dataset, checked after every step against a map in key order:
// the current record, RecNo, Bof/Eof and the record count; bookmarks taken on the way are
// revisited while their records live. TEMP tables refuse edits and deletes (-9, -10).
TEST_P(DataSetModel, ChangesAndNavigationFollowAMapModelAndSQLite) {
    // The fixed seed makes a failing step repeatable, and the trace prints it together with the
    // table kind and, inside the loop, the step number.
    const unsigned seed = 20261213;
    const std::string where = GetParam();
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << where);
    std::mt19937 rng(seed);
    Fixture fixture(where);
    const bool temporary = where == "TEMP";
    auto dataSet = fixture.NewDataSet();
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TDataLink grid;
    // Five buffers make the dataset keep a window of records instead of just the current one, so
    // the random steps also exercise how that window is refilled and shifted.
    grid.SetBufferCount(5);
    grid.SetDataSource(&source);
    dataSet->Open();
    std::map<std::int64_t, std::string> model;
    SqliteRows sqlite;
    // Keyed by the Number of the marked record. A delete takes its entry out, so what remains here
    // must be valid whenever it is revisited.
    std::map<std::int64_t, TBookmark> bookmarks;
    // Gives the expected RecNo: the 1-based rank of the current key in the model. With the keys 3,
    // 8 and 20 and the dataset on 8, the distance is 1 and the result 2. The current key must be
    // in the model, so this is not called while the model is empty.
    auto position = [&]() -> std::int64_t {
        const std::int64_t key = dataSet->FieldByName("Number").GetAsLargeInt();
        return std::distance(model.begin(), model.find(key)) + 1;
    };
    // Makes one letter repeated 1 to 12 times, so the text is never empty and always fits
    // STRING(20).
    auto text = [&] { return std::string(1 + rng() % 12, static_cast<char>('a' + rng() % 26)); };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        // Three of the ten values add a record and one deletes, so the table grows over the run:
        // of 400 steps about 120 add, a fifth of which are cancelled, against about 40 that
        // delete. A value whose condition fails, such as 3 on an empty model, changes nothing and
        // the step goes on to the common checks.
        const unsigned op = rng() % 10;
        if (op <= 2) {
            // Draws again until the key is new, as a duplicate would make Post fail. The loop
            // always ends, since 400 steps can use up at most 400 of the 500 keys.
            std::int64_t key = rng() % 500;
            while (model.count(key) != 0) key = rng() % 500;
            const std::string value = text();
            // The model takes no account of which call was used: the dataset runs on the index PK,
            // so the posted record is expected at the place of its key after Insert and Append
            // alike.
            if (op == 0) {
                dataSet->Insert();
            } else {
                dataSet->Append();
            }
            // A record that is not yet posted has no place in the order, and RecNo says so with
            // -1.
            EXPECT_EQ(dataSet->RecNo(), -1);
            dataSet->FieldByName("Number").SetAsLargeInt(key);
            dataSet->FieldByName("Text").SetAsString(value);
            // About one new record in five is thrown away. Model and SQLite are then left alone,
            // and the checks at the end of the step prove that the dataset is back on a record
            // that exists.
            if (rng() % 5 == 0) {
                dataSet->Cancel();
            } else {
                dataSet->Post();
                model[key] = value;
                sqlite.Run("INSERT INTO Rows VALUES (" + std::to_string(key) + ", '" + value +
                           "')");
                // After Post the dataset must stand on the record just added. This is an ASSERT
                // because the position checks below would mean little from a wrong record.
                ASSERT_EQ(dataSet->FieldByName("Number").GetAsLargeInt(), key)
                    << "on the new record";
            }
        } else if (op == 3 && !model.empty()) {
            const std::string value = text();
            if (temporary) {
                try {
                    dataSet->Edit();
                    ADD_FAILURE() << "a TEMP record was edited";
                } catch (const EZEMEngineError& e) {
                    EXPECT_EQ(e.ErrorCode(), crTemporaryUpdate);
                }
                // The refused edit ends the step here, so the common checks are left to the next
                // step that reaches them.
                continue;
            }
            dataSet->Edit();
            dataSet->FieldByName("Text").SetAsString(value);
            // The key is read in the edit state, where only Text has been changed, so it still
            // names the record that both the model and SQLite have to update.
            const std::int64_t key = dataSet->FieldByName("Number").GetAsLargeInt();
            if (rng() % 3 == 0) {
                dataSet->Cancel();
            } else {
                dataSet->Post();
                model[key] = value;
                sqlite.Run("UPDATE Rows SET Text = '" + value +
                           "' WHERE Number = " + std::to_string(key));
            }
        } else if (op == 4 && !model.empty()) {
            // The key is taken before Delete, because afterwards the dataset stands on another
            // record, or on none.
            const std::int64_t key = dataSet->FieldByName("Number").GetAsLargeInt();
            if (temporary) {
                try {
                    dataSet->Delete();
                    ADD_FAILURE() << "a TEMP record was deleted";
                } catch (const EZEMEngineError& e) {
                    EXPECT_EQ(e.ErrorCode(), crTemporaryDelete);
                }
                continue;
            }
            dataSet->Delete();
            model.erase(key);
            // The bookmark goes with its record, otherwise a later step would pick it and fail the
            // BookmarkValid check.
            bookmarks.erase(key);
            sqlite.Run("DELETE FROM Rows WHERE Number = " + std::to_string(key));
        } else if (op == 5) {
            (rng() % 2 == 0) ? dataSet->First() : dataSet->Last();
        } else if (op == 6) {
            // Gives -4 to 4. The cast comes before the subtraction, since the generator's result
            // is unsigned and would wrap instead of going below zero.
            const auto distance = static_cast<std::int32_t>(rng() % 9) - 4;
            const std::int64_t before = model.empty() ? 0 : position();
            // On an empty dataset the call is still made, but its result is not examined. The
            // common checks then confirm that the state is unchanged.
            const std::int32_t moved = dataSet->MoveBy(distance);
            if (!model.empty()) {
                // MoveBy stops at the ends and returns the steps really taken. From record 9 of 10
                // with a distance of 4 the target is clamped to 10, so moved is 1 and Eof is set,
                // because 13 is beyond 10.
                const std::int64_t expected = std::clamp<std::int64_t>(
                    before + distance, 1, static_cast<std::int64_t>(model.size()));
                EXPECT_EQ(moved, expected - before);
                // Eof is set only by trying to go past the last record, not by landing on it: from
                // 9 of 10 a distance of 1 reaches 10 with Eof still false. Bof mirrors this at the
                // first record, and a distance of 0 leaves both false.
                EXPECT_EQ(
                    dataSet->Eof(),
                    distance > 0 && before + distance > static_cast<std::int64_t>(model.size()));
                EXPECT_EQ(dataSet->Bof(), distance < 0 && before + distance < 1);
            }
        } else if (op == 7 && !model.empty()) {
            // RecNo counts from 1, hence the range from 1 to the number of records.
            const auto target = static_cast<std::int64_t>(1 + rng() % model.size());
            dataSet->SetRecNoValue(target);
            EXPECT_EQ(dataSet->RecNo(), target);
        } else if (op == 8 && !model.empty()) {
            bookmarks[dataSet->FieldByName("Number").GetAsLargeInt()] = dataSet->GetBookmark();
        } else if (op == 9 && !bookmarks.empty()) {
            auto it = bookmarks.begin();
            // A std::map has no random access, so the chosen entry is reached by stepping from the
            // beginning.
            std::advance(it, rng() % bookmarks.size());
            ASSERT_TRUE(dataSet->BookmarkValid(it->second));
            dataSet->GotoBookmark(it->second);
            EXPECT_EQ(dataSet->FieldByName("Number").GetAsLargeInt(), it->first);
        }
        // These checks close the step whatever was done in it. Being back in dsBrowse means that
        // each branch has finished its insert or edit with Post or Cancel.
        ASSERT_EQ(dataSet->State(), dsBrowse);
        ASSERT_EQ(dataSet->RecordCount(), static_cast<std::int64_t>(model.size()));
        ASSERT_EQ(dataSet->IsEmpty(), model.empty());
        if (!model.empty()) {
            const std::int64_t key = dataSet->FieldByName("Number").GetAsLargeInt();
            // Checked before model[key] is used, since the subscript would silently add a missing
            // key and spoil the model.
            ASSERT_EQ(model.count(key), 1u) << "current record " << key;
            EXPECT_EQ(dataSet->FieldByName("Text").GetAsString(), model[key]);
            EXPECT_EQ(dataSet->RecNo(), position());
            // The active record is an index into the link's window of five buffers, so it runs
            // from 0 to 4, while the window itself may hold all five.
            EXPECT_LT(grid.ActiveRecord(), 5);
            EXPECT_LE(grid.RecordCount(), 5);
        }
    }
    const std::vector<std::pair<std::int64_t, std::string>> expected(model.begin(), model.end());
    // The full walk finds what the per-step checks cannot: records far from the current one that
    // were lost, duplicated or put in the wrong order.
    EXPECT_EQ(Scan(*dataSet), expected);
    EXPECT_EQ(sqlite.Rows(), expected);
    // Bookmarks order as their records do; one of a deleted record orders before all.
    if (bookmarks.size() >= 2) {
        // The map is ordered by key, so its first and last entries are bookmarks of the lowest and
        // the highest marked record, which differ when there are at least two.
        const TBookmark& low = bookmarks.begin()->second;
        const TBookmark& high = bookmarks.rbegin()->second;
        EXPECT_EQ(dataSet->CompareBookmarks(low, high), -1);
        EXPECT_EQ(dataSet->CompareBookmarks(high, low), 1);
        EXPECT_EQ(dataSet->CompareBookmarks(low, low), 0);
        // An empty bookmark on the right gives -1, the same answer as a bookmark of a later
        // record.
        EXPECT_EQ(dataSet->CompareBookmarks(low, TBookmark()), -1);
    }
}

// "orlosrv" is neither of the two global names, so it selects the fixture's database on a file.
INSTANTIATE_TEST_SUITE_P(Tables, DataSetModel, ::testing::Values("orlosrv", "MEMORY", "TEMP"));

// Every override raises "Nil pointer occured" with its own code when no cursor is held.
TEST(DataSetOverrides, WithoutACursorRaiseTheirCodes) {
    // It is never opened, so it holds no cursor during the whole table of calls.
    TableDataSet dataSet;
    std::uint8_t buffer[64] = {};
    // The two buffers tell the argument checks from the cursor check. The cursor is missing in
    // both cases, yet GetBookmarkData raises 10034 for the null buffer and 10036 for the other
    // one, so the argument has to be examined first.
    TRecordBuffer none = nullptr;
    TRecordBuffer some = buffer;
    // The calls are stored as functions so that one loop can run them, and the name of the case
    // goes into the trace of a failure.
    const struct {
        const char* name;
        std::function<void()> call;
        std::int32_t code;
    } cases[] = {
        {"AllocRecordBuffer", [&] { dataSet.AllocRecordBuffer(); }, 10052},
        {"FreeRecordBuffer", [&] { dataSet.FreeRecordBuffer(some); }, 10053},
        {"InternalInitRecord", [&] { dataSet.InternalInitRecord(some); }, 10054},
        {"GetRecordSize", [&] { dataSet.GetRecordSize(); }, 10055},
        {"ClearCalcFields without buffer", [&] { dataSet.ClearCalcFields(none); }, 10039},
        {"ClearCalcFields", [&] { dataSet.ClearCalcFields(some); }, 10040},
        {"GetBookmarkFlag without buffer", [&] { dataSet.GetBookmarkFlag(none); }, 10059},
        {"GetBookmarkFlag", [&] { dataSet.GetBookmarkFlag(some); }, 10060},
        {"SetBookmarkFlag", [&] { dataSet.SetBookmarkFlag(some, bfCurrent); }, 10057},
        {"GetBookmarkData without buffer", [&] { dataSet.GetBookmarkData(none, buffer); }, 10034},
        {"GetBookmarkData without data", [&] { dataSet.GetBookmarkData(some, nullptr); }, 10035},
        {"GetBookmarkData", [&] { dataSet.GetBookmarkData(some, buffer); }, 10036},
        {"SetBookmarkData without buffer", [&] { dataSet.SetBookmarkData(none, buffer); }, 10061},
        {"SetBookmarkData", [&] { dataSet.SetBookmarkData(some, buffer); }, 10058},
        {"InternalGotoBookmark without bookmark", [&] { dataSet.InternalGotoBookmark(nullptr); },
         10037},
        {"InternalGotoBookmark", [&] { dataSet.InternalGotoBookmark(buffer); }, 10038},
        {"InternalSetToRecord without buffer", [&] { dataSet.InternalSetToRecord(none); }, 10047},
        {"InternalSetToRecord", [&] { dataSet.InternalSetToRecord(some); }, 10046},
        {"InternalFirst", [&] { dataSet.InternalFirst(); }, 10044},
        {"InternalLast", [&] { dataSet.InternalLast(); }, 10045},
        {"GetRecord", [&] { dataSet.GetRecord(some, gmNext, true); }, 10041},
        {"CompareBookmarks", [&] { dataSet.CompareBookmarks({1}, {2}); }, 10063},
        {"InternalCancel", [&] { dataSet.InternalCancel(); }, 10066},
        {"InternalPost (inactive)", [&] { dataSet.InternalPost(); }, 10029},
        {"InternalDelete (inactive)", [&] { dataSet.InternalDelete(); }, 10068},
        {"InternalAddRecord (inactive)", [&] { dataSet.InternalAddRecord(some, true); }, 10075},
        {"ResetCursorRange", [&] { dataSet.ResetCursorRange(); }, 10287},
        {"HasIndexFieldCount", [&] { dataSet.HasIndexFieldCount(); }, 10326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EZEMException e = RaisedEngineError(c.call);
        EXPECT_EQ(e.NativeError(), c.code);
        // The three calls marked inactive are held to their code only, with nothing asked of their
        // message.
        if (c.code != 10029 && c.code != 10068 && c.code != 10075) {
            EXPECT_NE(std::string(e.what()).find("Nil pointer occured"), std::string::npos);
        }
    }
    // Unlike the calls above, these three do not raise on a closed dataset but give a plain
    // answer.
    EXPECT_EQ(dataSet.RecordCount(), 0) << "inactive";
    EXPECT_FALSE(dataSet.BookmarkValid({1, 2, 3}));
    EXPECT_EQ(dataSet.GetCurrentVersion(), "5.18 ");
}

TEST(DataSetOpen, BlankDatabaseNameAndMissingCursorAreRefused) {
    TableDataSet named;
    // The name is set because the message of the error begins with it.
    named.SetName("Rows");
    try {
        named.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Rows: DatabaseName property is blank");
    }
    // The plain base dataset has a database name, so it passes the check above and fails only when
    // it has no cursor to open.
    TZEMDataSet bare;
    bare.SetDatabaseName("MEMORY");
    EXPECT_EQ(RaisedEngineError([&] { bare.Open(); }).NativeError(), 20001);
    EXPECT_FALSE(bare.GetActive());
    // A failed Open must undo what it had already done. If the component stayed attached, the
    // closed dataset would go on using the session's MEMORY database.
    EXPECT_EQ(bare.Database(), nullptr) << "the database component is given back";
}

// A duplicate key is a constraint failure (-8): reported, not taken for success, whether
// the record comes through Post or through InsertRecord.
TEST(DataSetChanges, FailedAddsAreReported) {
    Fixture fixture("orlosrv");
    auto dataSet = fixture.NewDataSet();
    dataSet->Open();
    TVariantValue one;
    // VType says which member of the variant counts: Integer for varInt64 here and Ansi for
    // varString below.
    one.VType = varInt64;
    one.Integer = 1;
    TVariantValue text;
    text.VType = varString;
    text.Ansi = "first";
    // The values are taken in the order of the fields, Number and then Text, which the scan at the
    // end confirms.
    dataSet->InsertRecord({one, text}, true);
    EXPECT_EQ(dataSet->RecordCount(), 1);
    try {
        dataSet->InsertRecord({one, text}, true);
        ADD_FAILURE() << "a duplicate key was added";
    } catch (const EZEMEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), crPostError);
    }
    // InsertRecord ends its own insert when it fails, so the dataset is back in browse state. The
    // failed Post below behaves differently and stays in dsInsert, where a user could correct the
    // record.
    EXPECT_EQ(dataSet->State(), dsBrowse);
    dataSet->Append();
    dataSet->FieldByName("Number").SetAsLargeInt(1);
    try {
        dataSet->Post();
        ADD_FAILURE() << "a duplicate key was posted";
    } catch (const EZEMEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), crPostError);
    }
    EXPECT_EQ(dataSet->State(), dsInsert) << "the failed post leaves the record being inserted";
    // The pending record must be given up before the scan, which navigates. The count then shows
    // that neither failed attempt left anything in the table.
    dataSet->Cancel();
    EXPECT_EQ(dataSet->RecordCount(), 1);
    EXPECT_EQ(Scan(*dataSet), (std::vector<std::pair<std::int64_t, std::string>>{{1, "first"}}));
}

// Calculated fields: their values live in each buffer's calculated area (a wide string in a
// cell of that buffer), computed per record; a new record starts with flag 3, bookmark -1.
TEST(DataSetFields, CalculatedValuesLiveInTheirRecordBuffers) {
    Fixture fixture("MEMORY");
    auto dataSet = fixture.NewDataSet();
    dataSet->FieldDefs().Updated = false;
    // The fields are made before Open, so the opening uses these, including the two calculated
    // ones that have no column in the table.
    auto* number = new TField(dataSet.get(), ftLargeint);
    number->FieldName = "Number";
    number->SetDataSet(dataSet.get());
    auto* label = new TField(dataSet.get(), ftWideString, 30, fkCalculated);
    label->FieldName = "Label";
    label->SetDataSet(dataSet.get());
    auto* twice = new TField(dataSet.get(), ftLargeint, 0, fkCalculated);
    twice->FieldName = "Twice";
    twice->SetDataSet(dataSet.get());
    // Both results depend on Number, and the label differs in length as well: record 3 gives "row
    // ***" and 6. A value that belonged to another buffer would therefore show up in the
    // comparisons below.
    dataSet->OnCalcFields = [&](TDataSet&) {
        const std::int64_t n = number->GetAsLargeInt();
        label->SetAsWideString(u"row " + std::u16string(static_cast<std::size_t>(n), u'*'));
        twice->SetAsLargeInt(2 * n);
    };
    TDataSource source;
    source.SetDataSet(dataSet.get());
    TDataLink grid;
    // Four buffers for six records mean that buffers are reused while navigating, so their
    // calculated areas have to be computed again for other records.
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    dataSet->Open();
    for (int i = 1; i <= 6; ++i) {
        dataSet->Insert();
        // Records are added in ascending key order, so in the PK order the i-th record has Number
        // i, and the loop after First relies on that.
        number->SetAsLargeInt(i);
        EXPECT_EQ(dataSet->RecNo(), -1);
        // The first record of an empty dataset is marked as standing before the first.
        EXPECT_EQ(dataSet->GetBookmarkFlag(dataSet->ActiveBuffer()), i == 1 ? bfBOF : bfInserted);
        dataSet->Post();
    }
    dataSet->First();
    for (int i = 1; i <= 6; ++i, dataSet->Next()) {
        EXPECT_EQ(twice->GetAsLargeInt(), 2 * i);
        EXPECT_EQ(label->GetAsWideString(),
                  u"row " + std::u16string(static_cast<std::size_t>(i), u'*'));
    }
    // Every buffer of the window keeps its own record's values.
    dataSet->Last();
    // SetActiveRecord chooses the buffer the fields read without moving the dataset. Each row is
    // compared with its own Number, so the check does not depend on which records the window
    // holds.
    for (std::int32_t row = 0; row < grid.RecordCount(); ++row) {
        grid.SetActiveRecord(row);
        EXPECT_EQ(twice->GetAsLargeInt(), 2 * number->GetAsLargeInt());
    }
    // The calculation handler refers to the local field pointers, and these go out of scope before
    // dataSet does. Closing here ends its use while they still exist.
    dataSet->Close();
}

// Each field binds to the first definition of its name, whether it looks among all of them
// or first at its own place (TDataSet::FieldsBoundInPlaceAllowed): the fields an opening
// makes, a column shown twice (both of its fields bind to its first place), and fields made
// before the opening in their places, in another order and behind a calculated one.
TEST(DataSetFields, BindToTheFirstDefinitionOfTheirName) {
    const struct {
        const char* shows;
        std::vector<std::string> made;   // before the opening; "+" marks a calculated field
        std::vector<std::string> shown;  // a projection after it; empty: none
    } cases[] = {
        {"the fields an opening makes", {}, {}},
        {"a column shown twice", {}, {"Number", "Text", "Number"}},
        {"fields made in their places", {"Number", "Text"}, {}},
        {"fields made in another order", {"Text", "Number"}, {}},
        {"fields made behind a calculated one", {"+Label", "Number", "Text"}, {}},
    };
    Fixture fixture("MEMORY");
    {
        // One record with known values is enough, because the binding test compares what the
        // fields read. The block ends the writer before the cases open their own datasets.
        auto writer = fixture.NewDataSet();
        writer->Open();
        writer->Insert();
        writer->FieldByName("Number").SetAsLargeInt(7);
        writer->FieldByName("Text").SetAsString("seven");
        writer->Post();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Indexed by the switch: entry 0 collects the fields bound by looking among all
        // definitions, entry 1 those that may first look at their own place.
        std::vector<std::string> bound[2];
        for (const bool allowed : {false, true}) {
            // The switch has to be in force for the whole body, since fields are bound by Open and
            // again by SetProjection.
            const test::ScopedSwitch path(TDataSet::FieldsBoundInPlaceAllowed, allowed);
            auto dataSet = fixture.NewDataSet();
            for (const std::string& name : c.made) {
                const bool calculated = name[0] == '+';
                const bool number = name == "Number";
                // "+Label" is not "Number", so it becomes a string field of size 20 like Text, but
                // of the calculated kind.
                auto* field = new TField(dataSet.get(), number ? ftLargeint : ftString,
                                         number ? 0 : 20, calculated ? fkCalculated : fkData);
                field->FieldName = calculated ? name.substr(1) : name;
                field->SetDataSet(dataSet.get());
            }
            dataSet->Open();
            if (!c.shown.empty()) {
                dataSet->SetProjection(c.shown, std::vector<std::string>(c.shown.size()));
            }
            for (std::int32_t i = 0; i < dataSet->FieldCount(); ++i) {
                TField& field = dataSet->Fields(i);
                const bool calculated = field.FieldKind() == fkCalculated;
                // An entry joins name, field number and value, so a field bound to the wrong
                // definition differs in its number even where the value happens to agree.
                // Calculated fields add no value, as no handler computes one here.
                bound[allowed].push_back(field.FieldName + " " + std::to_string(field.FieldNo) +
                                         " " + (calculated ? "" : field.GetAsString()));
            }
        }
        EXPECT_EQ(bound[1], bound[0]);
        if (!c.shown.empty()) {
            // Comparing the two paths would not notice a mistake they share, so the repeated
            // column is also checked by itself: the third field must have the number and value of
            // the first.
            EXPECT_EQ(bound[1][2], bound[1][0]);
        }
    }
}

// Every field type the catalogue gives a non-BLOB column: a value written through the field
// and posted reads back the same through the field, and the engine's own value of the
// column (read through a bare cursor) agrees, so the native forms and the stored forms
// convert both ways.
TEST(DataSetFields, EveryFieldTypeRoundTripsThroughTheRecord) {
    // Fills all the members, of which VType selects the one that counts, and Boolean is true for a
    // non-zero integer. The text is passed as a C string and ends at its first zero byte, so the
    // byte values in the table contain none.
    auto variant = [](std::uint16_t kind, std::int64_t integer, double real, const char* text) {
        TVariantValue value;
        value.VType = kind;
        value.Integer = integer;
        value.Real = real;
        value.Boolean = integer != 0;
        value.Ansi = text;
        return value;
    };
    // The integers lie where a too narrow or wrongly signed conversion would show: 65000 does not
    // fit a signed 16-bit number, 4000000000 not a signed 32-bit one, and 5000000000 not even an
    // unsigned one. The reals 1.5, 3.25e10 and -7.125 are exact in binary, so no rounding blurs
    // the comparison.
    const struct {
        const char* name;
        // The type the engine gives the column, while fieldType is the field class the dataset
        // must choose for it. Several column types share one: ShortInt and SmallInt both become
        // ftSmallint.
        std::uint8_t type;
        std::int32_t size;
        TFieldType fieldType;
        TVariantValue value;
    } cases[] = {
        {"CharCol", aftChar, 10, ftFixedChar, variant(varString, 0, 0, "abc")},
        {"StringCol", aftString, 20, ftString, variant(varString, 0, 0, "a longer text")},
        {"ShortIntCol", aftShortInt, 0, ftSmallint, variant(varSmallint, -100, 0, "")},
        {"SmallIntCol", aftSmallInt, 0, ftSmallint, variant(varSmallint, -30000, 0, "")},
        {"IntegerCol", aftInteger, 0, ftInteger, variant(varInteger, -2000000000, 0, "")},
        {"LargeIntCol", aftLargeInt, 0, ftLargeint, variant(varInt64, 5000000000LL, 0, "")},
        {"ByteCol", aftByte, 0, ftWord, variant(varWord, 250, 0, "")},
        {"WordCol", aftWord, 0, ftWord, variant(varWord, 65000, 0, "")},
        {"CardinalCol", aftCardinal, 0, ftLargeint, variant(varInt64, 4000000000LL, 0, "")},
        {"SingleCol", aftSingle, 0, ftFloat, variant(varDouble, 0, 1.5, "")},
        {"FloatCol", aftFloat, 0, ftFloat, variant(varDouble, 0, 3.25e10, "")},
        {"ExtendedCol", aftExtended, 0, ftFloat, variant(varDouble, 0, -7.125, "")},
        {"LogicalCol", aftLogical, 0, ftBoolean, variant(varBoolean, 1, 0, "")},
        {"CurrencyCol", aftCurrency, 0, ftCurrency, variant(varCurrency, 0, 12.3456, "")},
        {"DateCol", aftDate, 0, ftDate, variant(varDate, 0, 45000, "")},
        {"TimeCol", aftTime, 0, ftTime, variant(varDate, 0, 0.75, "")},
        {"DateTimeCol", aftDateTime, 0, ftDateTime, variant(varDate, 0, 45000.25, "")},
        {"TimeStampCol", aftTimeStamp, 0, ftTimeStamp, variant(varDate, 0, -1000.5, "")},
        {"BytesCol", aftBytes, 4, ftBytes, variant(varString, 0, 0, "\x01\x02\x03\x04")},
        {"VarBytesCol", aftVarBytes, 4, ftVarBytes, variant(varString, 0, 0, "wxyz")},
        {"GuidCol", aftGuid, 38, ftGuid,
         variant(varString, 0, 0, "{01234567-89AB-CDEF-0123-456789ABCDEF}")},
    };
    // The component is held from here to the last line, so that the table can be used by the
    // dataset and by the bare cursors alike.
    TZEMDatabase* memory = DefaultSession()->OpenDatabase("MEMORY");
    {
        // The columns are defined in the order of cases, which is why the index of a case can
        // serve below as the column number for the bare cursor.
        TZEMFieldDefs fields;
        for (const auto& c : cases) {
            TZEMFieldDef* field = fields.AddFieldDef();
            field->Name = c.name;
            field->SetDataType(c.type, c.size);
        }
        // The layout depends on all the columns, so it is computed after the last one is added and
        // before the table is created from it.
        fields.ComputeLayout();
        TZEMLocalCursor create;
        testing::PointAt(create, *memory->Handle(), "Types");
        create.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
    }
    TableDataSet dataSet;
    dataSet.SetDatabaseName("MEMORY");
    dataSet.TableName = "Types";
    dataSet.Open();
    dataSet.Append();
    // All the values go into a single record, so a conversion that writes beyond its own column
    // would also damage a neighbour and be seen there.
    for (const auto& c : cases) dataSet.FieldByName(c.name).SetAsVariant(c.value);
    dataSet.Post();
    // Opened after Post so that the record is there to be read, and held by pointer so that it can
    // be closed before the table is dropped.
    auto engine = std::make_unique<testing::OpenCursor>(*memory->Handle(), "Types");
    ASSERT_TRUE(engine->Next());
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        TField& field = dataSet.FieldByName(c.name);
        EXPECT_EQ(field.DataType(), c.fieldType);
        const TVariantValue read = field.GetAsVariant();
        TZEMVariant stored;
        engine->cursor.GetFieldValue(stored, i, false);
        ASSERT_FALSE(stored.IsNull());
        // The kind of the written value decides which member is compared, both in the value read
        // through the field and in the engine's own value.
        if (c.value.VType == varString) {
            EXPECT_EQ(read.Ansi, c.value.Ansi);
            // Only as many bytes as were written are compared, so whatever the stored form holds
            // after them, for instance in the fixed-length CharCol, does not matter.
            const std::string bytes(static_cast<const char*>(stored.Data()), c.value.Ansi.size());
            EXPECT_EQ(bytes, c.value.Ansi);
        } else if (c.value.VType == varDate) {
            EXPECT_DOUBLE_EQ(read.Real, c.value.Real);
            // A time column is read by its own getter. The other three kinds written as varDate
            // share GetAsDateTime, including the plain date, whose value has no fraction.
            EXPECT_DOUBLE_EQ(c.type == aftTime ? stored.GetAsTime() : stored.GetAsDateTime(),
                             c.value.Real);
        } else if (c.value.VType == varDouble || c.value.VType == varCurrency) {
            EXPECT_DOUBLE_EQ(read.Real, c.value.Real);
            EXPECT_DOUBLE_EQ(static_cast<double>(stored.GetAsFloat()), c.value.Real);
        } else if (c.value.VType == varBoolean) {
            EXPECT_TRUE(read.Boolean);
            EXPECT_TRUE(stored.GetAsBoolean());
        } else {
            // What remains are the integer kinds. They were written with different VType values
            // but are all compared as 64-bit integers.
            EXPECT_EQ(read.Integer, c.value.Integer);
            EXPECT_EQ(stored.GetAsLargeInt(), c.value.Integer);
        }
        // A cleared field is null in the record.
        dataSet.Edit();
        field.Clear();
        EXPECT_TRUE(field.IsNull());
        // Clear reached only the record being edited, so Cancel brings the posted value back. The
        // later cases rely on this, as they share the record.
        dataSet.Cancel();
        EXPECT_FALSE(field.IsNull());
    }
    dataSet.Close();
    // Dataset and bare cursor both had the table open. Both are closed before DeleteTable, and the
    // database is given back last.
    engine.reset();
    TZEMLocalCursor drop;
    testing::PointAt(drop, *memory->Handle(), "Types");
    drop.DeleteTable();
    DefaultSession()->CloseDatabase(memory);
}

// Fills Rows through the dataset with (i, "t<i>") for i in [1, count].
void AddRows(TZEMDataSet& dataSet, int count) {
    // Needs an open dataset, and leaves it on the last record added. Posting inside the loop makes
    // each record complete before the next Append.
    for (int i = 1; i <= count; ++i) {
        dataSet.Append();
        dataSet.FieldByName("Number").SetAsLargeInt(i);
        dataSet.FieldByName("Text").SetAsString("t" + std::to_string(i));
        dataSet.Post();
    }
}

// The framework's events around each operation, in order.
TEST(DataSetEvents, RunAroundEachOperationInOrder) {
    Fixture fixture("MEMORY");
    auto dataSet = fixture.NewDataSet();
    // The handlers write into this log, which is destroyed before dataSet. The last case closes
    // the dataset while the log still exists.
    std::vector<std::string> log;
    const struct {
        // A pointer to the event member lets the loop below install the same kind of handler on
        // all the events listed.
        TDataSetNotifyEvent TDataSet::*event;
        const char* name;
    } events[] = {
        {&TDataSet::BeforeOpen, "BeforeOpen"},     {&TDataSet::AfterOpen, "AfterOpen"},
        {&TDataSet::BeforeClose, "BeforeClose"},   {&TDataSet::AfterClose, "AfterClose"},
        {&TDataSet::BeforeInsert, "BeforeInsert"}, {&TDataSet::AfterInsert, "AfterInsert"},
        {&TDataSet::BeforeEdit, "BeforeEdit"},     {&TDataSet::AfterEdit, "AfterEdit"},
        {&TDataSet::BeforePost, "BeforePost"},     {&TDataSet::AfterPost, "AfterPost"},
        {&TDataSet::BeforeCancel, "BeforeCancel"}, {&TDataSet::AfterCancel, "AfterCancel"},
        {&TDataSet::BeforeDelete, "BeforeDelete"}, {&TDataSet::AfterDelete, "AfterDelete"},
        {&TDataSet::BeforeScroll, "BeforeScroll"}, {&TDataSet::AfterScroll, "AfterScroll"},
        {&TDataSet::OnNewRecord, "OnNewRecord"}};
    for (const auto& e : events) {
        (*dataSet).*(e.event) = [&log, name = e.name](TDataSet&) { log.push_back(name); };
    }
    using Log = std::vector<std::string>;
    // The cases are steps of one story and depend on their order: Post completes the record begun
    // by Append, the edits work on that record, Delete removes it and Close ends the session. None
    // can be moved or left out alone.
    const struct {
        const char* operation;
        std::function<void()> run;
        Log expected;
    } cases[] = {
        {"Open",
         [&] { dataSet->Open(); },
         {"BeforeOpen", "BeforeScroll", "AfterScroll", "AfterOpen"}},
        {"Append",
         [&] { dataSet->Append(); },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"Post",
         [&] {
             // Assigning the field adds nothing to the log, so the expected list holds the two
             // post events only.
             dataSet->FieldByName("Number").SetAsLargeInt(1);
             dataSet->Post();
         },
         {"BeforePost", "AfterPost"}},
        {"Edit", [&] { dataSet->Edit(); }, {"BeforeEdit", "AfterEdit"}},
        {"Cancel", [&] { dataSet->Cancel(); }, {"BeforeCancel", "AfterCancel"}},
        {"Edit unchanged, then Next cancels and scrolls",
         [&] {
             // Nothing was changed in the edit, so leaving the record cancels instead of posting.
             // The table holds just this record, so Next finds no other one, yet the pair of
             // scroll events still comes.
             dataSet->Edit();
             dataSet->Next();
         },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        {"Delete",
         [&] { dataSet->Delete(); },
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"Close", [&] { dataSet->Close(); }, {"BeforeClose", "AfterClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // Emptied before the operation, so that the comparison covers its events alone.
        log.clear();
        c.run();
        EXPECT_EQ(log, c.expected);
    }
}

// A link sees a window of BufferCount records that follows the active record; the dataset's
// ring is as large as its largest link; links hear of state changes.
TEST(DataSetLinks, WindowFollowsTheActiveRecord) {
    Fixture fixture("MEMORY");
    auto dataSet = fixture.NewDataSet();
    TDataSource source;
    source.SetDataSet(dataSet.get());
    // Counts what it hears.
    struct Link : TDataLink {
        // The counters are separate from the link's own state: editing counts notifications, while
        // Editing() tells whether the dataset is being edited now.
        int active = 0, editing = 0, scrolled = 0;
        void ActiveChanged() override { ++active; }
        void EditingChanged() override { ++editing; }
        void DataSetScrolled(std::int32_t) override { ++scrolled; }
    } grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&source);
    dataSet->Open();
    // Attaching the link to a source whose dataset was closed did not count as a change, so the
    // opening is the first one heard.
    EXPECT_EQ(grid.active, 1);
    EXPECT_TRUE(grid.Active());
    AddRows(*dataSet, 10);
    EXPECT_EQ(dataSet->BufferCount(), 3);
    dataSet->First();
    EXPECT_EQ(grid.RecordCount(), 3);
    EXPECT_EQ(grid.ActiveRecord(), 0);
    // Adding the records and going to the first one may have been heard too, so the count starts
    // afresh for the four steps below.
    grid.scrolled = 0;
    for (int i = 1; i <= 4; ++i) {
        dataSet->Next();
        // The active row moves down the window until it reaches the last of its three rows, then
        // the window moves instead. Steps 1 and 2 go to rows 1 and 2, and steps 3 and 4 stay in
        // row 2 while the window shifts to records 2 to 4 and then 3 to 5.
        EXPECT_EQ(grid.ActiveRecord(), std::min(i, 2)) << "after " << i << " steps";
    }
    // Each Next is reported, including the first two, which moved only the active row and not the
    // window.
    EXPECT_EQ(grid.scrolled, 4);
    // The rows of the window, as a grid reads them.
    std::vector<std::int64_t> rows;
    const std::int32_t active = grid.ActiveRecord();
    for (std::int32_t row = 0; row < grid.RecordCount(); ++row) {
        grid.SetActiveRecord(row);
        rows.push_back(dataSet->FieldByName("Number").GetAsLargeInt());
    }
    // Reading the rows pointed the fields at other buffers. The active row is put back so that the
    // edit below and the later reads of Number refer to record 5 again.
    grid.SetActiveRecord(active);
    EXPECT_EQ(rows, (std::vector<std::int64_t>{3, 4, 5}));
    grid.editing = 0;
    dataSet->Edit();
    EXPECT_TRUE(grid.Editing());
    dataSet->Cancel();
    EXPECT_FALSE(grid.Editing());
    // One notification for entering the edit state and one for leaving it.
    EXPECT_EQ(grid.editing, 2);
    // A larger link grows the ring, which is refilled around the active record.
    TDataLink wide;
    wide.SetBufferCount(7);
    wide.SetDataSource(&source);
    EXPECT_EQ(dataSet->BufferCount(), 7);
    EXPECT_EQ(dataSet->FieldByName("Number").GetAsLargeInt(), 5);
    // Ten records are enough to fill all seven buffers, and the current record is still 5 after
    // the refill.
    EXPECT_EQ(dataSet->WindowRecordCount(), 7);
    // Taking the larger link away lets the ring shrink to the three buffers of grid, again without
    // moving the dataset.
    wide.SetDataSource(nullptr);
    EXPECT_EQ(dataSet->BufferCount(), 3);
    EXPECT_EQ(dataSet->FieldByName("Number").GetAsLargeInt(), 5);
    dataSet->Close();
    EXPECT_FALSE(grid.Active());
    // One change for the opening and one for the close: neither edits, scrolling nor the new ring
    // size counted as a change of activity.
    EXPECT_EQ(grid.active, 2);
}

// The master link tells the detail of every record change of the master and of its close;
// a dataset whose source leads back to itself is refused.
TEST(DataSetLinks, MasterLinkFollowsTheMaster) {
    Fixture fixture("MEMORY");
    auto master = fixture.NewDataSet();
    auto detail = fixture.NewDataSet("ByText");
    TDataSource masterSource;
    masterSource.SetDataSet(master.get());
    // The link belongs to the detail but listens to the master, through the source given to it
    // below.
    TMasterDataLink link(detail.get());
    int changes = 0, disables = 0;
    link.OnMasterChange = [&] { ++changes; };
    link.OnMasterDisable = [&] { ++disables; };
    link.SetDataSource(&masterSource);
    detail->Open();
    master->Open();
    AddRows(*master, 3);
    // Names are resolved against the fields of the master, which is open by now. The next lines
    // check that the link holds the master's own field object and not one of the detail.
    link.SetFieldNames("Number");
    ASSERT_EQ(link.Fields().size(), 1u);
    EXPECT_EQ(link.Fields()[0], &master->FieldByName("Number"));
    // Opening the master, filling it and naming the fields may all have called the handler, so
    // only the two moves that follow are counted.
    changes = 0;
    master->First();
    master->Next();
    EXPECT_EQ(changes, 2);
    EXPECT_THROW(link.SetFieldNames("Missing"), EDatabaseError);
    master->Close();
    EXPECT_EQ(disables, 1);

    // A dataset that names its own source as its master source.
    struct Linked : testing::TableDataSet {
        // The dataset asks GetDataSource for its master source, so this member lets the test
        // choose one after both objects exist.
        TDataSource* source = nullptr;
        TDataSource* GetDataSource() const override { return source; }
    } circular;
    circular.SetName("Circular");
    circular.SetDatabaseName("MEMORY");
    circular.TableName = "Rows";
    TDataSource own;
    own.SetDataSet(&circular);
    // This closes the circle: the dataset's master source is own, and the dataset of own is the
    // same dataset again.
    circular.source = &own;
    try {
        circular.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Circular: Circular datalinks are not allowed");
    }
    EXPECT_FALSE(circular.GetActive());
}

// OnFilterRecord reaches the cursor as its record callback with the dataset as owner: the
// dataset shows the accepted records only, a handler given to an open filtered dataset
// takes effect at once, and unfiltering shows all again.
TEST(DataSetFilter, RecordFilterRunsThroughTheCursor) {
    Fixture fixture("orlosrv");
    auto dataSet = fixture.NewDataSet();
    dataSet->Open();
    AddRows(*dataSet, 10);
    // Walks the dataset as Scan does but collects the keys only. It starts at First on each call,
    // so the position left by the previous one has no influence.
    auto numbers = [&] {
        std::vector<std::int64_t> seen;
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            seen.push_back(dataSet->FieldByName("Number").GetAsLargeInt());
        }
        return seen;
    };
    // Starts with a value the handler should never see, so finding dsFilter later also proves that
    // the handler ran.
    TDataSetState stateInHandler = dsInactive;
    dataSet->SetFiltered(true);
    EXPECT_EQ(numbers().size(), 10u) << "filtered without a handler shows every record";
    dataSet->SetOnFilterRecord([&](TDataSet& sender, bool& accept) {
        // While the filter runs, the sender's fields give the record under test and not the
        // current one, and the state dsFilter marks that.
        stateInHandler = sender.State();
        accept = sender.FieldByName("Number").GetAsLargeInt() % 2 == 0;
    });
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 4, 6, 8, 10}));
    EXPECT_EQ(stateInHandler, dsFilter);
    // The count follows the filter as well: 5 of the 10 records have an even Number.
    EXPECT_EQ(dataSet->RecordCount(), 5);
    // Switching the filter off keeps the handler, so switching it on again below needs no new
    // assignment to show five records.
    dataSet->SetFiltered(false);
    EXPECT_EQ(numbers().size(), 10u);
    dataSet->SetFiltered(true);
    EXPECT_EQ(numbers().size(), 5u);
    // The handler writes to stateInHandler, which is destroyed before dataSet, so the dataset is
    // closed while that variable still exists.
    dataSet->Close();
}

// Index information follows the cursor's index; the range of the key buffers in force is
// reset only when one was set.
TEST(DataSetIndexes, IndexInformationAndRangeReset) {
    Fixture fixture("MEMORY");
    auto dataSet = fixture.NewDataSet("ByText");
    dataSet->Open();
    // These references are used across the change of index below, so SwitchToIndex must keep the
    // field objects and only change what they report about the index.
    TField& number = dataSet->FieldByName("Number");
    TField& text = dataSet->FieldByName("Text");
    EXPECT_EQ(dataSet->IndexFieldCount(), 1);
    // Field numbers count from 1 in the order of the definitions, so Text is 2 and Number is 1.
    EXPECT_EQ(dataSet->IndexFieldNumbers(), std::vector<std::int16_t>{2});
    EXPECT_EQ(dataSet->IndexKeySize(), 21) << "STRING(20) and its terminator";
    EXPECT_TRUE(text.IsIndexField());
    EXPECT_FALSE(number.IsIndexField());
    dataSet->SwitchToIndex("PK");
    EXPECT_EQ(dataSet->IndexFieldNumbers(), std::vector<std::int16_t>{1});
    // The key is the 64-bit Number alone, which takes 8 bytes.
    EXPECT_EQ(dataSet->IndexKeySize(), 8);
    EXPECT_TRUE(number.IsIndexField());
    dataSet->SwitchToIndex("");
    EXPECT_EQ(dataSet->IndexFieldCount(), 0);
    EXPECT_FALSE(dataSet->ResetCursorRange()) << "no range in force";
    // A key buffer holds a record followed by further bytes, so the record size is the offset of
    // the first byte after it. The test sets that byte by hand to make a range look as if it were
    // in force.
    const std::int32_t r = dataSet->GetRecordSize();
    dataSet->KeyBuffer(TZEMDataSet::kiCurRangeEnd)[r] = 1;
    EXPECT_TRUE(dataSet->ResetCursorRange());
    EXPECT_EQ(dataSet->KeyBuffer(TZEMDataSet::kiCurRangeEnd)[r], 0);
    // The first reset cleared the mark, so a second one finds nothing to do and returns false.
    EXPECT_FALSE(dataSet->ResetCursorRange());
    EXPECT_FALSE(dataSet->HasIndexFieldCount());
    dataSet->Close();
}

// The dataset is in its database component's list while open; closing the component closes
// it; names cannot change under an open dataset.
TEST(DataSetConnection, JoinsItsDatabaseWhileOpen) {
    Fixture fixture("orlosrv");
    auto dataSet = fixture.NewDataSet();
    dataSet->SetName("Rows");
    // The definitions of a closed dataset come from a cursor opened for them alone.
    dataSet->FieldDefs().Update();
    ASSERT_EQ(dataSet->FieldDefs().Count(), 2);
    EXPECT_EQ(dataSet->FieldDefs()[1].Name, "Text");
    EXPECT_EQ(dataSet->FieldDefs()[1].Size, 20);
    // Reading the definitions leaves no trace: the cursor is gone again and the dataset has not
    // joined the database's list.
    EXPECT_EQ(dataSet->Cursor(), nullptr);
    EXPECT_EQ(fixture.database.DataSetCount(), 0);
    dataSet->Open();
    EXPECT_EQ(dataSet->Database(), &fixture.database);
    EXPECT_EQ(fixture.database.DataSetCount(), 1);
    EXPECT_EQ(dataSet->DBFlags(), 1);
    try {
        // Changing the name now would part the dataset from the component it is attached to, so
        // the change is refused and the dataset stays open for the steps below.
        dataSet->SetDatabaseName("other");
        ADD_FAILURE() << "renamed while open";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Rows: Cannot perform this operation on an open dataset");
    }
    // The close reaches the dataset from the side of the component, so the dataset must also let
    // go of its pointer and leave the list.
    fixture.database.Close();
    EXPECT_FALSE(dataSet->GetActive());
    EXPECT_EQ(dataSet->Database(), nullptr);
    EXPECT_EQ(fixture.database.DataSetCount(), 0);
    // Allowed now because the dataset is closed. The flag works through the database name, which
    // it replaces.
    dataSet->SetInMemory(true);
    EXPECT_EQ(dataSet->GetDatabaseName(), "MEMORY");
}

// A database component that names a session made after it waits in the default session;
// the first dataset of that session and name moves it there and starts the session.
TEST(DataSetConnection, MovesItsDatabaseIntoTheSessionItNames) {
    testing::CursorDatabase file;
    testing::CursorDatabase::CreateTable(*file.Connect(), "Rows");
    TZEMDatabase database;
    database.SetDatabaseName("late");
    database.SetDatabaseFileName(file.file);
    database.SetSessionName("Later");
    EXPECT_EQ(database.Session(), DefaultSession()) << "no session of that name yet";
    TZEMSession later;
    later.SetSessionName("Later");
    TableDataSet dataSet;
    dataSet.SetSessionName("Later");
    dataSet.SetDatabaseName("late");
    dataSet.TableName = "Rows";
    // The test opens neither the database nor the session itself. Opening the dataset does both,
    // after it has found the component that waits under the name "late".
    dataSet.Open();
    EXPECT_EQ(database.Session(), &later);
    EXPECT_EQ(dataSet.Database(), &database);
    EXPECT_TRUE(later.GetActive());
    // Closed while the session and the database component are certainly still there.
    dataSet.Close();
}

// In a shared file, the dataset's edit holds its record until Cancel, or a Close in edit
// state, gives it back to another process at once.
TEST(DataSetChanges, CancelledEditFreesTheRecordForAnotherProcess) {
    testing::CursorDatabase file;
    {
        // The block ends the setup session before the fork, so the child does not start with a
        // copy of it.
        auto session = file.Connect(true, "setup");
        testing::CursorDatabase::CreateTable(*session, "Rows");
        testing::OpenCursor rows(*session, "Rows");
        ASSERT_EQ(rows.Insert(1, "start"), 0);
    }
    // The other process tries an edit of the record on each 'e' and answers its result.
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        // The child connects only after the fork, and the parent opens its session later still, so
        // the two processes share no connection and meet only in the file.
        auto session = file.Connect(true, "other");
        testing::OpenCursor rows(*session, "Rows");
        // Tells the parent that the table is open here. The parent waits for this letter before it
        // goes on.
        channel.Send('r');
        // Any letter but 'e' ends the loop, and the child then exits with 0. Exit code 1 means
        // that the record was not found.
        while (channel.Receive() == 'e') {
            rows.cursor.First();
            if (!rows.Next()) return 1;
            rows.cursor.Edit();
            const std::int32_t code = rows.cursor.LastResult;
            // An edit that succeeded holds the record in turn, so it is given up before answering.
            // Otherwise the parent's next Edit would meet the child's lock.
            if (code == 0) rows.cursor.Cancel(false);
            // Packs the result into one character: 0 is sent as '0', and a negative code goes as
            // far above '0' as its size, so -9 would be sent as '9'. The parent applies the same
            // formula to the code it expects.
            channel.Send(static_cast<char>('0' - code));
        }
        return 0;
    });
    ASSERT_EQ(other.Receive(), 'r');
    TZEMSession session;
    session.SetSessionName("this");
    TZEMDatabase database;
    database.SetDatabaseName("shared");
    database.SetDatabaseFileName(file.file);
    // Set before Open, so that the file is opened for sharing with the other process.
    database.MultiUser = true;
    database.SetSessionName("this");
    database.Open();
    TableDataSet dataSet;
    dataSet.SetSessionName("this");
    dataSet.SetDatabaseName("shared");
    dataSet.TableName = "Rows";
    dataSet.Open();
    const struct {
        const char* name;
        std::function<void()> release;
    } releases[] = {{"Cancel", [&] { dataSet.Cancel(); }}, {"Close", [&] {
                                                                // The dataset is opened again, because the check
                                                                // after the release reads a field from it.
                                                                dataSet.Close();
                                                                dataSet.Open();
                                                            }}};
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        dataSet.Edit();
        // The change is never posted, so whichever way the edit ends, the text must be "start"
        // again afterwards.
        dataSet.FieldByName("Text").SetAsString("changed");
        other.Send('e');
        EXPECT_EQ(other.Receive(), '0' - crRecordLocked) << "the edit holds the record";
        release.release();
        // The child answers at once with the result of a single attempt, so a lock released late
        // would be seen as a failure.
        other.Send('e');
        EXPECT_EQ(other.Receive(), '0') << "the record was given back";
        EXPECT_EQ(dataSet.FieldByName("Text").GetAsString(), "start");
    }
    // Ends the child's loop. Its exit code then shows that it found the record at each request.
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine

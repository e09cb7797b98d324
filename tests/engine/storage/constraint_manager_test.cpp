/*
 * Tests the engine's constraint manager on a small disk table whose twin lives in SQLite. The
 * fixture builds the indexes and constraints, stores two rows in both, and offers two probes that
 * ask each side whether it would take a row without storing it. The tests check messages, updates,
 * binding, naming and dropping, then how shared copies of the list follow changes. The last test
 * drives the fixture by hand as a bulk load, once with position hints and once without, and
 * compares answers and file bytes. Several tests address constraints by list position, so the
 * order in which the fixture adds them matters.
 */
#include "engine/storage/tables/constraint_manager.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "tests/engine/storage/disk_test_table.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine::testing {
namespace {

// Table T (ID, A, B, NAME, QTY) with PRIMARY KEY (A, B), UNIQUE (NAME), ID NOT NULL
// (unnamed) and CHECK QTY between 10 and 20 named QTY_RANGE; the same table in SQLite.
class ConstraintManagerTest : public DiskTableTest {
  protected:
    // The indexes come first, so the list holds the primary key at 0, the unique constraint at 1,
    // NOT NULL at 2 and CHECK at 3. Tests below rely on these positions.
    ConstraintManagerTest()
        : DiskTableTest({{"ID", aftInteger},
                         {"A", aftInteger},
                         {"B", aftInteger},
                         {"NAME", aftString, 10},
                         {"QTY", aftInteger}}) {
        pkId = AddIndex("PK_AB", {{"A", false}, {"B", false}}, true, true);
        uniqueId = AddIndex("BY_NAME", {{"NAME", false}}, true);
        TZEMConstraintDefs& defs = table->ConstraintManager->EditConstraintDefs();
        defs.AddNotNull()->TargetName = "ID";
        TZEMConstraintDefCheck* check = defs.AddCheck();
        check->Name = "QTY_RANGE";
        check->TargetName = "QTY";
        check->MinValue.SetAsInteger(10);
        check->MaxValue.SetAsInteger(20);
        // Binding turns target names into the ids that the checks and the naming test read, so it
        // must follow the last added definition.
        table->ConstraintManager->BindAllConstraints();
        table->ConstraintManager->GenerateConstraintNames();
        sqlite.Execute(
            "CREATE TABLE T(ID INTEGER NOT NULL, A INTEGER, B INTEGER, NAME TEXT UNIQUE, "
            "QTY INTEGER CHECK (QTY BETWEEN 10 AND 20), PRIMARY KEY (A, B))");
        // The second row stores the key (NULL, 2) and a NULL name, which gives later rows NULL
        // keys to collide with. Each row is checked before it is inserted, so it does not meet
        // itself as a duplicate.
        for (const auto& row : std::vector<std::vector<const char*>>{
                 {"1", "1", "1", "x", "15"}, {"2", nullptr, "2", nullptr, nullptr}}) {
            EXPECT_TRUE(Accepted(row, true));
            EXPECT_TRUE(cursor.Insert(row));
            sqlite.Execute("INSERT INTO T VALUES (" + SqlValues(row) + ")");
        }
    }
    // Column 3, NAME, is the one that gets quotes, with no escaping, so names in test rows must
    // not contain a quote. A null pointer becomes NULL: {"3", nullptr, "2", "y", "15"} gives 3,
    // NULL, 2, 'y', 15.
    static std::string SqlValues(const std::vector<const char*>& row) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ", ";
            text += row[i] == nullptr ? "NULL" : i == 3 ? "'" + std::string(row[i]) + "'" : row[i];
        }
        return text;
    }
    // Whether the engine accepts the row as a new record (or as an update of `updated`).
    bool Accepted(const std::vector<const char*>& row, bool raiseError,
                  const TZEMRecordID* updated = nullptr) {
        // Fill reuses the cursor's buffer, so the stored record must be copied out before the new
        // values go in. Otherwise the old and the new image passed to the check would be the same
        // bytes.
        std::vector<std::uint8_t> old;
        if (updated != nullptr) {
            cursor.Read(*updated);
            old = cursor.Buffer();
        }
        cursor.Fill(row);
        return table->ConstraintManager->CheckConstraints(
            0, cursor.Buffer().data(), updated != nullptr ? old.data() : nullptr,
            updated == nullptr, cursor.CurrentRecordID, raiseError);
    }
    // The row is really inserted and then taken back, so SQLite's own constraints decide and the
    // table stays as it was. Any runtime_error counts as a refusal, even one from malformed SQL.
    bool SqliteAccepts(const std::vector<const char*>& row) {
        sqlite.Execute("SAVEPOINT probe");
        bool accepted = true;
        try {
            sqlite.Execute("INSERT INTO T VALUES (" + SqlValues(row) + ")");
        } catch (const std::runtime_error&) {
            accepted = false;
        }
        sqlite.Execute("ROLLBACK TO probe");
        // ROLLBACK TO undoes the insert but leaves the savepoint open; without RELEASE each probe
        // would nest inside the one before.
        sqlite.Execute("RELEASE probe");
        return accepted;
    }

    test::SqliteOracle sqlite;
    // Ids of the two indexes. The shared copy test gives uniqueId a new value when it replaces the
    // unique index.
    std::int32_t pkId = 0, uniqueId = 0;
};

TEST_F(ConstraintManagerTest, NamesOfIndexAndUnnamedConstraints) {
    const TZEMConstraintDefs& defs = table->ConstraintManager->ConstraintDefs();
    ASSERT_EQ(defs.GetCount(), 4);
    EXPECT_EQ(defs.GetConstraintDef(0)->Name, "C_PK$A$B");
    EXPECT_EQ(defs.GetConstraintDef(0)->TargetID, pkId);
    EXPECT_NE(defs.GetConstraintDef(0)->ObjectID, -1);
    EXPECT_EQ(defs.GetConstraintDef(1)->Name, "C_Unique$NAME");
    EXPECT_EQ(defs.GetConstraintDef(2)->Name, "$C_NotNull$T$ID");
    EXPECT_EQ(defs.GetConstraintDef(2)->TargetID, table->Fields().GetFieldDef(0)->ObjectID);
    // The cast is unchecked, so position 0 must hold the primary key. Its second column is B,
    // which is field 2 of the table because ID takes place 0.
    const auto* pk = static_cast<const TZEMConstraintDefUnique*>(defs.GetConstraintDef(0));
    EXPECT_EQ(pk->Columns[1].ColumnID, table->Fields().GetFieldDef(2)->ObjectID);
}

// Each row checked as a new record against the two stored ones, with the exact message,
// and against SQLite where the two rule sets agree. This engine counts NULL key columns as
// equal in the duplicate test and refuses a primary key that is NULL in every column,
// where SQLite accepts: those rows are marked.
TEST_F(ConstraintManagerTest, CasesWithTheirMessagesAndSQLite) {
    struct Case {
        std::vector<const char*> row;  // ID, A, B, NAME, QTY
        std::int32_t code;             // 0: accepted
        const char* message;
        bool sqliteDiffers;
    };
    // Rows 10 and 20 pass while 9 and 21 fail, so both bounds are inclusive, and a NULL quantity
    // passes. A key NULL in part is accepted as (NULL, 1) but refused as (NULL, 2), which the
    // second stored row already has.
    const Case cases[] = {
        {{"3", "2", "2", "y", "10"}, 0, "", false},
        {{"3", "2", "2", "y", "20"}, 0, "", false},
        {{"3", "2", "2", "y", nullptr}, 0, "", false},
        {{"3", "2", "2", "y", "9"},
         30029,
         "Constraint 'QTY_RANGE' violated. Value in field 'QTY' cannot be lower than '10'",
         false},
        {{"3", "2", "2", "y", "21"},
         30030,
         "Constraint 'QTY_RANGE' violated. Value in field 'QTY' cannot be greater than '20'",
         false},
        {{nullptr, "2", "2", "y", "15"},
         30026,
         "Constraint '$C_NotNull$T$ID' violated. Value in field 'ID' cannot be null",
         false},
        {{"3", nullptr, "1", "y", "15"}, 0, "", false},
        {{"3", nullptr, nullptr, "y", "15"},
         30330,
         "Constraint 'C_PK$A$B' violated. Value in field 'A,B' cannot be null",
         true},
        {{"3", "1", "1", "y", "15"},
         30319,
         "Primary Key constraint 'C_PK$A$B' violated. Duplicate found.",
         false},
        {{"3", nullptr, "2", "y", "15"},
         30319,
         "Primary Key constraint 'C_PK$A$B' violated. Duplicate found.",
         true},
        {{"3", "2", "2", "x", "15"},
         30320,
         "Constraint unique 'C_Unique$NAME' violated. Duplicate found.",
         false},
        {{"3", "2", "2", nullptr, "15"},
         30320,
         "Constraint unique 'C_Unique$NAME' violated. Duplicate found.",
         true},
    };
    // Accepted stores nothing and the SQLite probe rolls back, so every case meets the same two
    // rows whatever its place in the list.
    for (const Case& c : cases) {
        SCOPED_TRACE(SqlValues(c.row));
        if (c.code == 0) {
            EXPECT_TRUE(Accepted(c.row, true));
        } else {
            try {
                Accepted(c.row, true);
                ADD_FAILURE() << "accepted";
            } catch (const EZEMException& e) {
                EXPECT_EQ(e.NativeError(), c.code);
                // rfind from position 0 is a prefix test: the message must open the text, and more
                // may follow it.
                EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            }
        }
        EXPECT_EQ(Accepted(c.row, false), c.code == 0) << "the same answer without raising";
        if (!c.sqliteDiffers) {
            EXPECT_EQ(SqliteAccepts(c.row), c.code == 0) << "SQLite disagrees";
        } else {
            // The difference is asserted, not skipped, so a marked row that SQLite began to refuse
            // would fail here.
            EXPECT_TRUE(SqliteAccepts(c.row)) << "SQLite accepts NULL keys";
        }
    }
}

TEST_F(ConstraintManagerTest, UpdatesFindOnlyOtherRecordsAsDuplicates) {
    // Asking for the next record from before the first one yields the first stored row. Its id is
    // all that is used later, since Accepted reads the old image again through it.
    TZEMNavigationInfo request;
    request.GetMode = grmNext;
    request.BeforeFirst = true;
    request.RecordBuffer = cursor.Buffer().data();
    table->Records->GetRecord(0, request);
    const TZEMRecordID first = request.RecordID;  // ID 1, A 1, B 1, NAME x
    EXPECT_TRUE(Accepted({"1", "1", "1", "x", "16"}, true, &first)) << "same keys";
    // A record keeps its own keys without clashing with itself, but a NULL name meets the second
    // row's NULL name, and below the key (NULL, 2) meets that row's key.
    EXPECT_ENGINE_ERROR(30320, Accepted({"1", "1", "1", nullptr, "16"}, true, &first));
    EXPECT_ENGINE_ERROR(30319, Accepted({"1", nullptr, "2", "x", "16"}, true, &first));
}

TEST_F(ConstraintManagerTest, BindingNamingAndDropping) {
    TZEMBaseConstraintManager& manager = *table->ConstraintManager;
    TZEMConstraintDefs& defs = manager.EditConstraintDefs();
    // A second unnamed NOT NULL on ID gets the same base followed by a number.
    defs.AddNotNull()->TargetName = "ID";
    manager.BindAllConstraints();
    manager.GenerateConstraintNames();
    // The fixture left four definitions, so the new one stands at 4. The test asks for some suffix
    // after the base name without fixing which.
    const std::string second = defs.GetConstraintDef(4)->Name;
    EXPECT_EQ(second.rfind("$C_NotNull$T$ID", 0), 0u);
    EXPECT_GT(second.size(), std::string("$C_NotNull$T$ID").size());

    // Each faulty definition is tried at position 5 and deleted before the next, so the errors
    // cannot come from an earlier one.
    defs.AddNotNull()->TargetName = "MISSING";
    EXPECT_ENGINE_ERROR(30027, manager.BindConstraint(*defs.GetConstraintDef(5)));
    defs.Delete(5);
    TZEMConstraintDefUnique* unique = defs.AddUnique();
    unique->TargetName = "NO_SUCH_INDEX";
    EXPECT_ENGINE_ERROR(30326, manager.BindConstraint(*unique));
    // With the index name now found, binding gets as far as the columns and fails there instead,
    // with another code. The faulty definition stays in the list for the next line, where naming
    // must fail on it too.
    unique->TargetName = "BY_NAME";
    unique->Columns.push_back({"MISSING", 0});
    EXPECT_ENGINE_ERROR(30332, manager.BindConstraint(*unique));
    EXPECT_ENGINE_ERROR(30038, manager.GenerateConstraintNames());
    defs.Delete(5);
    TZEMConstraintDefPrimary* primary = defs.AddPrimaryKey();
    primary->Name = "P";
    primary->TargetName = "NO_SUCH_INDEX";
    EXPECT_ENGINE_ERROR(30325, manager.BindConstraint(*primary));
    defs.Delete(5);

    // A constraint on a column that is gone raises even without RaiseError.
    defs.GetConstraintDef(2)->TargetID = 999;
    EXPECT_ENGINE_ERROR(30024, Accepted({"3", "2", "2", "y", "15"}, false));
    defs.GetConstraintDef(2)->TargetID = table->Fields().GetFieldDef(0)->ObjectID;

    // Five definitions become four and the first NOT NULL moves from position 2 to 1. An id that
    // no constraint has, as in the second call, leaves the list alone without an error.
    manager.DropIndexConstraint(uniqueId);
    EXPECT_EQ(defs.GetCount(), 4);
    EXPECT_EQ(defs.GetConstraintDef(0)->Name, "C_PK$A$B");
    EXPECT_EQ(defs.GetConstraintDef(1)->Name, "$C_NotNull$T$ID");
    manager.DropIndexConstraint(12345);
    EXPECT_EQ(defs.GetCount(), 4);
}

// The stored form of a list, to compare two lists whole.
std::string Stored(const TZEMConstraintDefs& defs) {
    TZEMMemoryStream stream;
    defs.SaveToStream(stream);
    // The string is built with an explicit length because the stored bytes may contain zeros.
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<std::size_t>(stream.GetSize()));
}

// Cursors share one copy of the list until it changes: every change, by the manager's
// operations or through the list it hands out for changing, makes the next copy anew,
// while a copy already handed out keeps what it had.
TEST_F(ConstraintManagerTest, TheSharedCopyFollowsEveryChange) {
    TZEMBaseConstraintManager& manager = *table->ConstraintManager;
    std::shared_ptr<const TZEMConstraintDefs> copy = manager.SharedConstraintDefs();
    // This compares pointers, not contents: an unchanged list must give back the same object.
    EXPECT_EQ(manager.SharedConstraintDefs(), copy) << "unchanged: the same copy";
    EXPECT_EQ(Stored(*copy), Stored(manager.ConstraintDefs()));
    std::string saved;
    // The steps run in this order and build on each other: the added definition is bound and then
    // named, the new index replaces the dropped one, and the load uses the bytes saved just
    // before.
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"a definition added",
         [&] { manager.EditConstraintDefs().AddNotNull()->TargetName = "QTY"; }},
        {"bound", [&] { manager.BindAllConstraints(); }},
        {"named", [&] { manager.GenerateConstraintNames(); }},
        {"one bound alone",
         [&] {
             // The definition is reached through ConstraintDefs, not EditConstraintDefs, so
             // BindConstraint itself must make the next copy fresh. The first NOT NULL found moves
             // from ID to NAME and the loop ends there.
             const TZEMConstraintDefs& defs = manager.ConstraintDefs();
             for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
                 TZEMConstraintDef& def = *defs.GetConstraintDef(i);
                 if (def.ConstraintType != kConstraintNotNull) continue;
                 def.TargetName = "NAME";
                 manager.BindConstraint(def);
                 return;
             }
             FAIL() << "no NOT NULL";
         }},
        {"an index's dropped", [&] { manager.DropIndexConstraint(uniqueId); }},
        {"an index's added",
         [&] {
             uniqueId = AddIndex("BY_QTY", {{"QTY", false}}, true);
         }},
        {"saved",
         [&] {
             TZEMMemoryStream stream;
             manager.SaveToStream(stream);
             saved = std::string(static_cast<const char*>(stream.Memory()),
                                 static_cast<std::size_t>(stream.GetSize()));
         }},
        {"loaded as saved before the last change",
         [&] {
             // Dropping the constraint first makes the current list differ from the saved one, so
             // the load has something to bring back.
             manager.DropIndexConstraint(uniqueId);
             TZEMMemoryStream stream;
             stream.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
             // Writing leaves the position at the end, and loading reads from the current
             // position.
             stream.Seek(0, TSeekOrigin::soBeginning);
             manager.LoadFromStream(stream);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // The copy's contents are taken before the change and compared after it. The newest copy
        // then replaces it, so each step is tested against the copy handed out just before.
        const std::string before = Stored(*copy);
        c.make();
        EXPECT_EQ(Stored(*copy), before) << "a copy handed out keeps what it had";
        const std::shared_ptr<const TZEMConstraintDefs> next = manager.SharedConstraintDefs();
        EXPECT_EQ(Stored(*next), Stored(manager.ConstraintDefs()));
        copy = next;
    }
}

// The fixture's table loaded with random rows through the checks, each row stored when
// they pass it; halfway the NOT NULL constraint moves to the end of the list, so every
// column a check reads stands elsewhere than the check before it had found it.
class BulkLoad : public ConstraintManagerTest {
  public:
    // GoogleTest leaves TestBody pure virtual, so the class needs this empty body to be created
    // directly instead of through TEST_F.
    void TestBody() override {}

    // The answer to every row ("ok" or code and message), then the file's bytes committed.
    std::vector<std::string> Run(unsigned seed) {
        // The standard fixes the sequence mt19937 gives for a seed, so the runs with and without
        // hints see identical rows.
        std::mt19937 rng(seed);
        std::vector<std::string> answers;
        std::vector<std::string> texts;
        for (int row = 0; row < 400; ++row) {
            if (row == 200) MoveNotNullToTheEnd();
            // The values point into these strings, so the vector keeps its five elements for the
            // whole row; growing it could leave the pointers dangling.
            texts.assign(5, "");
            std::vector<const char*> values(5, nullptr);
            const unsigned nulls = static_cast<unsigned>(rng());
            for (std::size_t i = 0; i < 5; ++i) {
                // One draw serves all five columns, three bits each, and a column is NULL when its
                // bits are zero, one time in eight. With nulls = 8, column 0 is NULL (8 % 8),
                // column 1 is not (8 >> 3 is 1), and columns 2 to 4 are NULL.
                if ((nulls >> (i * 3)) % 8 == 0) continue;
                // The ranges are narrow so that rows collide and fail often: 60 names for 400
                // rows, 12 values each for A and B, and quantities from 5 to 25, of which 10 to 20
                // pass.
                texts[i] = i == 3   ? "n" + std::to_string(rng() % 60)
                           : i == 4 ? std::to_string(5 + rng() % 21)
                                    : std::to_string(rng() % 12);
                values[i] = texts[i].c_str();
            }
            std::string answer = "ok";
            try {
                Accepted(values, true);
            } catch (const EZEMException& e) {
                answer = std::to_string(e.NativeError()) + " " + e.what();
            }
            EXPECT_EQ(Accepted(values, false), answer == "ok") << "row " << row;
            // The two rule sets agree on rows without a NULL key column.
            if (values[1] != nullptr && values[2] != nullptr && values[3] != nullptr) {
                EXPECT_EQ(SqliteAccepts(values), answer == "ok") << "row " << row;
            }
            // An accepted row goes into both databases, so later duplicate tests on the two sides
            // look at the same stored rows.
            if (answer == "ok") {
                EXPECT_TRUE(cursor.Insert(values)) << "row " << row;
                sqlite.Execute("INSERT INTO T VALUES (" + SqlValues(values) + ")");
            }
            answers.push_back(std::move(answer));
        }
        pm->Commit(0, true);
        // The last entry is the file's content, not an answer, so callers must treat it apart. The
        // commit comes first so that the bytes include the loaded rows.
        answers.push_back(test::DatabaseBytesWithoutWriteCounters(db.name));
        return answers;
    }

  private:
    // The order changes from key, unique, NOT NULL, CHECK to key, unique, CHECK, NOT NULL, so QTY
    // is now checked before ID. The new definition starts without a binding or a name, so both
    // passes run again.
    void MoveNotNullToTheEnd() {
        TZEMBaseConstraintManager& manager = *table->ConstraintManager;
        TZEMConstraintDefs& defs = manager.EditConstraintDefs();
        ASSERT_EQ(defs.GetConstraintDef(2)->ConstraintType, kConstraintNotNull);
        defs.Delete(2);
        defs.AddNotNull()->TargetName = "ID";
        manager.BindAllConstraints();
        manager.GenerateConstraintNames();
    }
};

// A bulk load answers every row and leaves the file as when each check looks its columns
// up from the first one.
TEST(ConstraintPositionHints, ABulkLoadAnswersAndStoresAsLookupsDo) {
    for (const unsigned seed : {20261216u, 7u, 99991u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto [hinted, searched] =
            test::RunOnAndOff<BulkLoad>(TZEMBaseConstraintManager::FieldPositionHintsAllowed, seed);
        ASSERT_EQ(hinted.size(), searched.size());
        // The bound stops one short of the end to leave out the file bytes. They are compared
        // below with a plain ==, so a mismatch does not print whole databases.
        for (std::size_t i = 0; i + 1 < hinted.size(); ++i) {
            EXPECT_EQ(hinted[i], searched[i]) << "row " << i;
        }
        EXPECT_TRUE(hinted.back() == searched.back()) << "the files differ";
        // Some rows must pass and some must fail, or the comparison would prove little. The size
        // less one is the number of rows, 400.
        EXPECT_NE(std::count(hinted.begin(), hinted.end(), "ok"), 0);
        EXPECT_NE(std::count(hinted.begin(), hinted.end(), "ok"),
                  static_cast<std::ptrdiff_t>(hinted.size() - 1));
    }
}

}  // namespace
}  // namespace orlo::engine::testing

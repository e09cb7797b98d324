// A table component's post of an edit takes the read that put the edited record into its
// buffer for the post's check, instead of reading the record again, while that read stands
// (TZEMLocalCursor::EditReadKeptAllowed): each case reads record 5 by its bookmark, makes
// what lies between the read and the post (another component's change of that record or of
// another, a delete, a rollback, a forked writer of a shared file, which a file open
// single-user refuses, a filter), edits and posts;
// the answer, the rows and the file's bytes are those of reading again, with and without a
// BLOB column. UPDATE statements through the query component by key, as the console updates
// its CONFIG values, leave the same rows affected, rows and bytes both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/sql/sql_registration.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr std::int32_t kRows = 10;

// The values of key k before any change; every third record's BLOB is NULL.
std::string TextOf(std::int32_t k) {
    return "t" + std::to_string(k);
}

void SetBlob(TZEMTable& table, std::int32_t k) {
    if (k % 3 != 0) table.FieldByName("B").SetAsString(std::string(40 + k, 'b'));
}

// Stands a component on key k, reading the record again by its bookmark.
void GoTo(TZEMTable& table, std::int32_t k) {
    for (table.First(); !table.Eof(); table.Next()) {
        if (table.FieldByName("K").GetAsInteger() == k) {
            table.GotoBookmark(table.GetBookmark());
            return;
        }
    }
    throw std::runtime_error("no key " + std::to_string(k));
}

// The edited component, and another on the same table of the same database component.
struct Components {
    testing::TableFile& file;
    TZEMTable& edited;
    TZEMTable& other;
    bool blob;
};

void ChangeOther(Components& c, std::int32_t k, const std::string& text) {
    GoTo(c.other, k);
    c.other.Edit();
    c.other.FieldByName("T").SetAsString(text);
    c.other.Post();
}

// Another process changes record 5's text, connecting to the file shared: the answer names
// what it met ("refused" where the file is open single-user here).
void ChangeInChild(Components& c) {
    const int code = test::RunInChild([&] {
        std::unique_ptr<TZEMLocalSession> session;
        try {
            session = c.file.storage.Connect(true, "writer");
        } catch (const EZEMException&) {
            return 3;
        }
        testing::KeyCursor writer(*session, "T");
        if (!writer.Find(5)) return 1;
        return writer.open.Update(5, "child") == 0 ? 0 : 2;
    });
    if (code == 3) throw std::runtime_error("refused");
    if (code != 0) throw std::runtime_error("child " + std::to_string(code));
}

struct Case {
    const char* name;
    bool multiUser;
    // Runs before the edited component reads record 5; none: nothing.
    std::function<void(Components&)> beforeRead;
    // Runs between the read and the post, before or after the edit begins.
    std::function<void(Components&)> beforeEdit;
    std::function<void(Components&)> inEdit;
};

const Case kCases[] = {
    {"nothing between the read and the post", false, {}, {}, {}},
    {"nothing between the read and the post, a shared file", true, {}, {}, {}},
    {"another component changes the record during the edit",
     false,
     {},
     {},
     [](Components& c) { ChangeOther(c, 5, "other"); }},
    {"another component changes the record between the read and the edit",
     false,
     {},
     [](Components& c) { ChangeOther(c, 5, "other"); },
     {}},
    {"another component changes another record during the edit",
     false,
     {},
     {},
     [](Components& c) { ChangeOther(c, 7, "other"); }},
    {"another component deletes the record during the edit",
     false,
     {},
     {},
     [](Components& c) {
         GoTo(c.other, 5);
         c.other.Delete();
     }},
    {"another component changes the record's BLOB alone during the edit",
     false,
     {},
     {},
     [](Components& c) {
         if (!c.blob) return;
         GoTo(c.other, 5);
         c.other.Edit();
         c.other.FieldByName("B").SetAsString("changed BLOB");
         c.other.Post();
     }},
    {"the edit in a transaction, another component's change of the record in it",
     false,
     [](Components& c) { c.file.database.StartTransaction(); },
     {},
     [](Components& c) { ChangeOther(c, 5, "other"); }},
    // The rollback sets the change counter back; the next change brings it to the value of
    // the read again, over a record that no longer holds what was read.
    {"read inside a transaction rolled back, the counter brought back",
     false,
     [](Components& c) {
         c.file.database.StartTransaction();
         ChangeOther(c, 5, "inside");
     },
     [](Components& c) {
         c.file.database.Rollback();
         c.file.database.StartTransaction();
         ChangeOther(c, 7, "other");
     },
     {}},
    {"a forked writer changes the record of a shared file before the edit",
     true,
     {},
     [](Components& c) { ChangeInChild(c); },
     {}},
    {"a forked writer of a shared file meets the record locked during the edit",
     true,
     {},
     {},
     [](Components& c) { ChangeInChild(c); }},
    // A file open single-user holds every connection slot: no other process writes it.
    {"a forked writer tries the record of a file open single-user during the edit",
     false,
     {},
     {},
     [](Components& c) { ChangeInChild(c); }},
    {"a filtered component",
     false,
     [](Components& c) {
         RegisterSqlExpressionParser();
         c.edited.SetFilterText("K > 2");
         c.edited.SetFiltered(true);
     },
     {},
     [](Components& c) { ChangeOther(c, 5, "other"); }},
};

struct Outcome {
    std::string answer;  // what each step raised, in order
    std::vector<std::string> rows;
    std::string bytes;
};

void Create(testing::TableFile& file, bool blob) {
    TZEMTable create;
    file.Attach(create, "T");
    create.FieldDefs().Add("K", ftInteger, 0, true);
    create.FieldDefs().Add("T", ftString, 16);
    if (blob) create.FieldDefs().Add("B", ftBlob);
    create.IndexDefs().Add("PK", "K", ixPrimary | ixUnique);
    create.CreateTable();
    create.Open();
    for (std::int32_t k = 1; k <= kRows; ++k) {
        create.Append();
        create.FieldByName("K").SetAsInteger(k);
        create.FieldByName("T").SetAsString(TextOf(k));
        if (blob) SetBlob(create, k);
        create.Post();
    }
}

std::vector<std::string> Rows(testing::TableFile& file) {
    TZEMTable table;
    file.Attach(table, "T");
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
            TField& field = table.Fields(i);
            row += (field.IsNull() ? "-" : field.GetAsString()) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs a step and appends what it raised, or "-".
void Step(std::string& answer, const std::function<void()>& step) {
    try {
        if (step) step();
        answer += "-;";
    } catch (const std::exception& e) {
        answer += std::string(e.what()) + ";";
    }
}

Outcome RunCase(const Case& test, bool blob, bool kept) {
    const orlo::test::ScopedSwitch keptRead(TZEMLocalCursor::EditReadKeptAllowed, kept);
    Outcome outcome;
    testing::TableFile file(test.multiUser);
    Create(file, blob);
    {
        TZEMTable edited, other;
        file.Attach(edited, "T");
        file.Attach(other, "T");
        edited.Open();
        other.Open();
        Components c{file, edited, other, blob};
        Step(outcome.answer, [&] {
            if (test.beforeRead) test.beforeRead(c);
        });
        Step(outcome.answer, [&] { GoTo(edited, 5); });
        Step(outcome.answer, [&] {
            if (test.beforeEdit) test.beforeEdit(c);
        });
        Step(outcome.answer, [&] {
            edited.Edit();
            if (test.inEdit) test.inEdit(c);
            edited.FieldByName("T").SetAsString("posted");
            if (blob) edited.FieldByName("B").SetAsString("posted BLOB");
            edited.Post();
        });
        if (edited.State() != dsBrowse) edited.Cancel();
        if (file.database.InTransaction()) file.database.Commit(false);
    }
    outcome.rows = Rows(file);
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return outcome;
}

TEST(EditReadKept, PostsTakingTheirReadLeaveWhatReadingAgainLeaves) {
    for (const bool blob : {false, true}) {
        for (const Case& test : kCases) {
            SCOPED_TRACE(std::string(test.name) + (blob ? ", a BLOB column" : ""));
            const Outcome kept = RunCase(test, blob, true);
            const Outcome read = RunCase(test, blob, false);
            EXPECT_EQ(kept.answer, read.answer);
            EXPECT_EQ(kept.rows, read.rows);
            EXPECT_TRUE(kept.bytes == read.bytes);
        }
    }
}

void SetText(TZEMQuery& query, const std::string& name, const std::string& text) {
    TVariantValue value;
    value.VType = varString;
    value.Ansi = text;
    query.ParamByName(name).SetValue(value);
}

// CONFIG(CKEY, CVALUE BLOB) updated by key with parameters, again and again, in one
// transaction or each its own change, on a file open exclusively or shared.
struct UpdateOutcome {
    std::vector<std::int64_t> affected;
    std::vector<std::string> rows;
    std::string bytes;
};

UpdateOutcome RunUpdates(bool exclusive, bool multiUser, bool oneTransaction, bool kept) {
    const orlo::test::ScopedSwitch keptRead(TZEMLocalCursor::EditReadKeptAllowed, kept);
    RegisterSqlExpressionParser();
    UpdateOutcome outcome;
    testing::TableFile file(multiUser);
    if (exclusive) file.ReopenExclusively();
    {
        TZEMQuery query;
        query.SetDatabaseName("db");
        query.SetSQL(
            "CREATE TABLE CONFIG (CKEY VARCHAR(20) NOT NULL, CVALUE BLOB, PRIMARY KEY PCKEY "
            "(CKEY))");
        query.ExecSQL();
        for (std::int32_t k = 0; k < kRows; ++k) {
            query.SetSQL("insert into CONFIG (CKEY, CVALUE) values ('Key" + std::to_string(k) +
                         "', 'value of key " + std::to_string(k) + "')");
            query.ExecSQL();
        }
        if (oneTransaction) file.database.StartTransaction();
        query.SetSQL("update CONFIG set CVALUE=:CVALUE where CKEY=:CKEY");
        // Keys past the table's update nothing.
        for (std::int32_t i = 0; i < 4 * kRows; ++i) {
            SetText(query, "CVALUE", "value " + std::to_string(i));
            SetText(query, "CKEY", "Key" + std::to_string(i % (kRows + 2)));
            query.ExecSQL();
            outcome.affected.push_back(query.RowsAffected());
        }
        if (oneTransaction) file.database.Commit(false);
    }
    {
        TZEMTable table;
        file.Attach(table, "CONFIG");
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            outcome.rows.push_back(table.FieldByName("CKEY").GetAsString() + "=" +
                                   table.FieldByName("CVALUE").GetAsString());
        }
    }
    file.database.Close();
    outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return outcome;
}

TEST(EditReadKept, UpdatesByKeyLeaveWhatReadingAgainLeaves) {
    struct Mode {
        const char* name;
        bool exclusive, multiUser, oneTransaction;
    };
    const Mode kModes[] = {
        {"exclusive, one transaction", true, false, true},
        {"exclusive, each its own change", true, false, false},
        {"shared, one transaction", false, true, true},
        {"shared, each its own change", false, true, false},
    };
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const UpdateOutcome kept =
            RunUpdates(mode.exclusive, mode.multiUser, mode.oneTransaction, true);
        const UpdateOutcome read =
            RunUpdates(mode.exclusive, mode.multiUser, mode.oneTransaction, false);
        EXPECT_EQ(kept.affected, read.affected);
        EXPECT_EQ(kept.rows, read.rows);
        EXPECT_TRUE(kept.bytes == read.bytes);
        ASSERT_EQ(kept.rows.size(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(kept.rows[0], "Key0=value 36");
    }
}

}  // namespace
}  // namespace orlo::engine

// A table of people for the SQL expression tests, in a database file, "MEMORY" or "TEMP",
// reached through a session and a local cursor with the SQL parser registered: rows of
// (Id, Name, City, Qty, Price, Born) with NULLs, optional indexes, and the ids a filter
// lets through.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sql_registration.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/temporary_database_data.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

// Makes a small table on a given database name, fills it one row at a time and reads ids back as
// plain integers, so a test can compare a filter's result with a literal list. The constructor
// creates the table through one cursor and then opens it through another, which stays open for the
// object's life. Inserting, listing and filtering all work on that one open cursor, so each of
// them moves its position. Optional members of a row left empty are stored as NULL.
struct Person {
    std::int32_t Id;
    std::optional<std::string> Name, City;
    std::optional<std::int32_t> Qty;
    std::optional<double> Price;
    std::optional<std::string> Born;  // YYYY-MM-DD
};

// Kinds of index the table is made with.
enum class Indexes { None, Ascending, Descending };

class PeopleTable {
  public:
    // configure sets defaults and other column settings before the table is made.
    PeopleTable(const std::string& databaseName, Indexes indexes,
                std::initializer_list<Column> extra = {},
                const std::function<void(TZEMFieldDefs&)>& configure = {},
                const std::string& tableName = "People") {
        RegisterSqlExpressionParser();
        // The list is given the addresses of members, so the destructor has to take both out again
        // before they go.
        DatabaseList().Add(&memory_);
        DatabaseList().Add(&temp_);
        session_ = database_.Connect(false, "", databaseName);
        TZEMFieldDefs fields;
        AddColumns(fields, {{"Id", aftInteger},
                            {"Name", aftString, 20},
                            {"City", aftString, 20},
                            {"Qty", aftInteger},
                            {"Price", aftFloat},
                            {"Born", aftDate}});
        // Extra columns come after the six fixed ones, which keeps field numbers 0 to 5 valid in
        // Insert and CurrentId. Insert sets no value for the extra ones.
        AddColumns(fields, extra);
        TZEMIndexDefs indexDefs;
        // With None the definitions stay empty and the table is made without an index. Otherwise
        // Id still gets none, while the other five columns get one each, such as ByQty.
        if (indexes != Indexes::None) {
            const std::string desc = indexes == Indexes::Descending ? "DESC" : "";
            for (const char* column : {"Qty", "Name", "City", "Price", "Born"}) {
                TZEMIndexDef* index = indexDefs.AddIndexDef();
                index->Name = std::string("By") + column;
                index->SetFromLists({column}, {desc}, {""});
            }
            // The two-column index takes the same direction for both columns, so mixed directions
            // are not covered.
            TZEMIndexDef* pair = indexDefs.AddIndexDef();
            pair->Name = "ByCityQty";
            pair->SetFromLists({"City", "Qty"}, {desc, desc}, {"", ""});
        }
        // Runs once all columns exist, extra ones included, and before CreateTable reads them.
        // Calling an empty std::function would throw, hence the test.
        if (configure) configure(fields);
        TZEMLocalCursor creator;
        PointAt(creator, *session_, tableName);
        creator.CreateTable(fields, indexDefs, TZEMConstraintDefs());
        open_ = std::make_unique<OpenCursor>(*session_, tableName);
    }
    // Takes things down in the reverse order of the constructor: the cursor goes before the
    // session it was opened on, and the database data leaves the list last, while the members are
    // still alive.
    ~PeopleTable() {
        open_.reset();
        session_->SetConnected(false);
        DatabaseList().Remove(&memory_);
        DatabaseList().Remove(&temp_);
    }

    TZEMLocalCursor& Cursor() { return open_->cursor; }
    OpenCursor& Open() { return *open_; }

    // Writes the fields by position, in the column order set up by the constructor, and leaves the
    // cursor on whatever row Post leaves it.
    void Insert(const Person& person) {
        TZEMLocalCursor& cursor = Cursor();
        cursor.Insert(true);
        cursor.InitRecord(cursor.CurrentRecord, true);
        TZEMVariant id;
        id.SetAsInteger(person.Id);
        cursor.SetFieldValue(id, 0, false);
        auto text = [&](std::int32_t field, const std::optional<std::string>& value) {
            // The variant gets its type first and a value only if there is one, so a missing text
            // goes in as a typed NULL.
            TZEMVariant v(dtString);
            if (value) v.SetAsString(*value);
            cursor.SetFieldValue(v, field, false);
        };
        text(1, person.Name);
        text(2, person.City);
        TZEMVariant qty(dtInteger);
        if (person.Qty) qty.SetAsInteger(*person.Qty);
        cursor.SetFieldValue(qty, 3, false);
        TZEMVariant price(dtFloat);
        if (person.Price) price.SetAsFloat(*person.Price);
        cursor.SetFieldValue(price, 4, false);
        TZEMVariant born(dtDate);
        if (person.Born) {
            std::int32_t date = 0;
            ParseSqlDateStored(*person.Born, date);
            born.SetAsStoredDate(date);
        }
        cursor.SetFieldValue(born, 5, false);
        cursor.Post(true);
        // A failed ASSERT only returns from Insert, which must therefore return void; the calling
        // test carries on.
        ASSERT_EQ(cursor.LastResult, 0);
    }

    // The ids the cursor shows, in its order.
    std::vector<std::int32_t> Ids() {
        std::vector<std::int32_t> ids;
        // Starting from the top makes the result independent of where an earlier call left the
        // cursor.
        Cursor().First();
        while (open_->Next()) ids.push_back(CurrentId());
        return ids;
    }
    // Drops order and duplicates, so results compare equal whichever index is active; use Ids
    // where either matters.
    std::set<std::int32_t> IdSet() {
        const std::vector<std::int32_t> ids = Ids();
        return {ids.begin(), ids.end()};
    }
    // Collects the ids while the filter is set and clears it afterwards, so the next call sees the
    // whole table again.
    std::set<std::int32_t> Filtered(const std::string& filter, bool caseInsensitive = false,
                                    bool partial = false) {
        Cursor().SetFilter(filter, caseInsensitive, partial);
        std::set<std::int32_t> ids = IdSet();
        Cursor().ClearFilter();
        return ids;
    }
    std::int32_t CurrentId() {
        TZEMVariant value;
        Cursor().GetFieldValue(value, 0, false);
        // A NULL id reads as -1, so rows should not use -1 as a real id.
        return value.IsNull() ? -1 : value.GetAsInteger();
    }

  private:
    // Members are destroyed from the last to the first, so the cursor and session go before the
    // database data they were opened on.
    TZEMMemoryDatabaseData memory_;
    TZEMTemporaryDatabaseData temp_;
    CursorDatabase database_;
    std::unique_ptr<TZEMLocalSession> session_;
    std::unique_ptr<OpenCursor> open_;
};

}  // namespace orlo::engine::testing

// Two datasets over one table (MEMORY, or a file opened exclusively or shared), the second
// still showing a record whose BLOB value the first has since replaced, emptied or deleted:
// the second reads the value now stored (its buffer names a value that was freed, and may
// since hold another record's value), a deleted record's value raises, and its posts are
// refused as changed or deleted by another; the table keeps the first one's values.
#include <gtest/gtest.h>

#include <string>

#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/engine_error.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine {
namespace {

using testing::TableDataSet;

// DeleteLastReplaceFirst deletes the last record, then replaces the first record's value,
// which in a file takes the entry the deleted value had; the others change the first record.
enum class Change { Replace, Empty, Delete, DeleteLastReplaceFirst };
// ReadAgain reads the value before the change too.
enum class Then { Read, ReadAgain, Stream, EditOther, EditBlob };

std::string StreamText(TZEMDataSet& dataSet, TField& field) {
    std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmRead);
    std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, 1);
    return bytes;
}

// What the second dataset gets from `then` after the first made `change`, and the values
// the table holds afterwards, read by a third dataset opened fresh.
std::string Outcome(const std::string& databaseName, Change change, Then then) {
    TableDataSet first, second;
    for (TableDataSet* dataSet : {&first, &second}) {
        dataSet->SetDatabaseName(databaseName);
        dataSet->TableName = "Notes";
        dataSet->Open();
    }
    for (std::int64_t number : {1, 2}) {
        first.Append();
        first.FieldByName("Number").SetAsLargeInt(number);
        first.FieldByName("Memo").SetAsString("kept value " + std::to_string(number) +
                                              std::string(300, 'k'));
        first.Post();
    }
    second.Refresh();
    if (change == Change::DeleteLastReplaceFirst) {
        second.Last();
    } else {
        second.First();
    }
    if (then == Then::ReadAgain) second.FieldByName("Memo").GetAsString();
    first.First();
    if (change == Change::DeleteLastReplaceFirst) {
        first.Last();
        first.Delete();
        first.First();
        first.Edit();
        first.FieldByName("Memo").SetAsString("replacement" + std::string(300, 'r'));
        first.Post();
    }
    if (change == Change::Delete) {
        first.Delete();
    } else if (change != Change::DeleteLastReplaceFirst) {
        first.Edit();
        first.FieldByName("Memo").SetAsString(change == Change::Replace ? "new" : "");
        first.Post();
    }
    std::string outcome;
    try {
        TField& memo = second.FieldByName("Memo");
        switch (then) {
            case Then::Read:
            case Then::ReadAgain:
                outcome = "read " + memo.GetAsString().substr(0, 12);
                break;
            case Then::Stream:
                outcome = "stream " + StreamText(second, memo).substr(0, 12);
                break;
            case Then::EditOther:
                second.Edit();
                second.FieldByName("Text").SetAsString("edited");
                second.Post();
                outcome = "posted";
                break;
            case Then::EditBlob:
                second.Edit();
                memo.SetAsString("second's");
                second.Post();
                outcome = "posted";
                break;
        }
    } catch (const EZEMException& e) {
        outcome = "error " + std::to_string(e.NativeError());
    } catch (const EZEMEngineError& e) {
        outcome = "error " + std::to_string(e.ErrorCode());
    }
    if (second.State() != dsBrowse) second.Cancel();
    first.Close();
    second.Close();
    TableDataSet fresh;
    fresh.SetDatabaseName(databaseName);
    fresh.TableName = "Notes";
    fresh.Open();
    outcome += " |";
    for (fresh.First(); !fresh.Eof(); fresh.Next()) {
        outcome += " " + fresh.FieldByName("Number").GetAsString() + ":" +
                   fresh.FieldByName("Text").GetAsString() + ":" +
                   fresh.FieldByName("Memo").GetAsString().substr(0, 12);
    }
    fresh.Close();
    return outcome;
}

enum class Store { Memory, ExclusiveFile, SharedFile };

std::string InMemory(Change change, Then then) {
    TZEMDatabase* memory = DefaultSession()->OpenDatabase("MEMORY");
    testing::CursorDatabase::CreateTable(*memory->Handle(), "Notes", {{"Memo", aftBlob}});
    std::string outcome = Outcome("MEMORY", change, then);
    TZEMLocalCursor drop;
    testing::PointAt(drop, *memory->Handle(), "Notes");
    drop.DeleteTable();
    DefaultSession()->CloseDatabase(memory);
    return outcome;
}

std::string InFile(Change change, Then then, bool shared) {
    testing::CursorDatabase file;
    testing::CursorDatabase::CreateTable(*file.Connect(), "Notes", {{"Memo", aftBlob}});
    TZEMDatabase database;
    database.SetDatabaseName("notes");
    database.SetDatabaseFileName(file.file);
    database.MultiUser = shared;
    database.Open();
    std::string outcome = Outcome("notes", change, then);
    database.Close();
    return outcome;
}

TEST(SharedRecordBlob, AStaleRecordReadsTheStoredValueAndItsPostIsRefused) {
    struct Case {
        Change change;
        Then then;
        const char* outcome;
    };
    const Case cases[] = {
        {Change::Replace, Then::Read, "read new | 1::new 2::kept value 2"},
        {Change::Replace, Then::ReadAgain, "read new | 1::new 2::kept value 2"},
        {Change::Replace, Then::Stream, "stream new | 1::new 2::kept value 2"},
        {Change::Replace, Then::EditOther, "error -4 | 1::new 2::kept value 2"},
        {Change::Replace, Then::EditBlob, "error -4 | 1::new 2::kept value 2"},
        {Change::Empty, Then::Read, "read  | 1:: 2::kept value 2"},
        {Change::Empty, Then::Stream, "stream  | 1:: 2::kept value 2"},
        {Change::Empty, Then::EditOther, "error -4 | 1:: 2::kept value 2"},
        {Change::Delete, Then::Read, "error 10112 | 2::kept value 2"},
        {Change::Delete, Then::Stream, "error 10112 | 2::kept value 2"},
        {Change::Delete, Then::EditOther, "error -6 | 2::kept value 2"},
        {Change::DeleteLastReplaceFirst, Then::Read, "error 10112 | 1::replacementr"},
        {Change::DeleteLastReplaceFirst, Then::ReadAgain, "error 10112 | 1::replacementr"},
        {Change::DeleteLastReplaceFirst, Then::Stream, "error 10112 | 1::replacementr"},
        {Change::DeleteLastReplaceFirst, Then::EditBlob, "error -6 | 1::replacementr"},
    };
    for (Store store : {Store::Memory, Store::ExclusiveFile, Store::SharedFile}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(static_cast<int>(store)) + ": " +
                         ::testing::PrintToString(static_cast<int>(c.change)) + " then " +
                         ::testing::PrintToString(static_cast<int>(c.then)));
            EXPECT_EQ(store == Store::Memory ? InMemory(c.change, c.then)
                                             : InFile(c.change, c.then, store == Store::SharedFile),
                      c.outcome);
        }
    }
}

}  // namespace
}  // namespace orlo::engine

// The table component's definition operations: the normalisation of columns and key
// lengths as one table of cases, the error codes as one table, every definition change
// refused inside a transaction with the table unchanged for a fresh process, EmptyTable
// undone by a rollback, FieldDefs alone and AdvFieldDefs alone giving the same engine
// definitions, columns handed to the create making what their copies make, AddIndex refused
// while another process has the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "engine/components/definition_conversions.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using test::RaisedEngineError;
using testing::TableFile;

// The engine's description of a table: columns (name, type, size, default), indexes
// (name, unique, primary, columns with their key lengths), constraint kinds and the
// records' IDs in physical order.
std::string Describe(TZEMLocalSession& session, const std::string& table) {
    TZEMLocalCursor cursor;
    testing::PointAt(cursor, session, table);
    // The three lists are empty because nothing is being defined here: the table is opened by its
    // name, and the definitions read below are the engine's own, not those of a component.
    cursor.OpenTable(TZEMFieldDefs(), TZEMIndexDefs(), TZEMConstraintDefs());
    cursor.InitFieldDefs();
    std::ostringstream out;
    for (std::int32_t i = 0; i < cursor.FieldDefs->GetCount(); ++i) {
        const TZEMFieldDef& f = *cursor.FieldDefs->GetFieldDef(i);
        out << f.Name << ":" << int(f.AdvancedType) << "(" << f.Size << ")";
        // A default is written as its text and its data type, so "=12/7" tells the number 12 from
        // the string '12'. A column without a default gets no such part.
        if (!f.DefaultValue.IsNull()) {
            out << "=" << f.DefaultValue.GetAsString() << "/" << int(f.DefaultValue.DataType());
        }
        out << " ";
    }
    const TZEMIndexDefs& indexes = cursor.GetIndexDefs();
    for (std::int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TZEMIndexDef& index = *indexes.GetIndexDef(i);
        // An index reads as "[I C:7]": its name, U and P when unique and primary, then its columns
        // with D or C for descending and case-insensitive and the key length after the colon.
        out << "[" << index.Name << (index.Unique ? " U" : "") << (index.Primary ? " P" : "");
        for (std::int32_t c = 0; c < index.GetColumnCount(); ++c) {
            const TZEMIndexColumn& column = index.GetColumn(c);
            out << " " << column.FieldName << (column.Descending ? " D" : "")
                << (column.CaseInsensitive ? " C" : "") << ":" << column.Length;
        }
        out << "] ";
    }
    for (std::int32_t i = 0; i < cursor.ConstraintDefs->GetCount(); ++i) {
        out << "k" << int(cursor.ConstraintDefs->GetConstraintDef(i)->ConstraintType) << " ";
    }
    std::uint8_t* record = cursor.AllocRecordBuffer();
    // The cursor works on the record CurrentRecord points to, so the buffer is set before the
    // first move. The same pointer is used below to test the fields of the row just read.
    cursor.CurrentRecord = record;
    cursor.First();
    out << "rows";
    // First() leaves the cursor ahead of the first row, so the first GetRecord(1) fetches that row
    // and not the second. Any result other than 0 ends the loop, whether it means the end or an
    // error.
    while (cursor.GetRecord(1) == 0) {
        TZEMVariant value;
        cursor.GetFieldValue(value, 0, true);
        out << " " << value.GetAsString();
        for (std::int32_t i = 0; i < cursor.FieldDefs->GetCount(); ++i) {
            if (!IsBlobAdvancedType(cursor.FieldDefs->GetFieldDef(i)->AdvancedType)) continue;
            // Called without a destination, this asks just whether the field has a value; a NULL
            // BLOB adds nothing to the text, whereas an empty one that opens still adds its "/".
            if (!cursor.GetFieldData(i, nullptr, record)) continue;
            TZEMLocalBLOBStream* stream = cursor.OpenBlob(false, false, i, bomRead, true);
            if (stream == nullptr) continue;
            std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
            stream->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            // The stream is closed before the loop moves to another row; its bytes are already
            // copied into the string.
            cursor.CloseBlob(i);
            out << "/" << bytes;
        }
    }
    cursor.FreeRecordBuffer(record);
    return out.str();
}

// T(ID AUTOINC, NAME STRING(20) NOT NULL, NOTE MEMO DEFAULT 'note') with "PK" on ID and
// "ByName" on NAME, holding three rows with notes.
void CreateSample(TableFile& file, const std::string& name = "T") {
    TZEMTable table;
    file.Attach(table, name);
    table.FieldDefs().Add("ID", ftAutoInc);
    table.FieldDefs().Add("NAME", ftString, 20, true);
    table.FieldDefs().Add("NOTE", ftMemo);
    table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table.IndexDefs().Add("ByName", "NAME", 0);
    // The default is set on the extended definition, so the plain definitions are converted first.
    // Item 2 is NOTE, as items count from 0.
    FieldDefsToAdvFieldDefs(table.FieldDefs(), table.AdvFieldDefs());
    table.AdvFieldDefs().GetItem(2)->DefaultValue.SetAsString("note");
    table.CreateTable();
    table.Open();
    // ID and NOTE are left unset on purpose: the engine numbers the rows 1, 2 and 3 and fills in
    // the default, which Describe() shows as "rows 1/note 2/note 3/note".
    for (const char* text : {"one", "two", "three"}) {
        table.Append();
        table.FieldByName("NAME").SetAsString(text);
        table.Post();
    }
    table.Close();
}

// Each case declares a one-column table, creates it and compares the engine's description of it
// with the normalised form. The cases share the name N, so each create after the first replaces
// the table of the case before.
TEST(TableDefinitions, NormalisationCases) {
    TableFile file;
    const struct {
        const char* name;
        std::uint8_t type;
        std::int32_t size;
        const char* defaultText;
        const char* keyLength;  // of an index over the column alone
        const char* expected;   // Describe's words for the column and its index
    } cases[] = {
        {"integer declared with a size", aftInteger, 4, nullptr, "", "C:7(0) [I]"},
        {"GUID always 38", aftGuid, 0, nullptr, "", "C:36(38) [I]"},
        {"DEFAULT '' is no default", aftString, 10, "", "", "C:2(10) [I]"},
        {"DEFAULT '12' on an integer is the number", aftInteger, 0, "12", "", "C:7(0)=12/7 [I]"},
        {"key length of an integer is 20", aftInteger, 0, nullptr, "5", "C:7(0) [I C:20]"},
        {"key length of a string is kept", aftString, 30, nullptr, "7", "C:2(30) [I C:7]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMTable table;
        file.Attach(table, "N");
        TZEMAdvFieldDef& column = *table.AdvFieldDefs().Add();
        column.Name = "C";
        column.DataType = c.type;
        column.Size = c.size;
        // A null pointer leaves the default untouched, while "" sets an empty string, which the
        // create is expected to drop.
        if (c.defaultText != nullptr) column.DefaultValue.SetAsString(c.defaultText);
        TZEMAdvIndexDef& index = *table.AdvIndexDefs.Add();
        index.Name = "I";
        index.Fields = "C";
        index.KeyLengths = c.keyLength;
        table.CreateTable();
        std::string described = Describe(*file.database.Handle(), "N");
        // The default key length shows as the engine's; only what the case sets is compared.
        std::string expected = c.expected;
        if (std::string(c.keyLength).empty()) {
            // Cuts right after the index name and closes the bracket, so "C:7(0) [I C:20] rows"
            // becomes "C:7(0) [I]". Were the index missing, find() would give npos, npos + 2 wraps
            // round to 1, and the resulting "C]" fails the comparison.
            described = described.substr(0, described.find("[I") + 2) + "]";
        } else {
            // Keeps the text up to the first closing bracket, key length included: "C:2(30) [I
            // C:7] rows" becomes "C:2(30) [I C:7]". Constraints and rows come later in the text
            // and are dropped in both branches.
            described = described.substr(0, described.find("]") + 1);
        }
        EXPECT_EQ(described, expected);
    }
}

// The actions run on a component attached to the existing table T. The failing creates would
// replace T if they got as far as that, so the description taken before the loop must still hold
// after it.
TEST(TableDefinitions, ErrorCodes) {
    TableFile file;
    CreateSample(file);
    const struct {
        const char* name;
        std::int32_t code;
        std::function<void(TZEMTable&)> action;
    } cases[] = {
        {"column without name", 30499,
         [](TZEMTable& t) {
             t.AdvFieldDefs().Add()->DataType = aftInteger;
             t.CreateTable();
         }},
        {"string of size 0", 30453,
         [](TZEMTable& t) {
             TZEMAdvFieldDef& c = *t.AdvFieldDefs().Add();
             c.Name = "S";
             c.DataType = aftString;
             t.CreateTable();
         }},
        {"compressed BLOB with mode 0", 20257,
         [](TZEMTable& t) {
             TZEMAdvFieldDef& c = *t.AdvFieldDefs().Add();
             c.Name = "B";
             c.DataType = aftBlob;
             // The mode is not set here, which makes this the case of mode 0: once an algorithm is
             // chosen, a mode must be given too.
             c.BlobCompressionAlgorithm = 1;
             t.CreateTable();
         }},
        {"compressed BLOB with mode 10", 20257,
         [](TZEMTable& t) {
             TZEMAdvFieldDef& c = *t.AdvFieldDefs().Add();
             c.Name = "B";
             c.DataType = aftMemo;
             c.BlobCompressionAlgorithm = 2;
             c.BlobCompressionMode = 10;
             t.CreateTable();
         }},
        {"index without name", 20046, [](TZEMTable& t) { t.AddIndex("", "NAME", 0); }},
        {"index without fields", 20047, [](TZEMTable& t) { t.AddIndex("X", "", 0); }},
        {"index over a missing field", 20050, [](TZEMTable& t) { t.AddIndex("X", "NOPE", 0); }},
        {"index name taken", 20022, [](TZEMTable& t) { t.AddIndex("PK", "NAME", 0); }},
        {"dropping a missing index", 20021, [](TZEMTable& t) { t.DeleteIndex("NOPE"); }},
        {"dropping a missing table", 20132,
         [](TZEMTable& t) {
             t.SetTableName("Missing");
             t.DeleteTable();
         }},
    };
    const std::string before = Describe(*file.database.Handle(), "T");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each case, so the faulty definitions one case adds are not there for
        // the next.
        TZEMTable table;
        file.Attach(table, "T");
        EXPECT_EQ(RaisedEngineError([&] { c.action(table); }).NativeError(), c.code);
        EXPECT_EQ(table.DBFlags(), 0) << "no flag left behind";
    }
    TZEMTable probe;
    file.Attach(probe, "T");
    const std::string message = RaisedEngineError([&] {
                                    // Item 0 is the column just added. Its size is left unset, and
                                    // the message is expected to show the column as it was
                                    // declared, name, type and size.
                                    probe.AdvFieldDefs().Add()->Name = "S";
                                    probe.AdvFieldDefs().GetItem(0)->DataType = aftString;
                                    probe.CreateTable();
                                }).what();
    EXPECT_NE(message.find("S STRING(0)"), std::string::npos) << message;
    EXPECT_EQ(Describe(*file.database.Handle(), "T"), before) << "no failed operation changed T";
    TZEMTable blank;
    // A name of blanks counts as no name. The refusal is checked by its text, through
    // DatabaseErrorOf(), and not by an engine error code.
    file.Attach(blank, "  ");
    EXPECT_NE(
        testing::DatabaseErrorOf([&] { blank.CreateTable(); }).find("Missing TableName property"),
        std::string::npos);
}

// Each definition change inside a transaction is refused with its own code; after the
// rollback a fresh process reads T as it was. EmptyTable runs in the transaction and the
// rollback gives back every row, note and index entry and the next auto-increment value.
TEST(TableDefinitions, InsideATransaction) {
    // Made for several users, because the child process below connects to the file while this one
    // still has it open.
    TableFile file(true);
    CreateSample(file);
    const std::string before = Describe(*file.database.Handle(), "T");
    const struct {
        const char* name;
        std::int32_t code;
        std::function<void(TZEMTable&)> action;
    } cases[] = {
        {"CreateTable", 20182,
         [](TZEMTable& t) {
             t.FieldDefs().Add("X", ftInteger);
             t.CreateTable();
         }},
        {"DeleteTable", 20183, [](TZEMTable& t) { t.DeleteTable(); }},
        {"RenameTable", 20181, [](TZEMTable& t) { t.RenameTable("U"); }},
        {"RenameField", 20179, [](TZEMTable& t) { t.RenameField("NAME", "TITLE"); }},
        {"AddIndex", 20175, [](TZEMTable& t) { t.AddIndex("ByNote", "NAME;ID", 0); }},
        {"DeleteIndex", 20177, [](TZEMTable& t) { t.DeleteIndex("ByName"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TZEMTable table;
        file.Attach(table, "T");
        // Each case has its own transaction, rolled back before anything is checked, so no case
        // starts inside the one before it and the child reads the file with no transaction
        // pending.
        file.database.StartTransaction();
        const EZEMException e = RaisedEngineError([&] { c.action(table); });
        file.database.Rollback();
        EXPECT_EQ(e.NativeError(), c.code);
        // The case's name is also the word looked for in the message, so it has to be spelled as
        // the engine names the operation.
        EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        // A refused change must leave the component as it was before the call: closed and not set
        // to exclusive use.
        EXPECT_FALSE(table.GetActive());
        EXPECT_FALSE(table.Exclusive);
        // The comparison is made inside the child, which has the earlier description from the fork
        // and reports through its exit code: 0 for the same text, 1 for a different one.
        EXPECT_EQ(test::RunInChild([&] {
                      auto session = file.storage.Connect(true, "fresh");
                      return Describe(*session, "T") == before ? 0 : 1;
                  }),
                  0);
    }
}

// EmptyTable runs in the transaction: the rollback gives back every row, note and index
// entry and the next auto-increment value, in a file of one user and of several.
TEST(TableDefinitions, EmptyTableIsUndoneByRollback) {
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "several users" : "one user");
        TableFile file(multiUser);
        CreateSample(file);
        const std::string before = Describe(*file.database.Handle(), "T");
        // Makes sure there is something to lose: if the sample had no rows, the comparison after
        // the rollback would pass without proving anything.
        ASSERT_NE(before.find("rows 1/note 2/note 3/note"), std::string::npos) << before;
        TZEMTable table;
        file.Attach(table, "T");
        file.database.StartTransaction();
        table.EmptyTable();
        table.Open();
        // The emptied table is visible inside the transaction, so the rows found later come from
        // the rollback and not from an EmptyTable that did nothing.
        EXPECT_EQ(table.RecordCount(), 0);
        table.Close();
        file.database.Rollback();
        EXPECT_EQ(Describe(*file.database.Handle(), "T"), before);
        // Reading through ByName shows that the index entries are back as well: it gives one,
        // three, two, whereas physical order would give one, two, three.
        table.SetIndexName("ByName");
        table.Open();
        std::string names;
        for (table.First(); !table.Eof(); table.Next()) {
            names += table.FieldByName("NAME").GetAsString() + " ";
        }
        EXPECT_EQ(names, "one three two ");
        // The three sample rows took 1 to 3, so the next value is 4; a counter left at its start
        // by the emptying would give 1.
        table.Append();
        table.FieldByName("NAME").SetAsString("four");
        table.Post();
        EXPECT_EQ(table.FieldByName("ID").GetAsInteger(), 4) << "the next auto-increment value";
        table.Close();
    }
}

// The same table declared through FieldDefs and IndexDefs alone and through the extended
// definitions alone; afterwards both lists describe it.
TEST(TableDefinitions, FieldDefsAloneAndAdvFieldDefsAloneAgree) {
    TableFile file;
    TZEMTable framework;
    file.Attach(framework, "F");
    framework.FieldDefs().Add("ID", ftInteger, 0, true);
    framework.FieldDefs().Add("NAME", ftString, 20);
    framework.FieldDefs().Add("G", ftGuid);
    framework.FieldDefs().Add("NOTE", ftMemo);
    framework.FieldDefs().Add("AT", ftDateTime);
    TIndexDef& pk = framework.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    (void)pk;
    TIndexDef& byName = framework.IndexDefs().Add("ByName", "NAME;ID", 0);
    // Of the two key columns just NAME is descending; ID stays ascending, and Describe() marks the
    // difference with a D.
    byName.DescFields = "NAME";
    framework.CreateTable();

    TZEMTable extended;
    file.Attach(extended, "E");
    const struct {
        const char* name;
        std::uint8_t type;
        std::int32_t size;
        bool required;
    } columns[] = {{"ID", aftInteger, 0, true},
                   {"NAME", aftString, 20, false},
                   {"G", aftGuid, 0, false},
                   {"NOTE", aftMemo, 0, false},
                   {"AT", aftDateTime, 0, false}};
    for (const auto& c : columns) {
        TZEMAdvFieldDef& def = *extended.AdvFieldDefs().Add();
        def.Name = c.name;
        def.DataType = c.type;
        def.Size = c.size;
        def.Required = c.required;
    }
    TZEMAdvIndexDef& advPk = *extended.AdvIndexDefs.Add();
    advPk.Name = "PK";
    advPk.Fields = "ID";
    advPk.Options = ixPrimary | ixUnique;
    TZEMAdvIndexDef& advByName = *extended.AdvIndexDefs.Add();
    advByName.Name = "ByName";
    advByName.Fields = "NAME;ID";
    advByName.DescFields = "NAME";
    extended.CreateTable();

    // Describe() does not write the table's name, so the texts of F and E can be compared
    // directly.
    EXPECT_EQ(Describe(*file.database.Handle(), "F"), Describe(*file.database.Handle(), "E"));
    // Each component filled one pair of lists by hand, so the counts of the other pair show what
    // the create wrote back.
    for (TZEMTable* table : {&framework, &extended}) {
        EXPECT_EQ(table->FieldDefs().Count(), 5);
        EXPECT_EQ(table->AdvFieldDefs().GetCount(), 5);
        EXPECT_EQ(table->IndexDefs().Count(), 2);
        EXPECT_EQ(table->AdvIndexDefs.GetCount(), 2);
        // Column 2 is G, declared without a size both times; 38 is the normalised size, carried
        // back into the component's own definitions.
        EXPECT_EQ(table->FieldDefs()[2].Size, 38);
    }
}

// One column and one index are declared so that each asks for a constraint: Required for not null,
// MinValue for a check and the index for the primary key. On disk all three are kept, in a
// temporary table just the primary key.
TEST(TableDefinitions, TemporaryTablesKeepOnlyIndexConstraints) {
    TableFile file;
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "TEMP" : "disk");
        TZEMTable table;
        file.Attach(table, "K");
        table.SetTemporary(temporary);
        TZEMAdvFieldDef& id = *table.AdvFieldDefs().Add();
        id.Name = "ID";
        id.DataType = aftInteger;
        id.Required = true;
        id.MinValue.SetAsInteger(1);
        TZEMAdvIndexDef& pk = *table.AdvIndexDefs.Add();
        pk.Name = "PK";
        pk.Fields = "ID";
        pk.Options = ixPrimary | ixUnique;
        table.CreateTable();
        table.Open();
        std::string kinds;
        for (std::int32_t i = 0; i < table.Cursor()->ConstraintDefs->GetCount(); ++i) {
            const TZEMConstraintDef& def = *table.Cursor()->ConstraintDefs->GetConstraintDef(i);
            kinds += std::to_string(def.ConstraintType);
        }
        // The kinds are sorted because the order in which the engine lists constraints is not what
        // is tested.
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(kinds, temporary ? "0" : "034") << "primary; not null; check";
        table.Close();
        table.DeleteTable();
    }
}

// A component creating the same table twice, on disk and as TEMP (the second create builds
// the columns the first handed over again), and a create refused for a name met twice: the
// descriptions, errors and file bytes of columns checked where the component hands them over
// (TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed) and of columns copied first.
std::string CreatedTwice(bool temporary) {
    std::ostringstream out;
    TableFile file;
    TZEMTable table;
    file.Attach(table, "H");
    table.SetTemporary(temporary);
    table.FieldDefs().Add("ID", ftAutoInc);
    table.FieldDefs().Add("NAME", ftString, 20, true);
    table.FieldDefs().Add("NOTE", ftMemo);
    table.IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    FieldDefsToAdvFieldDefs(table.FieldDefs(), table.AdvFieldDefs());
    // Converting first and then setting the default gives the create extended definitions to hand
    // over, the ones the second pass of the loop below uses again.
    table.AdvFieldDefs().GetItem(2)->DefaultValue.SetAsString("note");
    // The second pass creates over the table of the first without declaring anything again. The
    // replaced table starts empty, so the open component shows the row just posted.
    for (const char* name : {"one", "two"}) {
        table.CreateTable();
        table.Open();
        table.Append();
        table.FieldByName("NAME").SetAsString(name);
        table.Post();
        for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
            out << table.Fields(i).FieldName << "=" << table.Fields(i).GetAsString() << " ";
        }
        table.Close();
        // Describe() is given the session of the disk database, so it is used for the disk table
        // alone.
        if (!temporary) out << Describe(*file.database.Handle(), "H") << "; ";
    }
    TZEMTable twice;
    file.Attach(twice, "D");
    twice.SetTemporary(temporary);
    twice.FieldDefs().Add("A", ftInteger);
    // The names differ in case only, which the engine counts as the same name; the differing type
    // and size do not make the columns distinct.
    twice.FieldDefs().Add("a", ftString, 5);
    const EZEMException e = RaisedEngineError([&] { twice.CreateTable(); });
    // Code and text both go into the result, so the two ways of checking columns must refuse the
    // create in the same words.
    out << e.NativeError() << " " << e.what();
    table.DeleteTable();
    // The database is closed before its file is read, so the bytes compared are those left once
    // the component has finished with it.
    file.database.Close();
    if (!temporary) out << test::DatabaseBytesWithoutWriteCounters(file.storage.file);
    return out.str();
}

TEST(TableDefinitions, ColumnsHandedToTheCreateMakeWhatTheirCopiesMake) {
    for (const bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "TEMP" : "disk");
        // The lambda bounds the switch: it is off for this run and has its former value again when
        // the comparison below makes the second one.
        const std::string copied = [&] {
            test::ScopedSwitch off(TZEMLocalCursor::HandedFieldDefsCheckedInPlaceAllowed, false);
            return CreatedTwice(temporary);
        }();
        EXPECT_EQ(CreatedTwice(temporary), copied);
    }
}

// One file is taken through the operations outside a transaction, where they are allowed: T is
// replaced, then a second sample is renamed, repaired, emptied and deleted by a single component.
TEST(TableDefinitions, ReplaceRenameAndRepair) {
    TableFile file;
    CreateSample(file);
    TZEMTable table;
    file.Attach(table, "T");
    table.FieldDefs().Add("ONLY", ftInteger);
    table.CreateTable();
    // The text has no index, constraint or row left, so the create replaced the old T as a whole
    // instead of adding to it.
    EXPECT_EQ(Describe(*file.database.Handle(), "T"), "ONLY:7(0) rows") << "replaced, empty";
    CreateSample(file, "S");
    TZEMTable renamed;
    file.Attach(renamed, "S");
    renamed.RenameTable("R");
    // The component takes on the new name itself; the calls that follow would otherwise look for
    // S, which is gone.
    EXPECT_EQ(renamed.GetTableName(), "R");
    EXPECT_TRUE(renamed.GetExists());
    renamed.RenameField("NAME", "TITLE");
    EXPECT_FALSE(renamed.GetActive());
    EXPECT_FALSE(renamed.Exclusive);
    renamed.Open();
    // The first row still holds its value under the new column name, so neither rename lost the
    // data.
    EXPECT_EQ(renamed.FieldByName("TITLE").GetAsString(), "one");
    renamed.Close();
    renamed.RepairTable();
    renamed.EmptyTable();
    renamed.Open();
    EXPECT_EQ(renamed.RecordCount(), 0);
    renamed.Close();
    renamed.DeleteTable();
    EXPECT_FALSE(renamed.GetExists());
    EXPECT_EQ(renamed.DBFlags(), 0);
}

// Another process has the table open: AddIndex waits its (shortened) tries for the
// exclusive lock and raises 20228, leaving the indexes as they were; once the other
// process has gone, the same call succeeds.
TEST(TableDefinitions, AddIndexRefusedWhileAnotherProcessHasTheTable) {
    TableFile file(true);
    CreateSample(file);
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        auto session = file.storage.Connect(true, "other");
        testing::OpenCursor rows(*session, "T");
        // Sent after the cursor is open, so once the parent has this byte the table is certainly
        // in use.
        channel.Send('o');
        // Holds the table open until the parent writes; which byte arrives does not matter.
        // Returning then destroys the cursor first and the session after it.
        channel.Receive();
        return 0;
    });
    // Without this wait AddIndex could run before the child has opened the table, and would then
    // succeed.
    ASSERT_EQ(other.Receive(), 'o');
    TZEMTable table;
    file.Attach(table, "T");
    const EZEMException e = RaisedEngineError([&] { table.AddIndex("ByBoth", "NAME;ID", 0); });
    EXPECT_EQ(e.NativeError(), 20228);
    EXPECT_NE(std::string(e.what()).find("Cannot access table 'T' in exclusive mode"),
              std::string::npos);
    EXPECT_EQ(table.DBFlags(), 0);
    other.Send('q');
    // Wait() comes before the second attempt because sending the byte is not enough: the table is
    // free only when the child has closed it.
    EXPECT_EQ(other.Wait(), 0);
    table.AddIndex("ByBoth", "NAME;ID", 0);
    // The component's list is read again from the table, so finding the index there shows that the
    // engine has it.
    table.IndexDefs().Update();
    EXPECT_NE(table.IndexDefs().FindDef("ByBoth"), nullptr);
}

}  // namespace
}  // namespace orlo::engine

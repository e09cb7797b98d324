// The dataset's BLOB stream: byte-exact round trips per compression algorithm at the sizes
// around the block size and at 10 MB, read back by a forked process from the closed file;
// the modified and field-changed rules; a read-only dataset refusing a writing stream; a
// stream asked of one dataset for another dataset's field works on the field's dataset, with
// the dataset known to the stream as without.
#include "engine/components/blob_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/components/data_set.h"
#include "engine/components/database.h"
#include "engine/components/framework/application_exception.h"
#include "engine/components/framework/field.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/values/variant.h"
#include "tests/engine/components/table_data_set.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/engine_error.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/temp_folder.h"

namespace orlo::engine {
namespace {

using testing::TableDataSet;

constexpr const char* kColumns[] = {"None", "Zlib", "Bzip", "Ppm"};

// Creates Blobs (Number LARGEINT primary, one BLOB column per compression algorithm).
void CreateBlobTable(TZEMLocalSession& session, const std::string& name) {
    TZEMFieldDefs fields;
    testing::AddColumns(fields, {{"Number", aftLargeInt}});
    for (std::uint8_t algorithm = 0; algorithm < 4; ++algorithm) {
        TZEMFieldDef* field = fields.AddFieldDef();
        field->Name = kColumns[algorithm];
        field->SetDataType(aftBlob, 0);
        field->BlobCompressionAlgorithm = algorithm;
        field->BlobCompressionMode = algorithm == 0 ? 0 : 6;
    }
    fields.ComputeLayout();
    TZEMLocalCursor cursor;
    testing::PointAt(cursor, session, name);
    cursor.CreateTable(fields, TZEMIndexDefs(), TZEMConstraintDefs());
}

// Bytes that compress somewhat: runs and a small alphabet, fixed by the seed.
std::string Bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size;) {
        const char value = static_cast<char>(random() % 16 * 16 + random() % 3);
        for (std::size_t run = 1 + random() % 8; run > 0 && i < size; --run) bytes[i++] = value;
    }
    return bytes;
}

std::string ReadAll(TZEMDataSet& dataSet, TField& field) {
    std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmRead);
    std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
    ReadBufferChecked(bytes.data(), static_cast<std::int32_t>(bytes.size()), *stream, 1);
    return bytes;
}

TEST(BlobStream, RoundTripsEveryAlgorithmThroughAFreshProcess) {
    const std::size_t sizes[] = {0, 1, 102399, 102400, 102401, 10 * 1024 * 1024};
    test::TempFolder folder;
    const std::string file = folder.File("blobs.zdb");
    {
        TZEMDatabase database;
        database.SetDatabaseName("blobs");
        database.SetDatabaseFileName(file);
        database.CreateDatabase();
        database.Open();
        CreateBlobTable(*database.Handle(), "Blobs");
        TableDataSet dataSet;
        dataSet.SetDatabaseName("blobs");
        dataSet.TableName = "Blobs";
        dataSet.Open();
        for (std::size_t row = 0; row < std::size(sizes); ++row) {
            dataSet.Append();
            dataSet.FieldByName("Number").SetAsLargeInt(static_cast<std::int64_t>(row));
            for (std::uint32_t column = 0; column < 4; ++column) {
                const std::string bytes =
                    Bytes(sizes[row], static_cast<std::uint32_t>(row * 4 + column));
                std::unique_ptr<TStream> stream =
                    dataSet.CreateBlobStream(&dataSet.FieldByName(kColumns[column]), bmWrite);
                // Written in pieces that do not fall on the block size.
                for (std::size_t at = 0; at < bytes.size(); at += 65537) {
                    const std::size_t piece = std::min<std::size_t>(65537, bytes.size() - at);
                    WriteBufferChecked(bytes.data() + at, static_cast<std::int32_t>(piece), *stream,
                                       1);
                }
            }
            dataSet.Post();
        }
        dataSet.Close();
        database.Close();
    }
    const int failures = test::RunInChild([&] {
        TZEMDatabase database;
        database.SetDatabaseName("blobs2");
        database.SetDatabaseFileName(file);
        database.Open();
        TableDataSet dataSet;
        dataSet.SetDatabaseName("blobs2");
        dataSet.TableName = "Blobs";
        dataSet.Open();
        int bad = 0;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
            const auto row =
                static_cast<std::size_t>(dataSet.FieldByName("Number").GetAsLargeInt());
            for (std::uint32_t column = 0; column < 4; ++column) {
                const std::string expected =
                    Bytes(sizes[row], static_cast<std::uint32_t>(row * 4 + column));
                if (ReadAll(dataSet, dataSet.FieldByName(kColumns[column])) != expected) {
                    std::fprintf(stderr, "row %zu column %s differs\n", row, kColumns[column]);
                    ++bad;
                }
            }
        }
        return bad +
               (dataSet.RecordCount() == static_cast<std::int64_t>(std::size(sizes)) ? 0 : 100);
    });
    EXPECT_EQ(failures, 0);
}

// Counts the field-changed events and can make them fail.
class EventDataSet : public TableDataSet {
  public:
    void DataEvent(TDataEvent event, std::intptr_t info) override {
        if (event == deFieldChange) {
            ++changes;
            if (failChange) throw std::runtime_error("change refused");
        }
        TableDataSet::DataEvent(event, info);
    }
    int changes = 0;
    bool failChange = false;
};

TEST(BlobStream, ModifiedAndEventRules) {
    TZEMDatabase* memory = DefaultSession()->OpenDatabase("MEMORY");
    CreateBlobTable(*memory->Handle(), "BlobRules");
    {
        EventDataSet dataSet;
        dataSet.SetDatabaseName("MEMORY");
        dataSet.TableName = "BlobRules";
        dataSet.Open();
        TField& blob = dataSet.FieldByName("Zlib");
        dataSet.Append();
        blob.SetAsString("hello");
        dataSet.Post();
        dataSet.changes = 0;

        // Read and write, freed unwritten: no change, no event.
        dataSet.Edit();
        {
            TZEMBLOBStream stream(&blob, bmReadWrite);
            EXPECT_EQ(stream.GetSize(), 5);
            EXPECT_FALSE(stream.Modified());
        }
        EXPECT_EQ(dataSet.changes, 0);
        EXPECT_FALSE(dataSet.Modified());
        dataSet.Cancel();
        EXPECT_EQ(blob.GetAsString(), "hello");

        // Write mode empties the BLOB at once: a change even with nothing written.
        dataSet.Edit();
        { TZEMBLOBStream stream(&blob, bmWrite); }
        EXPECT_EQ(dataSet.changes, 1);
        EXPECT_TRUE(dataSet.Modified());
        dataSet.Post();
        EXPECT_EQ(blob.GetAsString(), "");

        // A failing event goes to the application's handler, not to the one freeing.
        int reported = 0;
        const TApplicationExceptionHook previous =
            SetApplicationExceptionHook([&](std::exception_ptr) { ++reported; });
        dataSet.Edit();
        dataSet.failChange = true;
        EXPECT_NO_THROW({
            TZEMBLOBStream stream(&blob, bmWrite);
            WriteBufferChecked("new", 3, stream, 1);
        });
        dataSet.failChange = false;
        EXPECT_EQ(reported, 1);
        SetApplicationExceptionHook(previous);
        dataSet.Post();
        EXPECT_EQ(blob.GetAsString(), "new");

        // A writing stream outside edit and insert, and on a read-only dataset.
        EXPECT_EQ(
            test::RaisedEngineError([&] { TZEMBLOBStream stream(&blob, bmWrite); }).NativeError(),
            10111);
        dataSet.ReadOnly = true;
        EXPECT_EQ(
            test::RaisedEngineError([&] { TZEMBLOBStream stream(&blob, bmWrite); }).NativeError(),
            10106);
        EXPECT_EQ(test::RaisedEngineError([&] {
                      dataSet.CreateBlobStream(&blob, bmReadWrite);
                  }).NativeError(),
                  10107);
        EXPECT_EQ(blob.GetAsString(), "new");
        EXPECT_EQ(dataSet.State(), dsBrowse);
        EXPECT_EQ(ReadAll(dataSet, blob), "new");
        dataSet.Close();
    }
    TZEMLocalCursor drop;
    testing::PointAt(drop, *memory->Handle(), "BlobRules");
    drop.DeleteTable();
    DefaultSession()->CloseDatabase(memory);
}

// What a stream asked of one dataset for a field of it or of another over the same table
// gives: the error code or what it read, the field-changed events of each dataset, and the
// value stored after both post.
std::string StreamCase(bool ownField, bool ownerEdits, bool askedEdits, bool write) {
    test::TempFolder folder;
    TZEMDatabase database;
    database.SetDatabaseName("owners");
    database.SetDatabaseFileName(folder.File("owners.zdb"));
    database.CreateDatabase();
    database.Open();
    CreateBlobTable(*database.Handle(), "Blobs");
    EventDataSet asked, other;
    for (EventDataSet* dataSet : {&asked, &other}) {
        dataSet->SetDatabaseName("owners");
        dataSet->TableName = "Blobs";
        dataSet->Open();
    }
    asked.Append();
    asked.FieldByName("Number").SetAsLargeInt(1);
    asked.FieldByName("Zlib").SetAsString("stored");
    asked.Post();
    other.Refresh();
    EventDataSet& owner = ownField ? asked : other;
    if (ownerEdits) owner.Edit();
    if (askedEdits && asked.State() != dsEdit) asked.Edit();
    asked.changes = other.changes = 0;
    std::string outcome;
    try {
        std::unique_ptr<TStream> stream =
            asked.CreateBlobStream(&owner.FieldByName("Zlib"), write ? bmWrite : bmRead);
        outcome = "ok";
        if (write) {
            WriteBufferChecked("new", 3, *stream, 1);
        } else {
            std::string read(static_cast<std::size_t>(stream->GetSize()), '\0');
            ReadBufferChecked(read.data(), static_cast<std::int32_t>(read.size()), *stream, 1);
            outcome += " " + read;
        }
    } catch (const EZEMException& e) {
        outcome = "error " + std::to_string(e.NativeError());
    }
    for (EventDataSet* dataSet : {&asked, &other}) {
        if (dataSet->State() == dsEdit) dataSet->Post();
        outcome += " | " + std::to_string(dataSet->changes);
    }
    asked.Refresh();
    outcome += " | " + asked.FieldByName("Zlib").GetAsString();
    asked.Close();
    other.Close();
    database.Close();
    return outcome;
}

TEST(BlobStream, AStreamWorksOnItsFieldsDataSetWithTheDataSetKnownAsWithout) {
    struct Case {
        const char* shows;
        bool ownField, ownerEdits, askedEdits, write;
        const char* outcome;
    };
    const Case cases[] = {
        {"own field written", true, true, true, true, "ok | 1 | 0 | new"},
        {"own field read", true, false, false, false, "ok stored | 0 | 0 | stored"},
        {"other's field written through the other", false, true, false, true, "ok | 0 | 1 | new"},
        {"other's field read through the other", false, false, false, false,
         "ok stored | 0 | 0 | stored"},
        {"other's field written while the other browses and this one edits", false, false, true,
         true, "error 10111 | 0 | 0 | stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(StreamCase(c.ownField, c.ownerEdits, c.askedEdits, c.write), c.outcome);
        test::ScopedSwitch off(TZEMBLOBStream::KnownDataSetAllowed, false);
        EXPECT_EQ(StreamCase(c.ownField, c.ownerEdits, c.askedEdits, c.write), c.outcome)
            << "switched off";
    }
}

// While another process holds the post lock of a shared table, the cursor cannot take the
// BLOB read lock and gives no engine stream: a writer raises instead of dropping its value
// (the statement used to succeed with nothing written), a reader of a stored value raises
// instead of reading it as empty, and the record keeps its value.
TEST(BlobStream, WithoutAnEngineStreamWritersAndReadersRaise) {
    testing::CursorDatabase file;
    {
        auto session = file.Connect(true, "setup");
        CreateBlobTable(*session, "Blobs");
    }
    TZEMSession session;
    session.SetSessionName("this");
    TZEMDatabase database;
    database.SetDatabaseName("shared");
    database.SetDatabaseFileName(file.file);
    database.MultiUser = true;
    database.SetSessionName("this");
    database.Open();
    EventDataSet dataSet;
    dataSet.SetSessionName("this");
    dataSet.SetDatabaseName("shared");
    dataSet.TableName = "Blobs";
    dataSet.Open();
    TField& blob = dataSet.FieldByName("Zlib");
    dataSet.Append();
    blob.SetAsString("kept");
    dataSet.Post();
    // This edit holds the edit lock (2); the other process then takes the post lock (4),
    // which the edit allows and the BLOB read lock (1) does not.
    dataSet.Edit();
    test::HoldingChild other(testing::TableLock(file, "Blobs", 4));
    ASSERT_TRUE(other.Holding());
    EXPECT_EQ(test::RaisedEngineError([&] { blob.GetAsString(); }).NativeError(), 10112);
    TZEMVariant value;
    EXPECT_EQ(
        test::RaisedEngineError([&] { dataSet.GetFieldValue(value, 2, false); }).NativeError(),
        10112);
    EXPECT_EQ(test::RaisedEngineError([&] { blob.SetAsString("lost"); }).NativeError(), 10113);
    value.SetAsString("lost too");
    EXPECT_EQ(
        test::RaisedEngineError([&] { dataSet.SetFieldValue(value, 2, false); }).NativeError(),
        10113);
    EXPECT_EQ(test::RaisedEngineError([&] { blob.Clear(); }).NativeError(), 10113);
    dataSet.Cancel();
    EXPECT_EQ(other.Release(), 0);
    dataSet.Close();
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName("Zlib").GetAsString(), "kept");
    dataSet.Close();
}

}  // namespace
}  // namespace orlo::engine

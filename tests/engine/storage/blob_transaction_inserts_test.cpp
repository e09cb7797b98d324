// Rows with a 1 KB zlib BLOB inserted through a cursor in explicit transactions, as the
// dataset layer posts them: several values share each BLOB page and every few rows take a
// new page from the free-space maps. The same script with each switch of that path off
// (the free-space scan, the level-0 zlib stream, the BLOB page index and the BLOB pages)
// leaves the same outcomes (result codes, messages, raised codes), the same file bytes,
// and rows and BLOB bytes that a fresh process reads as the model says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/index/btree_page_index.h"
#include "engine/storage/records/disk_blob_manager.h"
#include "engine/storage/records/small_blob_page.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/named_switch.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::CursorDatabase;
using testing::OpenCursor;

constexpr std::int32_t kBlobField = 2;

// The 1 KB value of row n: compressible text, as the bench's documents are.
std::string Document(std::int64_t n) {
    std::string text;
    while (text.size() < 1024) text += "document " + std::to_string(n) + " of the script; ";
    text.resize(1024);
    return text;
}

// T(Number LARGEINT primary, Text STRING(20), Data BLOB zlib).
void CreateTable(TZEMLocalSession& session) {
    TZEMFieldDefs fields;
    testing::AddColumns(fields,
                        {{"Number", aftLargeInt}, {"Text", aftString, 20}, {"Data", aftBlob}});
    fields.GetFieldDef(kBlobField)->BlobCompressionAlgorithm = 1;
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;
    testing::AddPrimaryKey(indexes, constraints);
    TZEMLocalCursor creator;
    testing::PointAt(creator, session, "T");
    creator.CreateTable(fields, indexes, constraints);
}

std::string ReadDocument(OpenCursor& open) {
    TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(false, false, kBlobField, bomRead, true);
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    if (!value.empty()) stream->Read(value.data(), static_cast<std::int32_t>(value.size()));
    open.cursor.CloseBlob(kBlobField);
    return value;
}

// Every row by number, with its text and BLOB.
std::map<std::int64_t, std::string> ReadRows(OpenCursor& open) {
    std::map<std::int64_t, std::string> rows;
    open.cursor.First();
    while (open.Next()) rows[open.Number()] = open.Text() + "|" + ReadDocument(open);
    return rows;
}

struct ScriptRun {
    std::vector<std::string> outcomes;
    std::map<std::int64_t, std::string> model;  // the committed rows
    std::string bytes;
};

// Three transactions of inserts: one committed with a key twice and a text too long for its
// column on its way, one rolled back (its pages freed again), one committed after it.
ScriptRun RunScript() {
    CursorDatabase database;
    ScriptRun run;
    {
        auto session = database.Connect();
        CreateTable(*session);
        OpenCursor open(*session, "T");
        std::map<std::int64_t, std::string> pending;
        const auto insert = [&](std::int64_t number, const std::string& text) {
            std::string outcome = std::to_string(number) + ": ";
            try {
                open.cursor.Insert(true);
                open.cursor.InitRecord(open.cursor.CurrentRecord, true);
                open.Set(number, text);
                const std::string document = Document(number);
                TZEMLocalBLOBStream* stream =
                    open.cursor.OpenBlob(true, false, kBlobField, bomWrite, false);
                stream->Write(document.data(), static_cast<std::int32_t>(document.size()));
                stream->Modified = true;
                open.cursor.CloseBlob(kBlobField);
                open.cursor.Post(true);
                outcome +=
                    std::to_string(open.cursor.LastResult) + " " + open.cursor.LastErrorMessage;
                // A text longer than its column is stored cut to the column's size.
                if (open.cursor.LastResult == 0)
                    pending[number] = text.substr(0, 20) + "|" + document;
            } catch (const EZEMException& e) {
                outcome += "raised " + std::to_string(e.NativeError());
                open.cursor.Cancel(true);
            }
            run.outcomes.push_back(outcome);
        };
        const auto transaction = [&](std::int64_t first, std::int64_t count, bool commit) {
            session->StartTransaction();
            for (std::int64_t n = first; n < first + count; ++n) {
                insert(n, "row " + std::to_string(n));
                if (n == first + 50) insert(first, "the key again");
                if (n == first + 90) insert(n + 100000, "a text longer than twenty");
            }
            if (commit) {
                session->Commit(false);
                run.model.insert(pending.begin(), pending.end());
            } else {
                session->Rollback();
            }
            pending.clear();
            run.outcomes.push_back("rows " + std::to_string(open.cursor.GetRecordCount()));
        };
        transaction(0, 400, true);
        transaction(1000, 300, false);
        transaction(2000, 300, true);
    }
    run.bytes = test::DatabaseBytesWithoutWriteCounters(database.file);
    // A fresh process reads what the model holds.
    const int code = test::RunInChild([&] {
        auto session = database.Connect();
        OpenCursor open(*session, "T");
        return ReadRows(open) == run.model ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "a fresh process reads other rows or BLOB bytes";
    return run;
}

TEST(BlobTransactionInserts, EachSwitchOffLeavesTheOutcomesAndFileOfAllOn) {
    const test::NamedSwitch ways[] = {
        {"free pages scanned for from the first PFS byte",
         TZEMDatabaseFreeSpaceManager::FullBytesNotedAllowed},
        {"level-0 zlib checksum summed by zlib", ZlibStored::OwnChecksumAllowed},
        {"BLOB bytes counted at an entry searched again",
         TZEMDiskBlobManager::FoundEntryCountedAllowed},
        {"BLOB page index leaf opened again", TZEMBTreePageIndex::HeldLeavesAllowed},
        {"BLOB page amounts written at once", TZEMBTreePageIndex::OwedAmountsAllowed},
        {"BLOB ids tried one by one", TZEMSmallBlobPage::FreeIDByWordsAllowed},
        {"BLOB page walked per answer", TZEMSmallBlobPage::OneWalkAllowed},
    };
    const ScriptRun fast = RunScript();
    // The script shows something only if a post failed and rows were committed.
    EXPECT_NE(std::count_if(fast.outcomes.begin(), fast.outcomes.end(),
                            [](const std::string& o) {
                                return o.find(": 0 ") == std::string::npos &&
                                       o.rfind("rows", 0) != 0;
                            }),
              0);
    EXPECT_GE(fast.model.size(), 698u);
    for (const test::NamedSwitch& way : ways) {
        SCOPED_TRACE(way.name);
        const test::ScopedSwitch off(way.allowed, false);
        const ScriptRun old = RunScript();
        EXPECT_EQ(old.outcomes, fast.outcomes);
        EXPECT_EQ(old.model, fast.model);
        EXPECT_TRUE(old.bytes == fast.bytes) << "the files differ";
    }
}

}  // namespace
}  // namespace orlo::engine

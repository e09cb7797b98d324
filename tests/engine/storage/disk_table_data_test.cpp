// The table object of a database file loading its definitions on a file open exclusively,
// where the committed metadata is kept between loads: a session that changed the metadata
// in its transaction reads its own change, and a rollback or a commit is seen by the next
// load; the loaded object stays between cursors while what it was loaded from stands.
#include "engine/storage/tables/disk_table_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine {
namespace {

using testing::CursorDatabase;
using testing::OpenCursor;

// A session of the file opened exclusively.
std::unique_ptr<TZEMLocalSession> ExclusiveSession(const CursorDatabase& database) {
    auto session = std::make_unique<TZEMLocalSession>();
    session->DatabaseName = "database";
    session->DatabaseFileName = database.file;
    session->Exclusive = true;
    session->SetConnected(true);
    return session;
}

// Whether a cursor opened now in the session sees the index.
bool SeesIndex(TZEMLocalSession& session, const std::string& index) {
    OpenCursor open(session, "T");
    return open.cursor.GetIndexDefs().IndexOfName(index) >= 0;
}

TEST(DiskTableData, DefinitionsLoadedOnAnExclusiveFileFollowTheTransaction) {
    CursorDatabase database;
    auto session = ExclusiveSession(database);
    CursorDatabase::CreateTable(*session, "T");
    auto* pages = dynamic_cast<TZEMDiskPageManager*>(session->DatabaseData->PageManager.get());
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(pages->InSoleUse());
    const struct {
        const char* what;
        bool commit;
    } cases[] = {{"rolled back", false}, {"committed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SeesIndex(*session, "BYNUMBER"));
        session->StartTransaction();
        {
            OpenCursor open(*session, "T");
            TZEMIndexDef byNumber;
            byNumber.Name = "ByNumber";
            byNumber.SetFromLists({"Number"}, {""}, {""});
            open.cursor.AddIndex(byNumber);
        }
        EXPECT_TRUE(SeesIndex(*session, "BYNUMBER")) << "its own change";
        if (c.commit) {
            session->Commit(false);
        } else {
            session->Rollback();
        }
        EXPECT_EQ(SeesIndex(*session, "BYNUMBER"), c.commit);
        if (c.commit) {
            OpenCursor open(*session, "T");
            open.cursor.DeleteIndex("BYNUMBER");
        }
    }
    EXPECT_FALSE(SeesIndex(*session, "BYNUMBER"));
}

// The table object stays loaded after its last cursor on a file open exclusively, and goes
// with a rollback, with the file's close and when nothing is kept; a cursor opened later
// reads the table as it stands.
TEST(DiskTableData, ALoadKeptBetweenCursorsFollowsTheTableAndGoesWithTheFile) {
    CursorDatabase database;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "nothing kept");
        TZEMDiskPageManager::KeepsInternalFiles = keep;
        auto session = ExclusiveSession(database);
        CursorDatabase::CreateTable(*session, "T");
        auto tables = [&] { return session->DatabaseData->Tables.size(); };
        auto rows = [&] { return OpenCursor(*session, "T").Scan(); };
        { OpenCursor(*session, "T").Insert(1, "one"); }
        EXPECT_EQ(tables(), keep ? 1U : 0U);
        session->StartTransaction();
        { OpenCursor(*session, "T").Insert(2, "two"); }
        EXPECT_EQ(rows().size(), 2U);
        session->Rollback();
        EXPECT_EQ(rows(), (std::vector<std::pair<std::int64_t, std::string>>{{1, "one"}}));
        session->StartTransaction();
        { OpenCursor(*session, "T").Insert(3, "three"); }
        session->Commit(false);
        EXPECT_EQ(rows().size(), 2U);
        session->SetConnected(false);
        session = ExclusiveSession(database);
        EXPECT_EQ(rows().size(), 2U) << "read again from the file";
        {
            OpenCursor open(*session, "T");
            open.cursor.DeleteTable();
        }
        EXPECT_EQ(tables(), 0U);
        session->SetConnected(false);
    }
    TZEMDiskPageManager::KeepsInternalFiles = true;
}

}  // namespace
}  // namespace orlo::engine

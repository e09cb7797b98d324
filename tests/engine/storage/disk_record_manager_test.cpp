/*
 * Exercises a disk record manager against a test database: slot reuse, navigation, identifier
 * checks, the stored header and behaviour under failing file operations. Table bundles one table's
 * field definitions with its record manager, and its helpers build, insert, read and walk records
 * for the tests. The fixture opens the page manager, creates the table's page index and commits it
 * before a test body runs. Tests then change records in one session and compare identifiers,
 * contents and counts with what they expect. Tables on the same page manager share its file and
 * its commits.
 */
#include "engine/storage/records/disk_record_manager.h"

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/small_record_page.h"
#include "tests/engine/storage/field_test_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/fault_injector.h"

namespace orlo::engine {
namespace {

using testing::AddColumns;
using testing::NewRecord;
using testing::TestDatabase;

// Record changes in these tests run in this session, and the fixture's destructor rolls back what
// a test left uncommitted. The page indexes are committed apart from it, under -2.
constexpr std::int32_t kSession = 0;

// One table on a database file: columns ID INTEGER and NAME STRING(90), 96 bytes a record
// on disk, 42 records per 4096-byte page.
struct Table {
    // The page manager is borrowed, not owned, so it has to stay open for as long as the table is
    // used. Two tables on one page manager need different table ids.
    explicit Table(TZEMDiskPageManager* pm, std::int32_t tableId = 7, std::int32_t nameSize = 90)
        : fields(nullptr), records(pm, tableId, &fields) {
        TZEMFieldDefs defs;
        AddColumns(defs, {{"ID", aftInteger}, {"NAME", aftString, nameSize}});
        fields.SetFieldDefs(defs);
        // Both sizes are computed from the definitions, so SetFieldDefs has to come first.
        records.SetRecordLayout(fields.FieldDefs.GetMemoryRecordSize(),
                                fields.FieldDefs.GetDiskRecordSize());
    }
    // The bytes depend only on the id, so a test can call this again later and compare a whole
    // buffer it read with the record it expects.
    std::vector<std::uint8_t> Record(std::int32_t id) const {
        std::vector<std::uint8_t> rec = NewRecord(fields.FieldDefs);
        rec[0] = 0;  // neither column NULL
        std::memcpy(rec.data() + fields.FieldDefs.GetFieldDef(0)->MemoryOffset, &id, 4);
        std::string name = "name " + std::to_string(id);
        // The terminating zero is copied as well: id 100 gives "name 100", nine bytes.
        std::memcpy(rec.data() + fields.FieldDefs.GetFieldDef(1)->MemoryOffset, name.c_str(),
                    name.size() + 1);
        return rec;
    }
    TZEMRecordID Insert(std::int32_t id) {
        TZEMRecordID rid{};
        EXPECT_TRUE(records.InsertRecord(kSession, Record(id).data(), rid));
        return rid;
    }
    // Makes one GetRecord call from the given position. With a null out no buffer is passed, so
    // only the result and the position count. The identifier is copied back after the call because
    // navigation can move it.
    std::uint8_t Read(const TZEMRecordID& rid, std::uint8_t mode, std::vector<std::uint8_t>* out,
                      TZEMRecordID* reached = nullptr) {
        TZEMNavigationInfo request;
        request.GetMode = mode;
        request.RecordID = rid;
        if (out != nullptr) {
            // Sized and zeroed before each read, so nothing from an earlier read can make a
            // comparison succeed.
            out->assign(static_cast<std::size_t>(fields.FieldDefs.GetMemoryRecordSize()), 0);
            request.RecordBuffer = out->data();
        }
        records.GetRecord(kSession, request);
        if (reached != nullptr) *reached = request.RecordID;
        return request.Result;
    }
    // Every record id in navigation order, forward or backward.
    std::vector<TZEMRecordID> Walk(bool forward) {
        std::vector<TZEMRecordID> ids;
        // One request serves the whole walk: each call continues from the RecordID the previous
        // one left in it. Any result other than grOK ends the loop.
        TZEMNavigationInfo request;
        request.GetMode = forward ? grmNext : grmPrior;
        request.BeforeFirst = forward;
        request.AfterLast = !forward;
        for (;;) {
            records.GetRecord(kSession, request);
            if (request.Result != grOK) break;
            ids.push_back(request.RecordID);
        }
        // A backward walk collects the last record first; reversing it lets both directions be
        // compared with the same ascending list.
        if (!forward) std::reverse(ids.begin(), ids.end());
        return ids;
    }

    // Must stay declared before records, which receives its address: members are built in
    // declaration order and destroyed in reverse.
    TZEMBaseFieldManager fields;
    TZEMDiskRecordManager records;
};

class DiskRecordManagerTest : public ::testing::Test {
  protected:
    // The index is committed here, so rolling back kSession later cannot take it away. The members
    // are declared in the order db, pm, table because each is built from the one before.
    DiskRecordManagerTest() : pm(db.Open()), table(pm.get()) {
        table.records.CreatePageIndex();
        pm->Commit(-2);
    }
    // Runs before the members are destroyed, so pm is still open. A test that replaces pm has to
    // leave an open one behind.
    ~DiskRecordManagerTest() override { pm->Rollback(kSession); }

    TestDatabase db;
    std::unique_ptr<TZEMDiskPageManager> pm;
    Table table;
};

TEST_F(DiskRecordManagerTest, RecordSizesThatFitNoPageAreRefused) {
    // A disk record of DataSize - 2 bytes still fits once on a page; one byte more is refused.
    std::int32_t dataSize = pm->DataSize;
    EXPECT_ENGINE_ERROR(20174, table.records.SetRecordLayout(dataSize, dataSize - 1));
    table.records.SetRecordLayout(dataSize, dataSize - 2);
    EXPECT_EQ(table.records.RecordsPerPage, 1);
    table.records.SetRecordLayout(108, 100);
    EXPECT_EQ(table.records.RecordsPerPage, 40);
}

TEST_F(DiskRecordManagerTest, EmptyTableAndEdgesOfNavigation) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(table.Read({}, grmNext, &out), grEOF);
    TZEMRecordID first = table.Insert(1), last = table.Insert(2);
    TZEMRecordID reached{};
    EXPECT_EQ(table.Read(last, grmNext, &out, &reached), grEOF);
    EXPECT_EQ(reached, last) << "the position is kept at the end";
    EXPECT_EQ(table.Read(first, grmPrior, &out, &reached), grBOF);
    EXPECT_EQ(reached, first);
    EXPECT_EQ(table.Read(first, grmCurrent, &out), grOK);
    EXPECT_EQ(out, table.Record(1));
    // Record numbers start at 1 and two records exist, so number 3 is the first past the end.
    EXPECT_ENGINE_ERROR(20113, table.records.RecNoToRecordID(kSession, reached, 3));
    // The page decides before the slot: (5, 3) sorts before (6, 0) although its slot is higher.
    EXPECT_LT(table.records.CompareRecordIDs(MakeDiskRecordID(5, 3), MakeDiskRecordID(6, 0)), 0);
    EXPECT_GT(table.records.CompareRecordIDs(MakeDiskRecordID(5, 3), MakeDiskRecordID(5, 2)), 0);
    EXPECT_EQ(table.records.CompareRecordIDs(MakeDiskRecordID(5, 3), MakeDiskRecordID(5, 3)), 0);
}

// With 42 slots a page, inserts 0 to 41 take slots 0 to 41. Deleting slots 0 and 9 leaves two
// gaps, which the next two inserts fill in that order without a commit in between. The third finds
// the page full and starts another, giving 43 records.
TEST_F(DiskRecordManagerTest, FreedSlotsAreReusedLowestFirst) {
    std::vector<TZEMRecordID> ids;
    const std::int32_t perPage = table.records.RecordsPerPage;
    for (int i = 0; i < perPage; ++i) ids.push_back(table.Insert(i));
    std::int32_t page = DiskRecordPageNo(ids[0]);
    EXPECT_EQ(DiskRecordPageNo(ids.back()), page) << "the records fill one page";
    ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[0]));
    ASSERT_TRUE(table.records.DeleteRecord(kSession, ids[9]));
    EXPECT_EQ(table.Insert(100), MakeDiskRecordID(page, 0));
    EXPECT_EQ(table.Insert(101), MakeDiskRecordID(page, 9));
    TZEMRecordID next = table.Insert(102);
    EXPECT_NE(DiskRecordPageNo(next), page) << "a full page is not offered";
    EXPECT_EQ(DiskRecordSlot(next), 0);
    EXPECT_EQ(table.records.CheckRecordCount(kSession), perPage + 1);
}

TEST_F(DiskRecordManagerTest, AnEmptiedPageIsFreedAtCommit) {
    TZEMRecordID only = table.Insert(1);
    // Committing first makes the page part of the stored state, so the later delete empties a page
    // that an earlier transaction wrote.
    pm->Commit(kSession);
    std::int32_t page = DiskRecordPageNo(only);
    ASSERT_TRUE(table.records.DeleteRecord(kSession, only));
    EXPECT_TRUE(pm->FreeSpaceManager()->IsPageUsed(page)) << "freed only at commit";
    TZEMRecordID again = table.Insert(2);
    EXPECT_NE(DiskRecordPageNo(again), page) << "the removed page is not written again";
    ASSERT_TRUE(table.records.DeleteRecord(kSession, again));
    pm->Commit(kSession);
    EXPECT_FALSE(pm->FreeSpaceManager()->IsPageUsed(page));
    EXPECT_EQ(table.records.RecordCount, 0);
    EXPECT_EQ(table.Read({}, grmNext, nullptr), grEOF);
}

// Identifiers of another table's records, past the slots of a page or past the file
// answer "no record" and change nothing.
TEST_F(DiskRecordManagerTest, StaleAndForgedIdentifiersNeverReachOtherData) {
    Table other(pm.get(), 8);
    other.records.CreatePageIndex();
    pm->Commit(-2);
    TZEMRecordID mine = table.Insert(1);
    TZEMRecordID theirs = other.Insert(2);
    ASSERT_NE(DiskRecordPageNo(mine), DiskRecordPageNo(theirs));
    // Valid slots run from 0 to 41, so 42 is the first one refused and 0xFFFF is the largest a
    // 16-bit slot can hold.
    const TZEMRecordID forged[] = {
        theirs,  // another table's page
        MakeDiskRecordID(
            DiskRecordPageNo(mine),
            static_cast<std::uint16_t>(table.records.RecordsPerPage)),  // past the slots
        MakeDiskRecordID(DiskRecordPageNo(mine), 0xFFFF),
        MakeDiskRecordID(0, 0),  // the file header
        MakeDiskRecordID(-5, 0),
        MakeDiskRecordID(1 << 30, 0),  // past the file
    };
    std::vector<std::uint8_t> out;
    // Taken after the valid insert, so the comparison below shows that refused updates and deletes
    // do not count as changes.
    std::int32_t counter = table.records.ChangeCounter;
    for (const TZEMRecordID& id : forged) {
        EXPECT_FALSE(table.records.UpdateRecord(kSession, table.Record(9).data(), id));
        EXPECT_FALSE(table.records.DeleteRecord(kSession, id));
        EXPECT_EQ(table.Read(id, grmCurrent, &out), grNoRecord);
        // Moving on from a bad identifier ends the scan. This holds even for pages 0 and -5, which
        // sort before the table's one record: the scan does not slide forward to it.
        EXPECT_EQ(table.Read(id, grmNext, &out), grEOF);
    }
    EXPECT_EQ(table.records.ChangeCounter, counter);
    EXPECT_EQ(table.records.RecordCount, 1);
    EXPECT_EQ(other.Read(theirs, grmCurrent, &out), grOK);
    EXPECT_EQ(out, other.Record(2));
    std::int64_t recNo = 0;
    EXPECT_ENGINE_ERROR(20114, table.records.RecordIDToRecNo(kSession, theirs, recNo));
}

// The insert and the emptying each advance the counter, giving 2. From -2 the next values would be
// -1 and 0; both are skipped, so the insert lands on 1.
TEST_F(DiskRecordManagerTest, ChangeCounterNeverComesBackToZeroOrMinusOne) {
    table.Insert(1);
    table.records.DeleteAllRecords(kSession);
    EXPECT_EQ(table.records.RecordCount, 0);
    EXPECT_EQ(table.records.ChangeCounter, 2) << "emptying is a change, not a reset";
    table.records.ChangeCounter = -2;
    table.Insert(2);
    EXPECT_EQ(table.records.ChangeCounter, 1);
}

TEST_F(DiskRecordManagerTest, HeaderAndIndexRootStoredForm) {
    table.records.ChangeCounter = 77;
    table.records.RecordCount = -3;
    // The header takes eight bytes: the change counter, then the record count, four bytes each
    // with the low byte first. Starting at offset 2 leaves the first two bytes untouched and ends
    // at 10; -3 is stored as FD FF FF FF.
    std::uint8_t buffer[10] = {};
    std::int64_t offset = 2;
    table.records.SaveHeader(buffer, sizeof buffer, offset);
    EXPECT_EQ(offset, 10);
    const std::uint8_t expected[10] = {0, 0, 77, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(buffer, expected, 10), 0);
    // Cleared so that the -3 checked below can only have come from the buffer.
    table.records.RecordCount = 0;
    offset = 2;
    table.records.LoadHeader(buffer, sizeof buffer, offset);
    EXPECT_EQ(table.records.RecordCount, -3) << "sign-extended";
    // From offset 3 only seven of the ten bytes remain, one short of a header.
    offset = 3;
    EXPECT_ENGINE_ERROR(10433, table.records.LoadHeader(buffer, sizeof buffer, offset));
    TZEMMemoryStream empty;
    EXPECT_ENGINE_ERROR(10431, table.records.LoadIndexRoot(empty));
}

// The manager against a std::map of identifier -> record under random inserts, updates
// and deletes: contents, order, counts and record numbers, then the same after the file
// is committed, closed and opened again.
TEST_F(DiskRecordManagerTest, MatchesAModelAndSurvivesReopening) {
    const std::uint32_t seed = 5150;
    std::mt19937 rng(seed);
    std::map<TZEMRecordID, std::int32_t> model;  // ordered as the table: page, then slot
    std::vector<std::uint8_t> out;
    auto check = [&] {
        ASSERT_EQ(table.records.RecordCount, static_cast<std::int64_t>(model.size()));
        ASSERT_EQ(table.records.CheckRecordCount(kSession), table.records.RecordCount);
        std::vector<TZEMRecordID> ids;
        for (const auto& entry : model) ids.push_back(entry.first);
        ASSERT_EQ(table.Walk(true), ids) << "seed " << seed;
        ASSERT_EQ(table.Walk(false), ids) << "seed " << seed;
        std::int64_t recNo = 0;
        for (const auto& [id, value] : model) {
            ++recNo;
            ASSERT_EQ(table.Read(id, grmCurrent, &out), grOK);
            ASSERT_EQ(out, table.Record(value)) << "seed " << seed;
            std::int64_t got = 0;
            table.records.RecordIDToRecNo(kSession, id, got);
            ASSERT_EQ(got, recNo);
            TZEMRecordID back{};
            table.records.RecNoToRecordID(kSession, back, recNo);
            ASSERT_EQ(back, id);
            // Unlike the record number, which counts the records in order from 1, the physical
            // number only has to stay below the page record limit and convert back to the same
            // identifier.
            std::int64_t physical = table.records.RecordIDToPhysicalNo(id);
            ASSERT_LT(physical, table.records.GetPageRecordLimit(kSession));
            table.records.PhysicalNoToRecordID(back, physical);
            ASSERT_EQ(back, id);
        }
    };
    for (int step = 1; step <= 1500; ++step) {
        std::int32_t value = static_cast<std::int32_t>(rng() % 100000);
        // Values 0 to 4 insert, 5 and 6 update, 7 to 9 delete. Inserts outnumber deletes by about
        // two in ten steps, so 1500 steps leave roughly 300 records, spread over several pages. An
        // empty model forces an insert, which also keeps the modulo by model.size() from dividing
        // by zero.
        std::uint32_t what = rng() % 10;
        if (model.empty() || what < 5) {
            // An identifier handed out while still in use would overwrite its model entry, and
            // check would then see the counts differ.
            model[table.Insert(value)] = value;
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            if (what < 7) {
                ASSERT_TRUE(
                    table.records.UpdateRecord(kSession, table.Record(value).data(), it->first));
                it->second = value;
            } else {
                ASSERT_TRUE(table.records.DeleteRecord(kSession, it->first));
                model.erase(it);
            }
        }
        // The two intervals differ on purpose of coverage: at steps 250, 750 and 1250 the check
        // sees fifty uncommitted steps, at 500, 1000 and 1500 it runs right after a commit.
        if (step % 100 == 0) pm->Commit(kSession);
        if (step % 250 == 0) check();
    }
    pm->Commit(kSession);
    // The index root and the header are carried over in memory; the reopened table loads them
    // instead of creating a new page index.
    TZEMMemoryStream meta;
    table.records.SaveIndexRoot(meta);
    std::uint8_t header[TZEMDiskRecordManager::kHeaderSize];
    std::int64_t offset = 0;
    table.records.SaveHeader(header, sizeof header, offset);

    // Closed explicitly first, since assigning alone would open the file again before the old
    // manager was destroyed. The fixture's table was built on the old manager, so from here on
    // only reopened is used.
    pm.reset();
    pm = db.Open();
    Table reopened(pm.get());
    meta.Seek(0, TSeekOrigin::soBeginning);
    reopened.records.LoadIndexRoot(meta);
    offset = 0;
    reopened.records.LoadHeader(header, sizeof header, offset);
    ASSERT_EQ(reopened.records.RecordCount, static_cast<std::int64_t>(model.size()));
    std::vector<TZEMRecordID> ids;
    for (const auto& entry : model) ids.push_back(entry.first);
    EXPECT_EQ(reopened.Walk(true), ids);

    // The page index rebuilt from the pages themselves counts the same records.
    reopened.records.RebuildPageIndex(kSession);
    EXPECT_EQ(reopened.records.RecordCount, static_cast<std::int64_t>(model.size()));
    EXPECT_EQ(reopened.Walk(true), ids);
    // The rebuilt index was never committed, so this drops it.
    pm->Rollback(kSession);
}

// Inserts run with their k-th file operation failing (k from 1 to 12 in turn): those cut
// short leave no record behind, and the counts always agree with the page index.
TEST_F(DiskRecordManagerTest, FailedInsertsLeaveCountsAndThePageIndexInAgreement) {
    Table big(pm.get(), 9, 1500);  // two records a page: many pages and page index splits
    big.records.CreatePageIndex();
    pm->Commit(-2);
    std::int64_t stored = 0, failed = 0;
    for (int i = 0; i < 1500; ++i) {
        TZEMRecordID id{};
        // The failing operation cycles: i = 0 fails the first, i = 11 the twelfth, i = 12 the
        // first again. An insert needing fewer operations than that succeeds with the fault still
        // armed.
        test::FaultInjector::Arm(1 + i % 12, test::FaultAction::Fail);
        SetFileFaultHook(testing::InjectedFileFault);
        bool ok = big.records.InsertRecord(kSession, big.Record(i).data(), id);
        // The hook and the fault are removed before the checks, whose own file operations must not
        // fail.
        SetFileFaultHook(nullptr);
        test::FaultInjector::Disarm();
        ok ? ++stored : ++failed;
        ASSERT_EQ(big.records.RecordCount, stored) << i;
        if (!ok) {
            ASSERT_EQ(big.records.CheckRecordCount(kSession), stored) << i;
        }
    }
    // Both outcomes have to occur often enough for the agreement above to mean anything.
    EXPECT_GT(failed, 0);
    EXPECT_GT(stored, 500);
    EXPECT_EQ(big.records.CheckRecordCount(kSession), stored);
    EXPECT_EQ(static_cast<std::int64_t>(big.Walk(true).size()), stored);
}

}  // namespace
}  // namespace orlo::engine

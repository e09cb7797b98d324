// The local cursor's reading ahead of a walk of next: the records it reads ahead on a record's
// page, stepped to one by one, are byte for byte and position for position those a second
// cursor's plain walk reads, whatever the most read at once; a change of the table by another
// cursor between the reading and the step (insert, update, delete) refuses the step and leaves
// the cursor where it stood; and the cursors the reading serves not (key order, filters,
// ranges, before the first or after the last, memory tables, multi-user sessions) get none.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/session/local_cursor.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {
namespace {

// A walk of next through a cursor that steps through what it reads ahead where it can.
class AheadWalk {
  public:
    AheadWalk(OpenCursor& open, std::int32_t most)
        : open_(open),
          stride_(static_cast<std::size_t>(open.cursor.RecordBufferSize)),
          bytes_(static_cast<std::size_t>(most) * stride_),
          ids_(static_cast<std::size_t>(most)) {}
    // Reads ahead from where the cursor stands; how many records it read.
    std::int32_t ReadAhead() {
        served_ = 0;
        count_ = open_.cursor.ReadAheadOnPage(
            bytes_.data(), stride_, static_cast<std::int32_t>(ids_.size()), ids_.data(), stamp_);
        EXPECT_LE(count_, static_cast<std::int32_t>(ids_.size()));
        return count_;
    }
    // The record the next step reaches, nil at the end.
    const std::uint8_t* Next() {
        if (served_ == count_ && ReadAhead() > 0) ++reads;
        if (served_ < count_) {
            EXPECT_TRUE(open_.cursor.StepToReadAhead(ids_[served_], stamp_));
            ++served;
            return bytes_.data() + static_cast<std::size_t>(served_++) * stride_;
        }
        return open_.Next() ? open_.cursor.CurrentRecord : nullptr;
    }
    bool StepToNextReadAhead() { return open_.cursor.StepToReadAhead(ids_[served_], stamp_); }
    const std::uint8_t* NextReadAhead() const {
        return bytes_.data() + static_cast<std::size_t>(served_) * stride_;
    }

    int reads = 0, served = 0;

  private:
    OpenCursor& open_;
    std::size_t stride_;
    std::vector<std::uint8_t> bytes_;
    std::vector<TZEMRecordID> ids_;
    std::int32_t stamp_ = 0, count_ = 0, served_ = 0;
};

// A table "Bill" of 300 records on small pages, some deleted.
void FillBills(TZEMLocalSession& session) {
    CursorDatabase::CreateTable(session, "Bill");
    OpenCursor filler(session, "Bill");
    for (int i = 1; i <= 300; ++i) {
        ASSERT_EQ(filler.Insert(i, "record " + std::to_string(i * 7919 % 1000)), 0);
    }
    filler.cursor.First();
    for (int i = 0; filler.Next(); ++i) {
        if (i % 7 == 3) {
            ASSERT_EQ(filler.Delete(), 0);
        }
    }
}

TEST(LocalCursorReadAhead, StepsThroughWhatIsReadAheadGiveThePlainWalksRecords) {
    CursorDatabase database;
    RecreateWithPageSize(database, 1024);
    auto session = database.Connect();
    FillBills(*session);
    for (const std::int32_t most : {1, 5, 1000}) {
        SCOPED_TRACE("at most " + std::to_string(most) + " read at once");
        OpenCursor ahead(*session, "Bill");
        OpenCursor plain(*session, "Bill");
        AheadWalk walk(ahead, most);
        const auto size = static_cast<std::size_t>(ahead.cursor.RecordSize);
        ahead.cursor.First();
        plain.cursor.First();
        int records = 0;
        while (const std::uint8_t* record = walk.Next()) {
            ASSERT_TRUE(plain.Next()) << "the plain walk ended before record " << records;
            EXPECT_EQ(ahead.cursor.CurrentRecordID, plain.cursor.CurrentRecordID)
                << "record " << records;
            EXPECT_EQ(std::memcmp(record, plain.cursor.CurrentRecord, size), 0)
                << "record " << records;
            ++records;
        }
        EXPECT_FALSE(plain.Next()) << "the walk that read ahead ended early, at " << records;
        EXPECT_GT(records, 200);
        EXPECT_LT(records, 300) << "gaps";
        // Some pages' records are served from one read; the last of each page is read alone.
        EXPECT_GT(walk.reads, 2);
        EXPECT_GT(walk.served, records / 2);
    }
}

TEST(LocalCursorReadAhead, AChangeOfTheTableAfterTheReadRefusesTheStep) {
    CursorDatabase database;
    RecreateWithPageSize(database, 1024);
    auto session = database.Connect();
    FillBills(*session);
    struct Case {
        const char* what;
        // What another cursor does between the reading ahead and the step.
        std::function<std::int32_t(OpenCursor& other)> meanwhile;
        bool stepped;
    };
    const Case cases[] = {
        {"nothing", [](OpenCursor&) { return 0; }, true},
        {"a record read elsewhere", [](OpenCursor& other) { return other.Next() ? 0 : 1; }, true},
        {"an insert", [](OpenCursor& other) { return other.Insert(1000, "new"); }, false},
        {"an update of the record read ahead",
         [](OpenCursor& other) {
             other.Next(), other.Next();
             return other.Update(other.Number(), "changed");
         },
         false},
        {"a delete of the record read ahead",
         [](OpenCursor& other) {
             other.Next(), other.Next();
             return other.Delete();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCursor reader(*session, "Bill");
        OpenCursor other(*session, "Bill");
        AheadWalk walk(reader, 10);
        reader.cursor.First();
        ASSERT_TRUE(reader.Next());
        ASSERT_GT(walk.ReadAhead(), 0);
        const TZEMRecordID before = reader.cursor.CurrentRecordID;
        other.cursor.First();
        ASSERT_EQ(c.meanwhile(other), 0);
        EXPECT_EQ(walk.StepToNextReadAhead(), c.stepped);
        if (!c.stepped) {
            EXPECT_EQ(reader.cursor.CurrentRecordID, before) << "a refused step moved the cursor";
            // The plain read from there reads the table as it stands.
            OpenCursor check(*session, "Bill");
            check.cursor.First();
            check.Next();
            ASSERT_TRUE(reader.Next());
            ASSERT_TRUE(check.Next());
            EXPECT_EQ(reader.cursor.CurrentRecordID, check.cursor.CurrentRecordID);
        }
    }
}

TEST(LocalCursorReadAhead, CursorsOutsidePhysicalOrderOrOnOtherTablesGetNone) {
    GlobalDatabases globals;
    CursorDatabase database, shared;
    auto session = database.Connect();
    auto multiUser = shared.Connect(true);
    auto memory = database.Connect(false, "", "MEMORY");
    for (TZEMLocalSession* s : {session.get(), multiUser.get(), memory.get()}) {
        CursorDatabase::CreateTable(*s, "Bill", {}, true);
        OpenCursor filler(*s, "Bill");
        for (int i = 1; i <= 20; ++i) ASSERT_EQ(filler.Insert(i, "record"), 0);
    }
    struct Case {
        const char* what;
        TZEMLocalSession* session;
        // Puts the cursor in place.
        std::function<void(OpenCursor&)> place;
        std::int32_t expected;
    };
    const auto second = [](OpenCursor& open) {
        open.cursor.First();
        ASSERT_TRUE(open.Next() && open.Next());
    };
    const Case cases[] = {
        {"on a record in physical order", session.get(), second, 18},
        {"before the first", session.get(), [](OpenCursor& open) { open.cursor.First(); }, 0},
        {"after the last", session.get(), [](OpenCursor& open) { open.cursor.Last(); }, 0},
        {"in key order", session.get(),
         [&](OpenCursor& open) {
             open.cursor.SetIndexName("PK");
             second(open);
         },
         0},
        {"filtered", session.get(),
         [&](OpenCursor& open) {
             open.cursor.FilterRecordEvent = [](void*, std::uint8_t*) { return true; };
             second(open);
         },
         0},
        {"on a memory table", memory.get(), second, 0},
        {"of a multi-user session", multiUser.get(), second, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCursor open(*c.session, "Bill");
        c.place(open);
        AheadWalk walk(open, 100);
        EXPECT_EQ(walk.ReadAhead(), c.expected);
    }
}

}  // namespace
}  // namespace orlo::engine::testing

// Record bitmaps of restricted cursors over "MEMORY" and "TEMP" tables kept in step by the
// table's own inserts, updates and deletes, checked against a model of the stored records:
// a bitmap that claims to be current holds exactly the visible records, the changing
// cursor's bitmap stays current, every other cursor's becomes outdated, and every cursor
// counts its visible records right.
#include "engine/storage/tables/volatile_table_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/index/index_manager.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/record_bitmap.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/temporary_database_data.h"
#include "engine/storage/tables/temporary_table_data.h"
#include "tests/engine/storage/table_record_subject.h"

namespace orlo::engine::testing {
namespace {

struct UpkeepCase {
    const char* name;
    std::function<std::unique_ptr<TZEMDatabaseData>()> makeDatabase;
    std::function<void(TZEMTableData&)> prepare;
    bool updatesAndDeletes;
};

const UpkeepCase kCases[] = {
    {"Memory", [] { return std::make_unique<TZEMMemoryDatabaseData>(); }, [](TZEMTableData&) {},
     true},
    {"Temporary", [] { return std::make_unique<TZEMTemporaryDatabaseData>(); },
     [](TZEMTableData&) {}, false},
    {"TemporarySpilling", [] { return std::make_unique<TZEMTemporaryDatabaseData>(); },
     [](TZEMTableData& table) {
         static_cast<TZEMTemporaryTableData&>(table).RecordMemoryLimit = 7;
     },
     false},
};

void PrintTo(const UpkeepCase& upkeepCase, std::ostream* out) {
    *out << upkeepCase.name;
}

// One restricted cursor over the table: it shows the records whose A the filter accepts.
struct View {
    TZEMCursor cursor;
    std::vector<std::uint8_t> buffer;
    std::unique_ptr<TZEMRecordBitmap> bitmap;
    std::function<bool(std::int32_t)> accepts;
};

class CursorBitmapUpkeep : public ::testing::TestWithParam<UpkeepCase> {
  protected:
    void SetUp() override {
        database = GetParam().makeDatabase();
        // Two cursors in physical order, one through the index on A.
        const std::function<bool(std::int32_t)> filters[] = {
            [](std::int32_t a) { return a % 3 != 0; },
            [](std::int32_t a) { return a % 2 == 0; },
            [](std::int32_t a) { return a % 3 != 0; },
        };
        for (const auto& filter : filters) {
            auto view = std::make_unique<View>();
            view->cursor.TableName = "T";
            view->accepts = filter;
            views.push_back(std::move(view));
        }
        table = database->GetTableData(&views[0]->cursor);
        GetParam().prepare(*table);
        TZEMFieldDefs fields;
        TZEMIndexDefs indexes;
        DefineContractTable(fields, indexes);
        table->CreateTable(&views[0]->cursor, fields, indexes, TZEMConstraintDefs());
        aOffset = table->FieldManager->FieldDefs.GetFieldDef(0)->MemoryOffset;
        for (auto& view : views) {
            TZEMCursor& cursor = view->cursor;
            table->ConnectCursor(&cursor);
            table->InitCursorLayout(&cursor);
            view->buffer.assign(static_cast<std::size_t>(cursor.RecordSize), 0);
            cursor.CurrentRecord = view->buffer.data();
            view->bitmap = std::make_unique<TZEMRecordBitmap>(table);
            cursor.RecordBitmap = view->bitmap.get();
            cursor.FilterRecordEvent = [this, accepts = view->accepts](void*, std::uint8_t* r) {
                return accepts(LoadLE<std::int32_t>(r + aOffset));
            };
        }
        views[2]->cursor.IndexID = table->IndexManager->IndexDefs.GetIndexDef(0)->ObjectID;
    }
    void TearDown() override {
        for (auto& view : views) table->DisconnectCursor(&view->cursor);
    }

    // Every column set: A as given, B and C zero.
    void Fill(View& view, std::int32_t a) {
        std::fill(view.buffer.begin(), view.buffer.end(), 0);
        StoreLE<std::int32_t>(view.buffer.data() + aOffset, a);
    }

    // Physical numbers of the stored records the view shows.
    std::set<std::int64_t> Visible(const View& view) const {
        std::set<std::int64_t> visible;
        for (const auto& [id, a] : model) {
            if (view.accepts(a)) visible.insert(table->RecordIDToPhysicalNo(id));
        }
        return visible;
    }

    bool Current(const View& view) const {
        return view.bitmap->Active && !view.bitmap->IsOutdated();
    }

    // A physically numbered bitmap that claims to be current holds exactly the visible
    // records.
    void CheckBits(const View& view) const {
        if (!Current(view) || view.bitmap->ByKeyPath) return;
        const TZEMRecordBitmap& bits = *view.bitmap;
        const std::set<std::int64_t> visible = Visible(view);
        for (std::int64_t p = 0; p < bits.Size(); ++p) {
            ASSERT_EQ(bits.IsSet(p), visible.count(p) != 0) << "physical number " << p;
        }
        if (!visible.empty()) {
            ASSERT_LT(*visible.rbegin(), bits.Size());
        }
    }

    std::unique_ptr<TZEMDatabaseData> database;
    TZEMTableData* table = nullptr;
    std::vector<std::unique_ptr<View>> views;
    std::int32_t aOffset = 0;
    std::map<TZEMRecordID, std::int32_t> model;  // stored record -> its A
};

TEST_P(CursorBitmapUpkeep, FilteredBitmapsFollowInsertsUpdatesAndDeletes) {
    constexpr std::uint32_t kSeed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937 random(kSeed);
    auto pick = [&random](std::int32_t bound) {
        return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(bound));
    };
    for (auto& view : views) ASSERT_EQ(table->GetRecordCount(&view->cursor), 0);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        View& actor = *views[static_cast<std::size_t>(pick(2))];  // a physically ordered cursor
        TZEMCursor& cursor = actor.cursor;
        const bool wasCurrent = Current(actor);
        const std::int32_t a = pick(30);
        const int kind = GetParam().updatesAndDeletes && !model.empty() ? pick(3) : 0;
        auto target = model.begin();
        if (kind != 0) std::advance(target, pick(static_cast<std::int32_t>(model.size())));
        if (kind == 0) {
            Fill(actor, a);
            ASSERT_TRUE(table->InsertRecord(&cursor));
            model[cursor.CurrentRecordID] = a;
        } else if (kind == 1) {
            Fill(actor, a);
            cursor.CurrentRecordID = target->first;
            ASSERT_TRUE(table->UpdateRecord(&cursor));
            target->second = a;
        } else {
            cursor.CurrentRecordID = target->first;
            ASSERT_TRUE(table->DeleteRecord(&cursor));
            model.erase(target);
        }
        EXPECT_EQ(Current(actor), wasCurrent) << "the changing cursor's bitmap";
        for (auto& view : views) {
            ASSERT_NO_FATAL_FAILURE(CheckBits(*view));
            if (view.get() != &actor && view->bitmap->Active) {
                EXPECT_FALSE(Current(*view)) << "another cursor's bitmap";
            }
        }
        // Refresh some cursors only, so that changes also meet outdated bitmaps.
        for (auto& view : views) {
            if (pick(3) == 0) continue;
            EXPECT_EQ(table->GetRecordCount(&view->cursor),
                      static_cast<std::int64_t>(Visible(*view).size()));
            ASSERT_TRUE(Current(*view));
            ASSERT_NO_FATAL_FAILURE(CheckBits(*view));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VolatileTables, CursorBitmapUpkeep, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlo::engine::testing

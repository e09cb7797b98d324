/*
 * Checks a page store that keeps a limited number of pages in memory and writes the rest to a file
 * without a name. Pages are filled with one marker byte, committed and read back by number. Pages
 * 0 to 5 therefore hold the markers 1 to 6.
 */
#include "engine/storage/file/temporary_page_manager.h"

#include <cstring>

#include "engine/storage/file/page.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/support/tmpdir_fixture.h"

namespace orlo::engine {
namespace {

class TemporaryPages : public test::TmpdirFixture {
  protected:
    static std::int32_t NewPage(TZEMTemporaryPageManager& store, std::uint8_t marker) {
        TZEMPage* page = store.AddNewPage(0, 0);
        const std::int32_t no = page->PageNo;
        std::memset(page->GetData(), marker, TZEMTemporaryPageManager::kPageSize);
        store.ReleasePage(page);
        store.Commit(0);
        return no;
    }
    static std::uint8_t Marker(TZEMTemporaryPageManager& store, std::int32_t pageNo) {
        PageGuard page(store, store.GetPage(0, pageNo, 0, false));
        // Reading offset 4095 instead of 0 also shows up a page of which only the first part was
        // kept.
        return page->GetData()[4095];
    }
};

TEST_F(TemporaryPages, PagesPastTheLimitLieInAPrivateFileAndAreNotReused) {
    TZEMTemporaryPageManager store(false, 3);
    store.Capacity = 0;  // every read comes from the store
    for (std::uint8_t m = 1; m <= 6; ++m) EXPECT_EQ(NewPage(store, m), m - 1);
    ASSERT_NE(store.SpillFile(), nullptr);
    test::ExpectPrivateFile(store.SpillFile()->Handle());
    EXPECT_EQ(Entries(), 0u);
    for (std::int32_t no = 0; no < 6; ++no) EXPECT_EQ(Marker(store, no), no + 1) << no;
    // With a limit of 3, page 1 is one of the first three and page 4 lies past them. Neither
    // number comes back: the next page is 6.
    store.RemovePage(0, 1);
    store.RemovePage(0, 4);
    store.Commit(0);
    EXPECT_EQ(NewPage(store, 7), 6) << "past the limit numbers only grow";
    // A page object built by hand goes straight to ReadPage and WritePage with a number already
    // freed.
    TZEMPage freed(&store);
    freed.PageNo = 4;
    EXPECT_ENGINE_ERROR(10396, store.ReadPage(&freed));
    EXPECT_ENGINE_ERROR(10397, store.WritePage(&freed));
}

TEST_F(TemporaryPages, KeptInMemoryTheStoreNeverMakesAFile) {
    TZEMTemporaryPageManager store(true, 2);
    for (std::uint8_t m = 1; m <= 60; ++m) NewPage(store, m);
    EXPECT_EQ(store.SpillFile(), nullptr);
    EXPECT_EQ(Marker(store, 59), 60);
    EXPECT_EQ(store.PageCount, 60);
}

}  // namespace
}  // namespace orlo::engine

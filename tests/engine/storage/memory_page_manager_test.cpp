/*
 * Exercises the page store that keeps its pages in memory: how page numbers are given out and
 * reused, how the store is saved to a stream and loaded again, and which calls fail on a page not
 * in use. Pages are added and removed under session 0 and committed before the next check. A
 * marker byte written at the start of each page tells later which page was read.
 */
#include "engine/storage/file/memory_page_manager.h"

#include <gtest/gtest.h>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/storage/file/page.h"
#include "tests/engine/storage/storage_test_util.h"

namespace orlo::engine {
namespace {

// Writes a marker on a new page through the page cache and commits it.
std::int32_t NewPage(TZEMMemoryPageManager& store, std::uint8_t marker) {
    TZEMPage* page = store.AddNewPage(0, 0);
    const std::int32_t no = page->PageNo;
    std::memset(page->GetData(), marker, 16);
    store.ReleasePage(page);
    store.Commit(0);  // the page works on the stored buffer: nothing is copied onto itself
    return no;
}

std::uint8_t Marker(TZEMMemoryPageManager& store, std::int32_t pageNo) {
    PageGuard page(store, store.GetPage(0, pageNo, 0, false));
    return page->GetData()[0];
}

TEST(MemoryPageManager, LowestFreeSlotsAreReusedAndTheStreamFormRoundTrips) {
    TZEMMemoryPageManager store;
    // Numbers are given out from 0 without gaps, so markers 1 to 60 land on pages 0 to 59.
    for (std::uint8_t m = 1; m <= 60; ++m) EXPECT_EQ(NewPage(store, m), m - 1);
    EXPECT_EQ(store.SlotCapacity(), 100) << "grown in steps of 50 slots";
    store.RemovePage(0, 3);
    store.RemovePage(0, 1);
    store.Commit(0);
    EXPECT_EQ(store.PageCount, 58);
    EXPECT_EQ(NewPage(store, 0xAA), 1) << "the lowest free slot first";
    EXPECT_EQ(Marker(store, 1), 0xAA);

    TZEMMemoryStream stream;
    store.SaveToStream(stream);
    stream.SetPosition(0);
    TZEMMemoryPageManager copy;
    copy.LoadFromStream(stream);
    // The 58 pages left after the removals plus the reused page 1 make 59, while the highest
    // number is also 59 because page 3 is still a hole below it.
    EXPECT_EQ(copy.PageCount, 59);
    EXPECT_EQ(copy.HighestPageNo(), 59);
    EXPECT_FALSE(copy.InUse(3));
    for (std::int32_t no : {0, 1, 2, 4, 59}) EXPECT_EQ(Marker(copy, no), Marker(store, no)) << no;
    // The hole travels with the stream: the loaded store gives out 3 before it goes on to 60.
    EXPECT_EQ(NewPage(copy, 9), 3);

    // A stream cut short, or one claiming more pages than it holds, is refused.
    stream.SetSize(stream.Size() - 1);
    stream.SetPosition(0);
    TZEMMemoryPageManager cut;
    EXPECT_ENGINE_ERROR(10375, cut.LoadFromStream(stream));
    EXPECT_EQ(cut.PageCount, 0) << "and nothing of it is taken";
}

TEST(MemoryPageManager, PagesNotInUseAreRefused) {
    TZEMMemoryPageManager store;
    const std::int32_t no = NewPage(store, 5);
    store.RemovePage(0, no);
    store.Commit(0);
    // A page object built by hand carries the freed number straight to ReadPage and WritePage,
    // without asking the store for the page first.
    TZEMPage page(&store);
    page.PageNo = no;
    EXPECT_ENGINE_ERROR(10392, store.ReadPage(&page));
    EXPECT_ENGINE_ERROR(10393, store.WritePage(&page));
    EXPECT_ENGINE_ERROR(10392, store.FreePageNo(no));
    // The refused calls leave the slot free, so the next new page gets the same number.
    EXPECT_EQ(NewPage(store, 6), no);
    PageGuard again(store, store.GetPage(0, no, 0, false));
    EXPECT_EQ(again->GetData()[20], 0) << "a reused slot starts zeroed";
}

}  // namespace
}  // namespace orlo::engine

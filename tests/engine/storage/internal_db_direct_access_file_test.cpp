/*
 * Tests a file that lives as a chain of pages inside the database, with its content read and
 * written in place. Creating and deleting it are changes of the internal session, which commits
 * them; reads, writes and locks go by byte position, which is mapped to a page and an offset in
 * that page. The tests hold this mapping against the raw OS file and then turn to limits, refused
 * calls, damaged links, freed pages and locks held by another process. Pages are 4096 bytes here,
 * with 40 bytes in front of each body.
 */
#include "engine/storage/metadata/internal_db_direct_access_file.h"

#include <numeric>
#include <string>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page_types.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::TestDatabase;
using testing::WriteWholeFile;

constexpr std::uint16_t kType = ptTableLocks;
// Offset of page 0 in a file made by the engine.
constexpr std::int64_t kPageZero = 380;

// Creates a committed direct file of `size` bytes and returns its first page.
std::int32_t CreateCommitted(TZEMDiskPageManager& pm, std::int32_t size) {
    TZEMInternalDBDirectAccessFile file(&pm, kType);
    file.CreateFile(size);
    // The commit puts the new pages into the database, so that managers opened later on the same
    // file find them.
    pm.Commit(TZEMPageManager::kInternalSession);
    return file.GetFirstPage();
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Neighbouring bytes differ, and the values repeat after 256. A page body of 4056 bytes is not
    // a multiple of that, so content taken from the same place of the next page does not match.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(InternalDBDirectAccessFile, ContentBytesMapToPageOffsetsAcrossPageBoundaries) {
    TestDatabase db;
    auto pm = db.Open();
    // The first page holds 4096 - 50 = 4046 bytes of content, because 10 bytes precede it in the
    // body; a later page holds 4096 - 40 = 4056. So 10000 bytes are split into 4046, 4056 and
    // 1898.
    const std::int32_t first = CreateCommitted(*pm, 10000);  // three pages
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(first);
    ASSERT_EQ(file.Pages().Count(), 3);
    EXPECT_EQ(file.Size(), 10000);
    EXPECT_EQ(file.GetSize(), 10000);
    EXPECT_EQ(file.StoredSize(), 10000);

    const std::int32_t second = file.Pages()[1];
    EXPECT_EQ(file.SeekPosition(0), std::make_pair(first, 50));
    EXPECT_EQ(file.SeekPosition(4045), std::make_pair(first, 4095)) << "last byte of page one";
    EXPECT_EQ(file.SeekPosition(4046), std::make_pair(second, 40)) << "first body byte of two";
    EXPECT_EQ(file.SeekPosition(9999).first, file.Pages()[2]);

    // Written through the file, found at the computed places of the OS file.
    const std::vector<std::uint8_t> data = Pattern(10000);
    file.DirectWriteBuffer(data.data(), 10000, 0);
    // No commit stands between the write and this read: a direct write is in the OS file at once.
    const auto raw = ReadWholeFile(db.name);
    // Position 8101 is the last content byte of page two, and 8102 = 4046 + 4056 is the first of
    // page three.
    for (std::int32_t position : {0, 4045, 4046, 8101, 8102, 9999}) {
        const auto [pageNo, offset] = file.SeekPosition(position);
        EXPECT_EQ(raw.at(kPageZero + pageNo * 4096 + offset), data[position]) << position;
    }
    // Reads of every length around the page boundaries.
    for (std::int32_t position : {0, 4040, 4045, 4046, 8100}) {
        // 4057 is one more than a page body. From 4045 it takes the last byte of page one and all
        // of page two; from 4046, all of page two and the first byte of page three. From 4040, 6
        // bytes end on page one and 7 cross over.
        for (std::int32_t count : {1, 6, 7, 4057, 1800}) {
            if (position + count > 10000) continue;
            std::vector<std::uint8_t> back(count);
            file.DirectReadBuffer(back.data(), count, position);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + position))
                << position << " " << count;
        }
    }
}

TEST(InternalDBDirectAccessFile, AOnePageFileOffersThePageButWritesStopAtItsSize) {
    TestDatabase db;
    auto pm = db.Open();
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(CreateCommitted(*pm, 500));
    // Two limits apply: positions and reads go by the capacity of the page, 4046, and writes by
    // the 500 bytes the file was created with.
    EXPECT_EQ(file.Size(), 4046);
    EXPECT_EQ(file.GetSize(), 500);
    EXPECT_EQ(file.StoredSize(), 500) << "the stored size, not the page's capacity";
    EXPECT_EQ(file.SeekPosition(4045).second, 4095);
    // The byte after the content is refused instead of naming a page past the chain.
    EXPECT_ENGINE_ERROR(20159, file.SeekPosition(4046));
    EXPECT_ENGINE_ERROR(20159, file.SeekPosition(-1));
    std::vector<std::uint8_t> bytes(2, 1);
    // 498 + 2 = 500 just fits, while the same two bytes from 499 would end at 501 and raise 20158.
    file.DirectWriteBuffer(bytes.data(), 2, 498);
    EXPECT_ENGINE_ERROR(20158, file.DirectWriteBuffer(bytes.data(), 2, 499));
    // Position 4045 is the last one in the page, so a read of two bytes from there passes the
    // capacity.
    EXPECT_ENGINE_ERROR(20159, file.DirectReadBuffer(bytes.data(), 2, 4045));
    EXPECT_FALSE(file.IsRegionLocked(0, 0)) << "no probe for an empty region";
}

TEST(InternalDBDirectAccessFile, ClosedFilesNameTheRefusedOperation) {
    TestDatabase db;
    auto pm = db.Open();
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    std::uint8_t byte = 0;
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"GetSize", [&] { file.GetSize(); }},
        {"DirectReadBuffer", [&] { file.DirectReadBuffer(&byte, 1, 0); }},
        {"DirectWriteBuffer", [&] { file.DirectWriteBuffer(&byte, 1, 0); }},
        {"LockFile", [&] { file.LockFile(); }},
        {"UnlockFile", [&] { file.UnlockFile(); }},
        {"LockByte", [&] { file.LockByte(0); }},
        {"UnlockByte", [&] { file.UnlockByte(0); }},
        {"IsByteLocked", [&] { file.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { file.IsRegionLocked(0, 1); }},
    };
    // Each call has to raise; one that returns runs into ADD_FAILURE. The message must carry the
    // name in parentheses, since the code 20156 is the same for all of them and does not tell
    // which call was refused.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " ran on a closed file";
        } catch (const EZEMException& e) {
            EXPECT_EQ(e.NativeError(), 20156) << c.name;
            EXPECT_NE(std::string(e.what()).find(std::string("(") + c.name + ")"),
                      std::string::npos)
                << e.what();
        }
    }
    // The opposite state is refused as well: an open file cannot be created again.
    file.OpenFile(CreateCommitted(*pm, 10));
    EXPECT_ENGINE_ERROR(20157, file.CreateFile(10));
}

TEST(InternalDBDirectAccessFile, PagesStayUnencipheredInAnEncryptedDatabase) {
    TestDatabase db(4096, "secret", 1);
    auto pm = db.Open();
    const std::int32_t first = CreateCommitted(*pm, 300);
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(first);
    const std::vector<std::uint8_t> data = Pattern(300);
    file.DirectWriteBuffer(data.data(), 300, 0);
    const auto raw = ReadWholeFile(db.name);
    // The body starts with the byte 10 and the size as a little-endian 32-bit number at offset 1;
    // the content follows at offset 10. All of it is compared as it stands in the OS file, with no
    // password involved.
    const std::uint8_t* body = raw.data() + kPageZero + first * 4096 + 40;
    EXPECT_EQ(body[0], 10);
    EXPECT_EQ(LoadLE<std::int32_t>(body + 1), 300);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), body + 10));
    // Another manager with the password reads the same bytes back.
    auto other = db.Open();
    // The first manager is still open and has not committed since its write, yet the second one
    // sees the content.
    TZEMInternalDBDirectAccessFile again(other.get(), kType);
    again.OpenFile(first);
    std::vector<std::uint8_t> back(300);
    again.DirectReadBuffer(back.data(), 300, 0);
    EXPECT_EQ(back, data);
}

// Rewrites the NextPage field of a page in the OS file.
void SetStoredNextPage(const std::string& name, std::int32_t pageNo, std::int32_t next) {
    auto raw = ReadWholeFile(name);
    StoreLE<std::int32_t>(raw.data() + kPageZero + pageNo * 4096 + 10, next);
    WriteWholeFile(name, raw);
}

TEST(InternalDBDirectAccessFile, DamagedChainsEndInAnErrorOrAtTheirSizeNeverInALoop) {
    struct Case {
        const char* what;
        int page;           // index in the chain whose link is damaged
        int link;           // -1: end; otherwise the index it points back to
        std::int32_t code;  // of the open; 0 when the chain's first pages are sound
    };
    // The content needs three pages, so the open need not follow the link of the last one, and
    // damage there goes unnoticed. A link from page one or two back into the chain raises 20155,
    // and so does an end after two pages. An end right after the first page opens without an
    // error.
    const Case cases[] = {
        {"last page links back to the first", 2, 0, 0},
        {"first page links to itself", 0, 0, 20155},
        {"first page ends the chain early", 0, -1, 0},
        {"second page links to itself", 1, 1, 20155},
        {"second page links back to the first", 1, 0, 20155},
        {"chain ends one page early", 1, -1, 20155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDatabase db;
        std::vector<std::int32_t> pages;
        std::int32_t first;
        {
            // This scope closes the manager before the OS file is rewritten, so that the manager
            // opened afterwards reads the damaged link from the file.
            auto pm = db.Open();
            first = CreateCommitted(*pm, 10000);
            TZEMInternalDBDirectAccessFile file(pm.get(), kType);
            file.OpenFile(first);
            for (int i = 0; i < file.Pages().Count(); ++i) pages.push_back(file.Pages()[i]);
        }
        SetStoredNextPage(db.name, pages[c.page], c.link < 0 ? -1 : pages[c.link]);
        auto pm = db.Open();
        TZEMInternalDBDirectAccessFile file(pm.get(), kType);
        if (c.code != 0) {
            // After a refused open there is no open chain to go by, which is why the deletion
            // below is given the page number.
            EXPECT_ENGINE_ERROR(c.code, file.OpenFile(first));
        } else {
            file.OpenFile(first);
        }
        // Deleting walks the damaged chain once and stops.
        file.DeleteFile(first);
        pm->Commit(TZEMPageManager::kInternalSession);
    }
}

TEST(InternalDBDirectAccessFile, APageOfAnotherTypeIsRefused) {
    TestDatabase db;
    auto pm = db.Open();
    TZEMInternalDBDirectAccessFile file(pm.get(), ptActiveSessionList);
    // The page is made with kType and is sound in itself. The type is checked when the file is
    // opened, and a mismatch raises the same code as a broken chain.
    EXPECT_ENGINE_ERROR(20155, file.OpenFile(CreateCommitted(*pm, 10)));
}

TEST(InternalDBDirectAccessFile, DeletedPagesAreReusedAfterTheCommit) {
    TestDatabase db;
    auto pm = db.Open();
    // 5000 bytes take two pages, 4046 and 954.
    const std::int32_t first = CreateCommitted(*pm, 5000);
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(first);
    const std::int32_t second = file.Pages()[1];
    file.DeleteFile();
    EXPECT_FALSE(file.IsOpen());
    pm->Commit(TZEMPageManager::kInternalSession);
    TZEMInternalDBDirectAccessFile again(pm.get(), kType);
    again.CreateFile(5000);
    // The lower of the two freed pages is handed out first, whichever of them headed the old
    // chain.
    EXPECT_EQ(again.GetFirstPage(), std::min(first, second));
}

// On a file in sole use the chain is kept between opens; a file deleted and made again on
// the same first page, with another size, is read afresh.
TEST(InternalDBDirectAccessFile, AKeptChainGoesWhenItsPagesAreFreed) {
    TestDatabase db;
    auto pm = db.Open(false, true);
    ASSERT_TRUE(pm->InSoleUse());
    const std::int32_t first = CreateCommitted(*pm, 5000);
    {
        TZEMInternalDBDirectAccessFile file(pm.get(), kType);
        file.OpenFile(first);
        ASSERT_EQ(file.Pages().Count(), 2);
        ASSERT_NE(pm->KeptDirectChain(first), nullptr);
        file.DeleteFile();
        pm->Commit(TZEMPageManager::kInternalSession);
        // A chain still kept at this point would give the next file on the same first page two
        // pages and 5000 bytes instead of its own three and 10000.
        EXPECT_EQ(pm->KeptDirectChain(first), nullptr);
    }
    TZEMInternalDBDirectAccessFile again(pm.get(), kType);
    again.CreateFile(10000);
    pm->Commit(TZEMPageManager::kInternalSession);
    // The rest of the test depends on this: only a new chain on the old first page could be
    // mistaken for the old one.
    ASSERT_EQ(again.GetFirstPage(), first);
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(first);
    EXPECT_EQ(file.Pages().Count(), 3);
    EXPECT_EQ(file.StoredSize(), 10000);
    // Opened again from the kept chain: the same pages and sizes.
    TZEMInternalDBDirectAccessFile kept(pm.get(), kType);
    kept.OpenFile(first);
    ASSERT_EQ(kept.Pages().Count(), 3);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(kept.Pages()[i], file.Pages()[i]);
    EXPECT_EQ(kept.Size(), file.Size());
    EXPECT_EQ(kept.StoredSize(), 10000);
    // A shared file keeps nothing.
    pm.reset();
    auto shared = db.Open(true);
    EXPECT_FALSE(shared->InSoleUse());
    TZEMInternalDBDirectAccessFile opened(shared.get(), kType);
    opened.OpenFile(first);
    EXPECT_EQ(shared->KeptDirectChain(first), nullptr);
}

TEST(InternalDBDirectAccessFile, RegionLocksOfAnotherProcessAreSeenOnEveryPage) {
    TestDatabase db;
    std::int32_t first;
    {
        auto pm = db.Open(true);
        // The manager closes at the end of this scope, before the child is started, so parent and
        // child each open the database for themselves.
        first = CreateCommitted(*pm, 10000);
    }
    test::ForkedChild child([&](const test::ChildChannel& channel) {
        auto pm = db.Open(true);
        TZEMInternalDBDirectAccessFile file(pm.get(), kType);
        file.OpenFile(first);
        // Byte 4046 is the first on page two; 9000 lies on page three, whose content starts at
        // 8102. An exit code of 1 tells a failed lock from a wrong answer on the channel, which
        // gives 2.
        if (!file.LockByte(4046) || !file.LockByte(9000)) return 1;
        channel.Send('L');
        // Waiting here keeps the child alive, and its locks held, until the parent has made its
        // checks.
        return channel.Receive() == 'Q' ? 0 : 2;
    });
    // Without this wait the parent could look before the child has taken its locks.
    ASSERT_EQ(child.Receive(), 'L');
    auto pm = db.Open(true);
    TZEMInternalDBDirectAccessFile file(pm.get(), kType);
    file.OpenFile(first);
    // A region ends at position + count - 1. From 4047, a count of 4953 ends at 8999 and misses
    // the lock, while 4954 ends at 9000 and meets it.
    const struct {
        std::int32_t position, count;
        bool locked;
    } cases[] = {
        {0, 4046, false},                          // page one only
        {0, 4047, true},                           // reaches the first body byte of page two
        {4046, 1, true},                           // the byte itself
        {4047, 4000, false}, {4047, 4953, false},  // up to 8999, just before the byte on page three
        {4047, 4954, true},  {9001, 999, false},  {100, 9900, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file.IsRegionLocked(c.position, c.count), c.locked)
            << c.position << " " << c.count;
    }
    EXPECT_TRUE(file.IsByteLocked(9000));
    // The attempt on the held byte gives false, and the byte next to it can still be taken, so a
    // lock covers a single byte.
    EXPECT_FALSE(file.LockByte(9000));
    EXPECT_TRUE(file.LockByte(8999));
    child.Send('Q');
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine

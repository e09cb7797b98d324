/*
 * Checks content kept as a chain of database pages by comparing three views of it: what the
 * writing object returns, what a second page manager reads back, and the raw bytes of the OS file.
 * A fixture creates and commits an empty content file, and its writes commit too, so the raw view
 * can be taken straight afterwards. The damage tests follow one order: write and commit, load the
 * OS file, change a few bytes, write it back, then read through a newly opened page manager and
 * expect an error code.
 */
#include "engine/storage/metadata/internal_db_transacted_access_file.h"

#include <bzlib.h>
#include <zlib.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page_types.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::TestDatabase;
using testing::WriteWholeFile;

constexpr std::uint16_t kType = ptTableMetaData;
constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;
// Byte offset of page 0 in the OS file, so page n starts at 380 + n * 4096. The 40 bytes after
// that are the page's own header.
constexpr std::int64_t kPageZero = 380;
constexpr std::int32_t kCapacity = 4096 - 40 - 10;  // content bytes of a one-page file

// Gives the same bytes for the same size and seed, so a test can call it again instead of keeping
// a copy. Only the letters a to e occur.
std::vector<std::uint8_t> Content(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed;
    // Compressible but not trivial: short runs of a few letters.
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps, which is well defined. The value moves on once every seven
        // bytes, starting at index 0, so each run is seven equal letters.
        if (i % 7 == 0) x = x * 1103515245 + 12345;
        bytes[i] = static_cast<std::uint8_t>('a' + (x >> 16) % 5);
    }
    return bytes;
}

// The pages of a committed chain and the stored bytes they hold, read from the OS file.
struct StoredChain {
    std::vector<std::int32_t> pages;
    // The 10 bytes before the content on the first page: stored size at 1, original size at 5,
    // both little-endian 32-bit, and the algorithm at 9.
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> stored;
};

// Follows the links without any guard against a loop, so call it before damaging a chain. It needs
// a committed, sound one.
StoredChain ReadStoredChain(const std::string& name, std::int32_t first) {
    const auto raw = ReadWholeFile(name);
    StoredChain chain;
    const auto body = [&](std::int32_t page) { return raw.data() + kPageZero + page * 4096 + 40; };
    chain.header.assign(body(first), body(first) + 10);
    const std::int32_t size = LoadLE<std::int32_t>(chain.header.data() + 1);
    std::int32_t offset = 10;
    for (std::int32_t page = first; page != -1;) {
        chain.pages.push_back(page);
        // For 4047 stored bytes the first page gives 4056 - 10 = 4046 and the second gives 1. Once
        // the size is reached the chunk is 0, but a page still linked is listed, so one left
        // behind by a shrink shows up in the page count.
        const std::int32_t chunk = std::min<std::int32_t>(
            4056 - offset, size - static_cast<std::int32_t>(chain.stored.size()));
        chain.stored.insert(chain.stored.end(), body(page) + offset, body(page) + offset + chunk);
        // The link to the next page lies at offset 10 of the page header, and -1 ends the chain.
        page = LoadLE<std::int32_t>(body(page) - 40 + 10);
        // Only the first page carries the content header; later pages hold content from the start
        // of their body.
        offset = 0;
    }
    return chain;
}

// Member order matters: the file object uses the page manager and the page manager uses the
// database, and members are destroyed in reverse order.
struct Fixture {
    TestDatabase db;
    std::unique_ptr<TZEMDiskPageManager> pm = db.Open();
    TZEMInternalDBTransactedAccessFile file{pm.get(), kType};

    Fixture() {
        file.CreateFile(kSession);
        pm->Commit(kSession);
    }
    void Write(const std::vector<std::uint8_t>& bytes, std::uint8_t algorithm = 0,
               std::uint8_t level = 0) {
        // The file takes the level before the algorithm, the reverse of this helper's own
        // parameters. Both are std::uint8_t, so the compiler would not notice a swap.
        file.WriteFile(kSession, bytes.data(), level, algorithm,
                       static_cast<std::int32_t>(bytes.size()));
        pm->Commit(kSession);
    }
    // Read back by a second page manager, from the file.
    std::vector<std::uint8_t> ReadFresh() {
        auto other = db.Open();
        TZEMInternalDBTransactedAccessFile again(other.get(), kType);
        // The first page number is all that a second object needs to find the content.
        again.OpenFile(file.GetFirstPage());
        return again.ReadContent(kSession, true);
    }
};

// Written through the first page a resize holds where the content fits it, and along the
// chain after the resize: the same pages and bytes.
TEST(InternalDBTransactedAccessFile, ContentCrossesPageBoundariesAndShrinksAndGrows) {
    for (const bool firstPage : {true, false}) {
        SCOPED_TRACE(firstPage ? "through the first page" : "along the chain");
        const test::ScopedSwitch written(TZEMInternalDBTransactedAccessFile::FirstPageWritesAllowed,
                                         firstPage);
        Fixture f;
        // The sizes sit on both sides of each page limit. Three pages hold 3 * 4056 - 10 = 12158
        // bytes, and one more byte needs a fourth page; 20000 + 10 bytes take five.
        const struct {
            std::int32_t size, pages;
        } steps[] = {
            {0, 1},
            {kCapacity - 1, 1},
            {kCapacity, 1},
            {kCapacity + 1, 2},
            {3 * 4056 - 10, 3},
            {3 * 4056 - 9, 4},
            {kCapacity, 1},
            {20000, 5},
            {1, 1},
        };
        std::set<std::int32_t> everUsed;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.size);
            // Seeding with the size gives different sizes different letters, so bytes left from
            // the step before would be noticed.
            const auto content = Content(step.size, step.size);
            f.Write(content);
            EXPECT_EQ(f.file.GetPageCountFor(step.size), step.pages);
            const StoredChain chain = ReadStoredChain(f.db.name, f.file.GetFirstPage());
            EXPECT_EQ(static_cast<std::int32_t>(chain.pages.size()), step.pages);
            EXPECT_EQ(chain.header[0], 10);
            EXPECT_EQ(LoadLE<std::int32_t>(chain.header.data() + 5), step.size);
            EXPECT_EQ(chain.header[9], 0);
            EXPECT_EQ(chain.stored, content);
            EXPECT_EQ(f.ReadFresh(), content);
            everUsed.insert(chain.pages.begin(), chain.pages.end());
        }
        // Pages cut off by the shrinks were given back and used again by later growth.
        EXPECT_LE(everUsed.size(), 5u);
        std::vector<std::uint8_t> part(100);
        f.file.ReadFile(kSession, part.data(), true, 1);
        // The last step left one byte of content, so asking for two must fail, although the buffer
        // has room for 100.
        EXPECT_ENGINE_ERROR(30387, f.file.ReadFile(kSession, part.data(), true, 2));
    }
}

TEST(InternalDBTransactedAccessFile, CompressedContentIsWhatThePlainLibrariesDecode) {
    for (std::uint8_t algorithm : {kCompressionZlib, kCompressionBzip, kCompressionPpm}) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        Fixture f;
        const auto content = Content(30000);
        f.Write(content, algorithm, 6);
        const StoredChain chain = ReadStoredChain(f.db.name, f.file.GetFirstPage());
        EXPECT_EQ(chain.header[9], algorithm);
        EXPECT_EQ(LoadLE<std::int32_t>(chain.header.data() + 5), 30000);
        EXPECT_LT(chain.stored.size(), content.size());
        std::vector<std::uint8_t> plain(content.size());
        if (algorithm == kCompressionZlib) {
            // On entry this is the room in the output buffer, on return the number of bytes
            // decoded. Resizing to it afterwards makes a short result fail the comparison.
            uLongf size = plain.size();
            ASSERT_EQ(uncompress(plain.data(), &size, chain.stored.data(), chain.stored.size()),
                      Z_OK);
            plain.resize(size);
            EXPECT_EQ(plain, content);
        } else if (algorithm == kCompressionBzip) {
            unsigned int size = static_cast<unsigned int>(plain.size());
            ASSERT_EQ(BZ2_bzBuffToBuffDecompress(
                          reinterpret_cast<char*>(plain.data()), &size,
                          reinterpret_cast<char*>(const_cast<std::uint8_t*>(chain.stored.data())),
                          static_cast<unsigned int>(chain.stored.size()), 0, 0),
                      BZ_OK);
            plain.resize(size);
            EXPECT_EQ(plain, content);
        }
        // For PPM this round trip takes the place of an independent decoder; the other two
        // algorithms have been decoded by their own library above.
        EXPECT_EQ(f.ReadFresh(), content);
        std::vector<std::uint8_t> head(10);
        // A read may ask for less than the whole: here the first 10 of 30000 bytes, from
        // compressed content.
        f.file.ReadFile(kSession, head.data(), true, 10);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), content.begin()));
    }
}

// The stored image a read gives is the chain's bytes in the OS file, and it holds, for this
// page manager and for another one reading the file, exactly while the content is the one
// read: a change anywhere in a chain of several pages, stored as is or compressed, ends it.
TEST(InternalDBTransactedAccessFile, AStoredImageHoldsWhileTheStoredBytesStand) {
    const auto content = Content(60000);
    auto changedAt = [&content](std::size_t at) {
        auto bytes = content;
        // The letter z never occurs in the generated content, so this always makes a real change.
        bytes[at] = 'z';
        return bytes;
    };
    auto longer = content;
    longer.push_back('a');
    // The writes run in this order against one image taken before the first of them. Putting the
    // first content back must make the image hold again, so the answer depends on the stored bytes
    // and not on whether anything was written since.
    const struct {
        const char* what;
        std::vector<std::uint8_t> written;
        bool holds;
    } cases[] = {
        {"the same content written again", content, true},
        {"its last byte changed", changedAt(content.size() - 1), false},
        {"its first byte changed", changedAt(0), false},
        {"the first content back", content, true},
        {"one byte longer", longer, false},
    };
    const std::uint8_t algorithms[] = {0, kCompressionZlib};
    for (const std::uint8_t algorithm : algorithms) {
        SCOPED_TRACE(static_cast<int>(algorithm));
        Fixture f;
        f.Write(content, algorithm, 1);
        TZEMStoredImage image;
        EXPECT_EQ(f.file.ReadContent(kSession, true, &image), content);
        const StoredChain chain = ReadStoredChain(f.db.name, f.file.GetFirstPage());
        EXPECT_GT(chain.pages.size(), 1u);
        // The image's bytes leave out the 10-byte content header; its sizes and algorithm are
        // checked against separate fields.
        EXPECT_EQ(image.Bytes, chain.stored);
        EXPECT_EQ(image.StoredSize, LoadLE<std::int32_t>(chain.header.data() + 1));
        EXPECT_EQ(image.OriginalSize, 60000);
        EXPECT_EQ(image.Algorithm, algorithm);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Algorithm and level are those of the first write, so equal content compresses to
            // equal stored bytes.
            f.Write(c.written, algorithm, 1);
            EXPECT_EQ(f.file.HoldsImage(kSession, image), c.holds);
            auto other = f.db.Open();
            TZEMInternalDBTransactedAccessFile again(other.get(), kType);
            again.OpenFile(f.file.GetFirstPage());
            EXPECT_EQ(again.HoldsImage(kSession, image), c.holds);
        }
    }
}

TEST(InternalDBTransactedAccessFile, CoderFailuresAndDamagedContentGiveTheirCodes) {
    Fixture f;
    const auto content = Content(5000);
    EXPECT_ENGINE_ERROR(20187, f.file.WriteFile(kSession, content.data(), 0, kCompressionBzip,
                                                5000));  // bzip2 has no level 0
    EXPECT_ENGINE_ERROR(20187, f.file.WriteFile(kSession, content.data(), 5, 9, 5000));
    // Ends the failed writes' transaction, so that the commit in the next write covers that write
    // alone.
    f.pm->Rollback(kSession);
    f.Write(content, kCompressionZlib, 9);
    // One stored byte changed: zlib's own check fails.
    auto raw = ReadWholeFile(f.db.name);
    // Skips the page header and the content header to reach the stored byte at index 20. XOR with
    // a nonzero value is sure to change it.
    raw[kPageZero + f.file.GetFirstPage() * 4096 + 40 + 10 + 20] ^= 0x55;
    WriteWholeFile(f.db.name, raw);
    EXPECT_ENGINE_ERROR(20189, f.ReadFresh());

    // Neither created nor opened, so each call below must give 30389. The fixture's file already
    // exists, so creating it again gives 30383 instead.
    TZEMInternalDBTransactedAccessFile closed(f.pm.get(), kType);
    std::uint8_t byte;
    EXPECT_ENGINE_ERROR(30389, closed.GetSize(kSession, true));
    EXPECT_ENGINE_ERROR(30389, closed.SetSize(kSession, 1, 0, 1));
    EXPECT_ENGINE_ERROR(30389, closed.ReadFile(kSession, &byte, true, 1));
    EXPECT_ENGINE_ERROR(30389, closed.WriteFile(kSession, &byte, 0, 0, 1));
    EXPECT_ENGINE_ERROR(30383, f.file.CreateFile(kSession));
}

// A figure of this process from /proc/self/status, in kB (VmRSS now, VmHWM the peak).
std::int64_t MemoryKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a longer field name with the same beginning from matching. std::stoll
        // skips the blanks before the number and stops at the unit.
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// Lets the peak resident size start again from now; false where the kernel refuses.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers its output, so a refusal by the kernel shows in the state only after the
    // flush.
    clear.flush();
    return clear.good();
}

TEST(InternalDBTransactedAccessFile, ADamagedSizeIsRefusedBeforeItsMemoryIsTaken) {
    const struct {
        const char* what;
        std::uint8_t algorithm;  // written into the header over zlib's
        std::int32_t originalSize;
    } cases[] = {
        {"zlib asking for 2 GB", kCompressionZlib, 0x7FFFFFFF},
        {"bzip2 asking for 2 GB", kCompressionBzip, 0x7FFFFFFF},
        {"PPM asking for 1.5 GB", kCompressionPpm, 0x60000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.Write(Content(6000), kCompressionZlib, 6);
        auto raw = ReadWholeFile(f.db.name);
        std::uint8_t* header = raw.data() + kPageZero + f.file.GetFirstPage() * 4096 + 40;
        // Only the original size and the algorithm are overwritten; the stored size and the zlib
        // bytes stay as they were. The reader therefore meets a huge claim backed by very little
        // data.
        StoreLE<std::int32_t>(header + 5, c.originalSize);
        header[9] = c.algorithm;
        WriteWholeFile(f.db.name, raw);
        // Must come just before the measured read, or the peak would include memory taken earlier
        // in the process.
        const bool measured = ResetPeakMemory();
        const std::int64_t before = MemoryKb("VmRSS");
        EXPECT_ENGINE_ERROR(20189, f.ReadFresh());
        if (measured) {
            // Both figures are in kB, so the limit is 256 MB, far below the 1.5 GB that the
            // smallest claim asks for.
            EXPECT_LT(MemoryKb("VmHWM") - before, 256 * 1024) << "kB taken";
        }
    }
    // Content at deflate's highest ratio is still read.
    Fixture f;
    // Deflate can shrink data by about 1000 to 1, so these 4 MB of zeros store in roughly 4 KB. A
    // stricter limit on the claimed size would refuse this valid content.
    const std::vector<std::uint8_t> zeros(4 << 20, 0);
    f.Write(zeros, kCompressionZlib, 9);
    EXPECT_EQ(f.ReadFresh(), zeros);
}

TEST(InternalDBTransactedAccessFile, DamagedChainsEndInAnErrorNeverInALoop) {
    // 10000 bytes fill pages 0 to 2 of the chain and 60000 bytes fill pages 0 to 14. In the first
    // case the bad link sits on the last page needed, so a read that stops at the stored size does
    // not follow it.
    const struct {
        const char* what;
        int size;       // bytes of content, 10000 on three pages
        int page;       // index of the page whose link is damaged
        int link;       // -1 for the end, else the index it points back to
        bool readable;  // the pages the size needs are sound
    } cases[] = {
        {"last page links back to the first", 10000, 2, 0, true},
        {"second page links to itself", 10000, 1, 1, false},
        {"second page links back to the first", 10000, 1, 0, false},
        {"chain ends a page early", 10000, 1, -1, false},
        {"a long chain's later page links back past its eighth", 60000, 11, 9, false},
        {"a long chain's later page links back to its second", 60000, 11, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.Write(Content(c.size));
        const StoredChain chain = ReadStoredChain(f.db.name, f.file.GetFirstPage());
        ASSERT_GT(chain.pages.size(), static_cast<std::size_t>(c.page));
        auto raw = ReadWholeFile(f.db.name);
        // The table gives positions in the chain, which are turned into real page numbers here
        // because the pages need not be consecutive.
        StoreLE<std::int32_t>(raw.data() + kPageZero + chain.pages[c.page] * 4096 + 10,
                              c.link < 0 ? -1 : chain.pages[c.link]);
        WriteWholeFile(f.db.name, raw);
        if (c.readable) {
            EXPECT_EQ(f.ReadFresh(), Content(c.size));
        } else {
            EXPECT_ENGINE_ERROR(30388, f.ReadFresh());
        }
        auto other = f.db.Open();
        TZEMInternalDBTransactedAccessFile again(other.get(), kType);
        again.OpenFile(f.file.GetFirstPage());
        // Growing must find the last page; deleting walks the chain once.
        const auto more = Content(2 * c.size);
        if (!c.readable) {
            EXPECT_ENGINE_ERROR(30388, again.WriteFile(kSession, more.data(), 0, 0, 2 * c.size));
            // Drops whatever the failed growth had changed, so the later commit covers only the
            // deletion.
            other->Rollback(kSession);
        }
        // Has to return without an error for every kind of damage in the table, including the
        // links that form a loop.
        again.DeleteFile(kSession);
        other->Commit(kSession);
    }
}

}  // namespace
}  // namespace orlo::engine

// BLOB values on disk pages: sizes around the small/large boundary and whole pages, packed by
// every compression algorithm, written, committed, read back by a fresh page manager on the
// reopened file and decoded with the plain libraries; damaged pages and the 0x00FF
// reference of older writers.
#include "engine/storage/records/disk_blob_manager.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/compression/compressed_blob_stream.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/streams/temporary_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/file/page.h"
#include "engine/storage/records/field_manager.h"
#include "engine/storage/records/small_blob_page.h"
#include "engine/storage/session/local_blob_stream.h"
#include "engine/storage/tables/table_data.h"
#include "tests/engine/storage/record_store_util.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/block_cipher_check.h"
#include "tests/support/memory_page_store.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TestDatabase;

constexpr std::int32_t kSession = 0;
constexpr std::int32_t kBody = 4096 - 40;

struct Packed {
    Bytes bytes;
    TZEMBLOBDescriptor descriptor;
};

// Packs plain bytes through a writable local BLOB stream over memory.
Packed Pack(std::uint8_t algorithm, const Bytes& plain) {
    TZEMBLOBDescriptor d;
    d.CompressionAlgorithm = algorithm;
    d.CompressionLevel = 6;
    d.BlockSize = 3000;  // several blocks for the larger values
    TZEMLocalBLOBStream local(std::make_unique<TZEMTemporaryStream>(true), d, true, nullptr,
                              TZEMLocalBLOBStream::kModeWrite, 0);
    EXPECT_EQ(local.Write(plain.data(), static_cast<std::int32_t>(plain.size())),
              static_cast<std::int32_t>(plain.size()));
    Packed out{Bytes(static_cast<std::size_t>(local.Packed().Size())), local.Stream().Descriptor()};
    local.Packed().SetPosition(0);
    local.Packed().Read(out.bytes.data(), static_cast<std::int32_t>(out.bytes.size()));
    return out;
}

// Unpacks a stored block chain with zlib or bzip2 alone.
Bytes DecodeWithPlainLibrary(std::uint8_t algorithm, const Bytes& packed) {
    Bytes plain;
    for (std::size_t at = 0; at < packed.size();) {
        const auto compressed = LoadLE<std::int32_t>(packed.data() + at);
        const auto size = LoadLE<std::int32_t>(packed.data() + at + 4);
        Bytes block(static_cast<std::size_t>(size));
        const std::uint8_t* source = packed.data() + at + 20;
        if (algorithm == kCompressionZlib) {
            uLongf n = block.size();
            EXPECT_EQ(uncompress(block.data(), &n, source, static_cast<uLong>(compressed)), Z_OK);
        } else {
            unsigned n = static_cast<unsigned>(block.size());
            EXPECT_EQ(
                BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(block.data()), &n,
                                           const_cast<char*>(reinterpret_cast<const char*>(source)),
                                           static_cast<unsigned>(compressed), 0, 0),
                BZ_OK);
        }
        plain.insert(plain.end(), block.begin(), block.end());
        at += 20 + static_cast<std::size_t>(compressed);
    }
    return plain;
}

void FillCache(TZEMBlobCache& cache, const Packed& packed) {
    cache.SetData(packed.bytes.data(), static_cast<std::int64_t>(packed.bytes.size()));
    cache.BlockCount = static_cast<std::int32_t>(packed.descriptor.BlockCount);
    cache.Size = packed.descriptor.UncompressedSize;
    cache.Modified = true;
}

Bytes DataOf(const TZEMBlobCache& cache) {
    const auto* p = static_cast<const std::uint8_t*>(cache.Data);
    return p ? Bytes(p, p + cache.PackedSize()) : Bytes{};
}

TEST(DiskBlobManager, ValuesAroundPageBodiesRoundTripThroughTheFileWithEveryAlgorithm) {
    struct Case {
        const char* what;
        std::uint8_t algorithm;
        std::int64_t plainSize;  // = packed size for algorithm 0
    } cases[] = {
        {"empty", kCompressionNone, 0},
        {"one byte", kCompressionNone, 1},
        {"body - 25: the largest small value", kCompressionNone, kBody - 25},
        {"body - 24: the smallest large value", kCompressionNone, kBody - 24},
        {"one body", kCompressionNone, kBody},
        {"last data page ends at the body: the list gets a page", kCompressionNone, 3 * kBody - 32},
        {"three bodies", kCompressionNone, 3 * kBody},
        {"a list longer than one page", kCompressionNone, 1100 * std::int64_t{kBody}},
        {"zlib, one byte", kCompressionZlib, 1},
        {"zlib, around a body", kCompressionZlib, kBody - 24},
        {"zlib, several blocks", kCompressionZlib, 5 * kBody},
        {"bzip2, one byte", kCompressionBzip, 1},
        {"bzip2, around a body", kCompressionBzip, kBody - 25},
        {"bzip2, several blocks", kCompressionBzip, 5 * kBody},
        {"PPM, one byte", kCompressionPpm, 1},
        {"PPM, several blocks", kCompressionPpm, 4 * kBody},
    };
    TestDatabase db;
    std::vector<std::pair<Packed, TZEMBlobRef>> stored;
    std::int32_t root;
    {
        auto pm = db.Open();
        TZEMDiskBlobManager blobs(pm.get());
        blobs.CreatePageIndex();
        pm->Commit(TZEMPageManager::kInternalSession);
        unsigned seed = 1;
        for (const auto& c : cases) {
            Bytes plain = test::RandomBytes(static_cast<std::size_t>(c.plainSize), seed++);
            // Half of every value repeats, so that the coders have something to do.
            std::fill(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2),
                      'x');
            Packed packed = Pack(c.algorithm, plain);
            TZEMBlobCache cache;
            FillCache(cache, packed);
            TZEMBlobRef ref;
            blobs.WriteBlob(kSession, cache, ref);
            EXPECT_EQ(ref.BlobID == TZEMBlobRef::kLargeBlobID, !blobs.IsSmall(cache.PackedSize()))
                << c.what;
            EXPECT_NE(ref.BlobID, TZEMBlobRef::kAmbiguousBlobID);
            stored.emplace_back(std::move(packed), ref);
        }
        EXPECT_FALSE(blobs.IsSmall(kBody - 24));
        EXPECT_TRUE(blobs.IsSmall(kBody - 25));
        root = blobs.PageIndex.RootPageNo;
        pm->Commit(kSession, true);
    }
    auto pm = db.Open();
    TZEMDiskBlobManager blobs(pm.get());
    blobs.PageIndex.SetRootPageNo(root);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto& [packed, ref] = stored[i];
        const auto& c = cases[i];
        TZEMBlobCache cache;
        blobs.ReadBlob(kSession, cache, ref);
        EXPECT_FALSE(cache.Modified);
        EXPECT_EQ(cache.Size, c.plainSize) << c.what;
        EXPECT_EQ(cache.BlockCount, packed.descriptor.BlockCount) << c.what;
        ASSERT_TRUE(DataOf(cache) == packed.bytes) << c.what;

        // The value read back unpacks to the plain bytes, read-only and unwritable.
        auto copy = std::make_unique<TZEMTemporaryStream>(true);
        copy->Write(packed.bytes.data(), static_cast<std::int32_t>(packed.bytes.size()));
        TZEMLocalBLOBStream local(std::move(copy), packed.descriptor, false, nullptr,
                                  TZEMLocalBLOBStream::kModeRead, 0);
        Bytes plain(static_cast<std::size_t>(local.Size()));
        local.Read(plain.data(), static_cast<std::int32_t>(plain.size()));
        Bytes expected =
            test::RandomBytes(static_cast<std::size_t>(c.plainSize), static_cast<unsigned>(i + 1));
        std::fill(expected.begin(),
                  expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2), 'x');
        EXPECT_TRUE(plain == expected) << c.what;
        if (c.algorithm == kCompressionZlib || c.algorithm == kCompressionBzip) {
            EXPECT_TRUE(DecodeWithPlainLibrary(c.algorithm, packed.bytes) == expected) << c.what;
        }
        EXPECT_ENGINE_ERROR(10115, local.Write("a", 1));
        EXPECT_ENGINE_ERROR(10116, local.SetSize(0));
        EXPECT_EQ(local.Size(), c.plainSize) << "refused writes change nothing";
    }
}

class BlobPages : public ::testing::Test {
  protected:
    BlobPages() : blobs(&store) {
        blobs.CreatePageIndex();
        store.Commit(TZEMPageManager::kInternalSession);
    }
    ~BlobPages() override { store.Rollback(kSession); }

    TZEMBlobRef Write(std::int64_t packedSize, std::uint8_t fill) {
        TZEMBlobCache cache;
        const Bytes bytes(static_cast<std::size_t>(packedSize), fill);
        cache.SetData(bytes.data(), packedSize);
        cache.Size = packedSize;
        TZEMBlobRef ref;
        blobs.WriteBlob(kSession, cache, ref);
        return ref;
    }
    Bytes Read(const TZEMBlobRef& ref) {
        TZEMBlobCache cache;
        blobs.ReadBlob(kSession, cache, ref);
        return DataOf(cache);
    }
    std::uint8_t* Body(std::int32_t pageNo) {
        page_ = store.GetPage(kSession, pageNo, TZEMDiskBlobManager::kBlobPageType, false);
        page_->Modified = true;
        store.ReleasePage(page_);
        return page_->GetData();
    }

    test::MemoryPageStore store;
    TZEMDiskBlobManager blobs;
    TZEMPage* page_ = nullptr;
};

TEST_F(BlobPages, SmallValuesSharePagesAndEmptyPagesAndLargeChainsGoAtCommit) {
    store.Commit(kSession);
    const std::int32_t baseline = store.LivePages();
    const TZEMBlobRef a = Write(100, 'a'), b = Write(200, 'b'), c = Write(300, 'c');
    EXPECT_EQ(a.PageNo, b.PageNo);
    EXPECT_EQ(b.PageNo, c.PageNo);
    EXPECT_EQ(blobs.PageIndex.GetUsedBytes(kSession, a.PageNo), 600 + 3 * 22);
    TZEMBlobRef large = Write(3 * kBody, 'L');
    store.Commit(kSession);
    EXPECT_EQ(store.LivePages(), baseline + 1 + 4) << "small page, 4 data pages, list on the last";

    TZEMBlobRef gone = b;
    blobs.DeleteBlob(kSession, gone);
    EXPECT_EQ(gone.PageNo, -1);
    EXPECT_TRUE(Read(a) == Bytes(100, 'a'));
    EXPECT_TRUE(Read(c) == Bytes(300, 'c')) << "the later entry moved down intact";
    EXPECT_ENGINE_ERROR(20171, Read(b));
    blobs.DeleteBlob(kSession, large);
    TZEMBlobRef ra = a, rc = c;
    blobs.DeleteBlob(kSession, ra);
    blobs.DeleteBlob(kSession, rc);
    EXPECT_EQ(blobs.PageIndex.GetUsedBytes(kSession, a.PageNo), -1);
    store.Commit(kSession);
    EXPECT_EQ(store.LivePages(), baseline);
}

// A page index that counts fewer bytes than the page holds sends a value to a page without
// room: the write is refused, naming what the index counts, and the page keeps its entries.
TEST_F(BlobPages, PageIndexCountingTooLittleRefusesTheWriteAndNamesItsCount) {
    const TZEMBlobRef a = Write(2000, 'a');
    blobs.PageIndex.RemoveUsedBytes(kSession, 1500, a.PageNo);
    try {
        Write(2500, 'b');
        ADD_FAILURE() << "the full page took the value";
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 20290);
        EXPECT_NE(std::string(e.what()).find("SizeInBlobPageIndex=522"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(Read(a) == Bytes(2000, 'a'));
}

TEST_F(BlobPages, NewIdsSkipTakenOnesAndTheAmbiguousId) {
    TZEMPage* page = store.AddNewPage(kSession, TZEMDiskBlobManager::kBlobPageType);
    TZEMSmallBlobPage small(page);
    TZEMBlobCache empty;
    TZEMBlobRef ref;
    // Entries with ids 2, 3, 4 and a count of 3: the next id is 5.
    for (std::uint16_t id : {2, 3, 4}) {
        small.AddBlob(empty, ref, [] { return 0; });
        StoreLE<std::uint16_t>(page->GetData() + small.GetEntry(small.GetBlobCount() - 1), id);
    }
    EXPECT_EQ(small.NewBlobID(), 5);
    // A count of 255 would give 0x00FF: it is skipped.
    StoreLE<std::uint16_t>(page->GetData(), 255);
    EXPECT_ENGINE_ERROR(20173, small.NewBlobID());  // 255 entries do not fit this body
    StoreLE<std::uint16_t>(page->GetData(), 3);
    for (int i = 3; i < 150; ++i) small.AddBlob(empty, ref, [] { return 0; });
    for (std::uint16_t i = 0; i < 150; ++i) {
        StoreLE<std::uint16_t>(page->GetData() + small.GetEntry(i),
                               static_cast<std::uint16_t>(i + 106));
    }
    EXPECT_EQ(small.NewBlobID(), 0x100) << "150 taken, 0xFF skipped";
    store.ReleasePage(page);
}

// The id a new entry gets, against the search entry by entry through FindEntry, over
// pages of random sizes whose ids are runs from the count on, from near the reserved ids and
// scattered (a fixed seed, printed on failure).
TEST_F(BlobPages, NewIdIsTheOneTheEntryByEntrySearchGives) {
    TZEMPage* page = store.AddNewPage(kSession, TZEMDiskBlobManager::kBlobPageType);
    TZEMSmallBlobPage small(page);
    TZEMBlobCache empty;
    TZEMBlobRef ref;
    auto bySearch = [&small] {
        std::uint16_t id = small.GetBlobCount();
        for (;;) {
            if (id == TZEMBlobRef::kAmbiguousBlobID) ++id;
            if (id == TZEMBlobRef::kLargeBlobID) id = 0;
            if (small.FindEntry(id) < 0) return id;
            ++id;
        }
    };
    const std::uint32_t seed = 20261213;
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        StoreLE<std::uint16_t>(page->GetData(), 0);
        const int count = static_cast<int>(random() % 180);
        for (int i = 0; i < count; ++i) small.AddBlob(empty, ref, [] { return 0; });
        const int kind = round % 3;
        const std::uint16_t start = kind == 0 ? static_cast<std::uint16_t>(count)
                                    : kind == 1
                                        ? static_cast<std::uint16_t>(0xFFFF - random() % 200)
                                        : static_cast<std::uint16_t>(random());
        for (int i = 0; i < count; ++i) {
            // Runs of consecutive ids with gaps now and then, some from below the count.
            const auto id = static_cast<std::uint16_t>(
                kind == 2 ? random() % 400 : start + i + (random() % 8 == 0 ? 1 : 0) - count / 4);
            StoreLE<std::uint16_t>(page->GetData() + small.GetEntry(i), id);
        }
        ASSERT_EQ(small.NewBlobID(), bySearch()) << "seed " << seed << ", round " << round;
    }
    store.ReleasePage(page);
}

// AddBlob and DeleteBlob with one walk over the entries against a walk per answer, over
// random bodies (a fixed seed, printed on failure): entries of random sizes whose ids run
// from the count, near the reserved ids, scattered or repeated; values that fit, fill the
// page to the byte or miss by one; ids present, repeated and missing; a count beyond the
// entries and a packed size beyond the body. Both give the same id, freed size, error code
// and text, and page bytes. So does a replacement (an add, then the delete of an entry) whose
// delete takes the entry's place noted by the add's one walk, against one that walks again.
TEST_F(BlobPages, OneWalkAddsAndDeletesAsAWalkPerAnswer) {
    TZEMPage* page = store.AddNewPage(kSession, TZEMDiskBlobManager::kBlobPageType);
    TZEMSmallBlobPage small(page);
    const std::int32_t bodySize = page->GetDataSize();
    const std::uint32_t seed = 20261215;
    std::mt19937 random(seed);
    auto below = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    struct Outcome {
        std::string answer;  // the id or freed size, or the error's code and text
        Bytes body;
        bool operator==(const Outcome&) const = default;
    };
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round);
        Bytes body(static_cast<std::size_t>(bodySize), 0);
        const std::int32_t count = below(120);
        const std::int32_t kind = round % 4;
        const auto start = static_cast<std::uint16_t>(kind == 0   ? count
                                                      : kind == 1 ? 0xFFFF - below(150)
                                                      : kind == 2 ? 0xFF - below(150)
                                                                  : random());
        std::int32_t at = 2;
        std::vector<std::uint16_t> ids;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t packed = below(4) == 0 ? 0 : below(24);
            if (at + TZEMSmallBlobPage::kEntryHeaderSize + packed > bodySize) break;
            const auto id = static_cast<std::uint16_t>(
                kind == 3 ? below(300) : start + i + (below(6) == 0 ? 1 : 0) - count / 3);
            ids.push_back(id);
            TZEMBlobEntryHeader{id, 1, packed, packed}.Store(body.data() + at);
            for (std::int32_t b = 0; b < packed; ++b) {
                body[static_cast<std::size_t>(at + TZEMSmallBlobPage::kEntryHeaderSize + b)] =
                    static_cast<std::uint8_t>(random());
            }
            at += TZEMSmallBlobPage::kEntryHeaderSize + packed;
        }
        StoreLE<std::uint16_t>(body.data(), static_cast<std::uint16_t>(ids.size()));
        const std::int32_t damage = below(8);
        if (damage == 0)
            StoreLE<std::uint16_t>(body.data(),
                                   static_cast<std::uint16_t>(ids.size() + 1 + below(2000)));
        if (damage == 1 && !ids.empty()) {
            // The packed size of a random entry runs past the body.
            std::int32_t entry = 2;
            for (std::int32_t i = below(static_cast<std::uint32_t>(ids.size())); i > 0; --i) {
                entry += TZEMSmallBlobPage::kEntryHeaderSize +
                         static_cast<std::int32_t>(LoadLE<std::int64_t>(body.data() + entry + 6));
            }
            StoreLE<std::int64_t>(body.data() + entry + 6, bodySize);
        }
        const std::int32_t room = bodySize - at - TZEMSmallBlobPage::kEntryHeaderSize;
        const std::int32_t valueSize = std::max(0, below(3) == 0 ? room + below(2) : below(60));
        const std::uint16_t deleted =
            !ids.empty() && below(4) != 0
                ? ids[static_cast<std::size_t>(below(static_cast<std::uint32_t>(ids.size())))]
                : static_cast<std::uint16_t>(random());
        const Bytes value(static_cast<std::size_t>(valueSize), 'v');
        enum Operation { kAdd, kDelete, kReplace };
        // oneWalk for a replacement: the delete takes the place the add noted.
        auto run = [&](bool oneWalk, Operation operation) {
            test::ScopedSwitch walk(TZEMSmallBlobPage::OneWalkAllowed,
                                    oneWalk || operation == kReplace);
            std::memcpy(page->GetData(), body.data(), body.size());
            Outcome outcome;
            try {
                TZEMSmallBlobPage::EntryPlace place;
                if (operation != kDelete) {
                    TZEMBlobCache cache;
                    cache.SetData(value.data(), valueSize);
                    TZEMBlobRef ref;
                    small.AddBlob(
                        cache, ref, [] { return 77; }, deleted, oneWalk ? &place : nullptr);
                    outcome.answer = "id " + std::to_string(ref.BlobID);
                }
                if (operation != kAdd) {
                    std::int32_t freed = 0;
                    small.DeleteBlob({page->PageNo, deleted}, freed, &place);
                    outcome.answer += " freed " + std::to_string(freed);
                }
                if (operation == kReplace && oneWalk && !place.known &&
                    std::find(ids.begin(), ids.end(), deleted) != ids.end()) {
                    outcome.answer += " (the add noted no place)";
                }
            } catch (const EZEMException& e) {
                outcome.answer = std::to_string(e.NativeError()) + " " + e.what();
            }
            outcome.body.assign(page->GetData(), page->GetData() + bodySize);
            return outcome;
        };
        for (const Operation operation : {kAdd, kDelete, kReplace}) {
            const Outcome walkPerAnswer = run(false, operation);
            ASSERT_TRUE(run(true, operation) == walkPerAnswer)
                << "operation " << operation << ": " << walkPerAnswer.answer;
        }
    }
    store.ReleasePage(page);
}

// The new id read off the noted ids a word at a time against the candidates tried one by
// one, through NewBlobID and AddBlob with and without the one walk, over bodies whose ids
// run from about the count with a gap at or beside a word's edge, run through the reserved
// 0x00FF, or are scattered (a fixed seed, printed on failure): the same id and page bytes.
TEST_F(BlobPages, NewIdByWordsIsTheOneTheTriesGive) {
    constexpr std::int32_t kGaps[] = {0, 1, 62, 63, 64, 65, 127, 128, 129, 191, 192};
    const std::uint32_t seed = 20261216;
    std::mt19937 random(seed);
    auto below = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    TZEMPage* page = store.AddNewPage(kSession, TZEMDiskBlobManager::kBlobPageType);
    TZEMSmallBlobPage small(page);
    const std::int32_t bodySize = page->GetDataSize();
    const std::int32_t fit = (bodySize - 2) / TZEMSmallBlobPage::kEntryHeaderSize - 1;
    for (int round = 0; round < 900; ++round) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << round);
        const std::int32_t count = below(static_cast<std::uint32_t>(fit + 1));
        const std::int32_t kind = round % 3;
        const std::int32_t start = kind == 0 ? count + below(7) - 3 : 0xFF - below(count + 2);
        const std::int32_t gap = below(2) == 0 ? kGaps[below(std::size(kGaps))] : below(200);
        Bytes body(static_cast<std::size_t>(bodySize), 0);
        StoreLE<std::uint16_t>(body.data(), static_cast<std::uint16_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const auto id = static_cast<std::uint16_t>(
                kind == 2 ? below(400) : start + i + (i + start - count >= gap ? 1 : 0));
            TZEMBlobEntryHeader{id, 1, 0, 0}.Store(body.data() + 2 +
                                                   i * TZEMSmallBlobPage::kEntryHeaderSize);
        }
        auto run = [&](bool byWords, bool oneWalk, bool add) {
            test::ScopedSwitch words(TZEMSmallBlobPage::FreeIDByWordsAllowed, byWords);
            test::ScopedSwitch walk(TZEMSmallBlobPage::OneWalkAllowed, oneWalk);
            std::memcpy(page->GetData(), body.data(), body.size());
            TZEMBlobRef ref;
            if (add) {
                small.AddBlob(TZEMBlobCache(), ref, [] { return 0; });
            } else {
                ref.BlobID = small.NewBlobID();
            }
            Bytes after(page->GetData(), page->GetData() + bodySize);
            after.push_back(static_cast<std::uint8_t>(ref.BlobID));
            after.push_back(static_cast<std::uint8_t>(ref.BlobID >> 8));
            return after;
        };
        for (const bool oneWalk : {true, false}) {
            for (const bool add : {true, false}) {
                ASSERT_TRUE(run(true, oneWalk, add) == run(false, oneWalk, add))
                    << (add ? "add" : "new id") << (oneWalk ? ", one walk" : "");
            }
        }
    }
    store.ReleasePage(page);
}

TEST(DiskBlobManager, DamagedPagesAndMissingIdsRaise) {
    enum Target { kSmall, kLarge };
    const struct {
        const char* what;
        Target target;
        std::int32_t at;  // body offset of the damage, -1 for none
        std::int64_t value;
        std::int32_t width;
        std::uint16_t blobId;  // 0: the reference as written
        std::int32_t code;
    } cases[] = {
        {"a missing id", kSmall, -1, 0, 0, 77, 20171},
        {"a count beyond the body, walked past", kSmall, 0, 500, 2, 77, 20173},
        {"a packed size beyond the body", kSmall, 2 + 6, kBody, 8, 0, 20173},
        {"a list count that does not fit the size", kLarge, 28, 900, 4, 0, 20173},
        {"a negative packed size", kLarge, 6, -5, 8, 0, 20173},
        {"a list page out of the file", kLarge, 22, 1 << 20, 4, 0, 20153},
    };
    for (const auto& c : cases) {
        test::MemoryPageStore store;
        store.Capacity = 0;  // every read comes from the stored bytes
        TZEMDiskBlobManager blobs(&store);
        blobs.CreatePageIndex();
        store.Commit(TZEMPageManager::kInternalSession);
        TZEMBlobCache cache;
        const Bytes bytes(c.target == kSmall ? 50 : 2 * kBody, 'v');
        cache.SetData(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        TZEMBlobRef ref;
        blobs.WriteBlob(kSession, cache, ref);
        store.Commit(kSession);
        if (c.at >= 0) {
            std::uint8_t* body = store.Stored(ref.PageNo).data() + 40 + c.at;
            if (c.width == 2) StoreLE<std::uint16_t>(body, static_cast<std::uint16_t>(c.value));
            if (c.width == 4) StoreLE<std::int32_t>(body, static_cast<std::int32_t>(c.value));
            if (c.width == 8) StoreLE<std::int64_t>(body, c.value);
        }
        if (c.blobId != 0) ref.BlobID = c.blobId;
        TZEMBlobCache read;
        SCOPED_TRACE(c.what);
        EXPECT_ENGINE_ERROR(c.code, blobs.ReadBlob(kSession, read, ref));
        EXPECT_ENGINE_ERROR(c.code, blobs.DeleteBlob(kSession, ref));
        store.Rollback(kSession);
    }
}

TEST_F(BlobPages, TheAmbiguousIdOfOlderFilesIsReadByGuessAndFreedOnlyWhenChecked) {
    // An older writer marked a large value 0x00FF.
    const TZEMBlobRef large = Write(2 * kBody, 'L');
    const TZEMBlobRef asOld{large.PageNo, TZEMBlobRef::kAmbiguousBlobID};
    EXPECT_TRUE(Read(asOld) == Bytes(2 * kBody, 'L'));
    // A small value with id 0x00FF (given out by older writers) is read as small.
    const TZEMBlobRef small = Write(40, 's');
    StoreLE<std::uint16_t>(Body(small.PageNo) + 2, TZEMBlobRef::kAmbiguousBlobID);
    const TZEMBlobRef smallOld{small.PageNo, TZEMBlobRef::kAmbiguousBlobID};
    EXPECT_TRUE(Read(smallOld) == Bytes(40, 's'));
    TZEMBlobRef ref = smallOld;
    blobs.DeleteBlob(kSession, ref);
    EXPECT_THROW(Read(smallOld), EZEMException) << "neither reading finds it";
    ref = asOld;
    blobs.DeleteBlob(kSession, ref);
    store.Commit(kSession);
}

TEST(DiskBlobManager, HandlesAreTrustedOnlyForTheirOwnBufferAndColumn) {
    test::MemoryPageStore store;
    TZEMDiskBlobManager blobs(&store);
    std::uint8_t bufferA[8], bufferB[8];
    std::uint32_t a = 0, b = 0;
    blobs.NewCache(bufferA, 1, a);
    EXPECT_NE(a, 0u);
    EXPECT_NE(blobs.FindCache(a, bufferA, 1), nullptr);
    EXPECT_EQ(blobs.FindCache(a, bufferB, 1), nullptr);
    EXPECT_EQ(blobs.FindCache(a, bufferA, 2), nullptr);
    EXPECT_EQ(blobs.FindCache(0, bufferA, 1), nullptr);
    EXPECT_EQ(blobs.FindCache(99, bufferA, 1), nullptr);
    EXPECT_ENGINE_ERROR(20150, blobs.CheckNoCaches());
    blobs.FreeCache(a);
    blobs.NewCache(bufferB, 1, b);
    EXPECT_EQ(b, a) << "the handle is reused";
    EXPECT_EQ(blobs.FindCache(a, bufferA, 1), nullptr) << "but not trusted by its old buffer";
    blobs.FreeCache(b);
    blobs.CheckNoCaches();
}

// The record level: a memory record buffer with a BLOB column whose values go through
// streams into caches and are stored, replaced and deleted when the record is saved.
class BlobRecords : public BlobPages {
  protected:
    BlobRecords() : fields(nullptr) {
        testing::DefineFields(fields.FieldDefs, {{"ID", aftInteger, 0}, {"DATA", aftBlob, 0}});
        fields.FieldDefs.GetFieldDef(1)->BlobBlockSize = 3000;
        fields.FieldDefs.GetFieldDef(1)->BlobCompressionAlgorithm = kCompressionZlib;
        records.RecordSize = fields.FieldDefs.GetMemoryRecordSize();
        blobs.FieldManager = &fields;
        blobs.RecordManager = &records;
        buffer = testing::NullRecord(fields.FieldDefs);
    }
    void Put(const std::string& value) {
        std::unique_ptr<TZEMLocalBLOBStream> stream(blobs.OpenBlobStream(
            kSession, buffer.data(), 1, TZEMLocalBLOBStream::kModeWrite, true));
        WriteBufferChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 1);
        stream->Modified = true;
        blobs.StoreFromStream(buffer.data(), 1, *stream);
    }
    std::string Get(std::uint8_t* record) {
        std::unique_ptr<TZEMLocalBLOBStream> stream(
            blobs.OpenBlobStream(kSession, record, 1, TZEMLocalBLOBStream::kModeRead, true));
        std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
        ReadBufferChecked(value.data(), static_cast<std::int32_t>(value.size()), *stream, 1);
        blobs.FreeBlobCache(record, 1, false);
        return value;
    }
    TZEMBlobRef Ref() {
        TZEMBlobRef ref;
        blobs.GetBlobRef(buffer.data(), 1, ref);
        return ref;
    }

    TZEMBaseFieldManager fields;
    testing::MapRecordManager records;
    Bytes buffer;
};

TEST_F(BlobRecords, SavedValuesAreReplacedAndDeletedWithTheirRecords) {
    store.Commit(kSession);
    const std::int32_t baseline = store.LivePages();
    const std::string small(100, 's'), large = std::string(20000, 'L') + "end";
    Put(small);
    EXPECT_FALSE(GetBufferBit(1, buffer.data()));
    blobs.SaveRecordBlobs(kSession, buffer.data());
    EXPECT_EQ(blobs.CacheCount(), 0) << "a saved cache is released";
    const TZEMBlobRef first = Ref();
    EXPECT_TRUE(first.Stored());
    EXPECT_EQ(Get(buffer.data()), small);
    blobs.SaveRecordBlobs(kSession, buffer.data());
    EXPECT_EQ(Ref().PageNo, first.PageNo) << "an untouched column keeps its value";
    Put(large);
    blobs.SaveRecordBlobs(kSession, buffer.data());
    EXPECT_NE(Ref().BlobID, first.BlobID);
    EXPECT_ENGINE_ERROR(20171, Read(first));
    EXPECT_EQ(Get(buffer.data()), large);
    // Copied in stored form into another record, both records hold the value.
    const void* data = nullptr;
    TZEMBlobHeader info;
    blobs.ReadBlobData(kSession, buffer.data(), data, info, 1);
    EXPECT_EQ(info.UncompressedSize, static_cast<std::int64_t>(large.size()));
    Bytes other = testing::NullRecord(fields.FieldDefs);
    blobs.WriteBlobData(other.data(), data, info, 1);
    blobs.FreeBlobCache(buffer.data(), 1, false);
    blobs.SaveRecordBlobs(kSession, other.data());
    EXPECT_EQ(Get(other.data()), large);
    // Emptying the column makes it NULL and deletes the value at the next save.
    Put("");
    EXPECT_TRUE(GetBufferBit(1, buffer.data()));
    blobs.SaveRecordBlobs(kSession, buffer.data());
    EXPECT_FALSE(Ref().Stored());
    // The table emptied: every stored record's value goes, and with it every page.
    TZEMRecordID id{};
    records.InsertRecord(kSession, other.data(), id);
    blobs.DeleteAllBlobs(kSession);
    store.Commit(kSession);
    EXPECT_EQ(store.LivePages(), baseline);
    EXPECT_EQ(blobs.CacheCount(), 0);
}

// What a read-only stream over a stored value gives: its size and bytes read in pieces of
// 1000, or where it raises, and the caches listed afterwards. With a spare, the stream may be
// made of it, and is let go into it afterwards, as a cursor keeps its read streams.
std::string ReadTranscript(TZEMDiskBlobManager& blobs, std::uint8_t* record,
                           std::unique_ptr<TZEMLocalBLOBStream>* spare = nullptr) {
    std::string transcript;
    try {
        std::unique_ptr<TZEMLocalBLOBStream> stream(
            blobs.OpenBlobStream(kSession, record, 1, TZEMLocalBLOBStream::kModeRead, true, spare));
        struct Keep {
            std::unique_ptr<TZEMLocalBLOBStream>& stream;
            std::unique_ptr<TZEMLocalBLOBStream>* spare;
            ~Keep() {
                if (spare == nullptr || !stream->ReadsCache()) return;
                stream->LetGo();
                *spare = std::move(stream);
            }
        } keep{stream, spare};
        transcript = "size " + std::to_string(stream->GetSize()) + ":";
        try {
            char piece[1000];
            for (std::int32_t n; (n = stream->Read(piece, sizeof piece)) > 0;) {
                transcript += " " + std::to_string(n) + " " + std::string(piece, 8);
            }
        } catch (const EZEMException& e) {
            transcript += " read raised " + std::to_string(e.NativeError()) + " " + e.what();
        }
    } catch (const EZEMException& e) {
        transcript = "open raised " + std::to_string(e.NativeError()) + " " + e.what();
    }
    transcript += ", caches " + std::to_string(blobs.CacheCount());
    blobs.FreeBlobCache(record, 1, false);
    return transcript + ", then " + std::to_string(blobs.CacheCount());
}

// A cache freed while a read stream still shares it is never filled with the next value read:
// the stream reads on the value it opened, whether the next value's packed bytes are as
// large, larger or span pages, and the next read gives its own value.
TEST_F(BlobRecords, AFreedCacheAStreamStillReadsIsNotFilledAgain) {
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    const std::string first(300, 'a');
    const struct {
        const char* what;
        std::string next;
    } cases[] = {
        {"packed as large", std::string(300, 'b')},
        {"packed larger", noise},
        {"spanning pages", noise + noise},
    };
    for (const bool spare : {true, false}) {
        test::ScopedSwitch allowed(TZEMDiskBlobManager::SpareCacheAllowed, spare);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (spare ? ", spare kept" : ", no spare"));
            buffer = testing::NullRecord(fields.FieldDefs);
            Put(first);
            blobs.SaveRecordBlobs(kSession, buffer.data());
            Bytes held = buffer;
            buffer = testing::NullRecord(fields.FieldDefs);
            Put(c.next);
            blobs.SaveRecordBlobs(kSession, buffer.data());
            Get(held.data());  // a cache of the first value's size freed before
            std::unique_ptr<TZEMLocalBLOBStream> stream(blobs.OpenBlobStream(
                kSession, held.data(), 1, TZEMLocalBLOBStream::kModeRead, true));
            std::string head(100, '\0');
            ASSERT_EQ(stream->Read(head.data(), 100), 100);
            blobs.FreeBlobCache(held.data(), 1, true);
            EXPECT_EQ(Get(buffer.data()), c.next);
            EXPECT_EQ(Get(buffer.data()), c.next) << "again";
            std::string rest(first.size(), '\0');
            rest.resize(static_cast<std::size_t>(
                stream->Read(rest.data(), static_cast<std::int32_t>(rest.size()))));
            EXPECT_EQ(head + rest, first);
            stream.reset();
            EXPECT_EQ(Get(held.data()), first);
            EXPECT_EQ(blobs.CacheCount(), 0);
        }
    }
}

// Damaged and short packed values read through a stream sharing the column's cache raise
// what a stream over a copy raises, where it raises, and leave the same caches.
TEST_F(BlobRecords, DamagedValuesRaiseThroughSharedCachesAsThroughCopies) {
    Bytes plain(8000);
    std::mt19937 rng(3);
    for (std::uint8_t& byte : plain) byte = static_cast<std::uint8_t>('a' + rng() % 6);
    const Packed good = Pack(kCompressionZlib, plain);  // blocks of 3000, 3000 and 2000
    const std::size_t second = 20 + LoadLE<std::uint32_t>(good.bytes.data());
    TZEMBlobHeader goodHeader;
    goodHeader.BlockCount = static_cast<std::int32_t>(good.descriptor.BlockCount);
    goodHeader.UncompressedSize = good.descriptor.UncompressedSize;
    goodHeader.StoredSize = static_cast<std::int64_t>(good.bytes.size());
    const struct {
        const char* what;
        std::function<void(Bytes&, TZEMBlobHeader&)> damage;
        const char* raised;  // where the stream raises, nullptr when it reads the value
    } cases[] = {
        {"the value whole", [](Bytes&, TZEMBlobHeader&) {}, nullptr},
        {"the second block's CRC", [&](Bytes& b, TZEMBlobHeader&) { b[second + 8] ^= 1; },
         "read raised 10089"},
        {"a byte of the first block's body", [](Bytes& b, TZEMBlobHeader&) { b[40] ^= 0x5A; },
         "read raised"},
        {"a compressed size past the end",
         [&](Bytes& b, TZEMBlobHeader&) { StoreLE<std::int32_t>(b.data() + second, 90000); },
         "open raised"},
        {"the last block larger than a block",
         [](Bytes& b, TZEMBlobHeader&) { StoreLE<std::int32_t>(b.data() + 4, 3001); },
         "open raised 10088"},
        {"a size one more than the blocks hold",
         [](Bytes&, TZEMBlobHeader& h) { ++h.UncompressedSize; }, "open raised 10088"},
        {"one block less than the chain", [](Bytes&, TZEMBlobHeader& h) { --h.BlockCount; },
         "open raised 10088"},
        {"the last five bytes cut off",
         [](Bytes& b, TZEMBlobHeader&) { b.erase(b.end() - 5, b.end()); }, "open raised 10082"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good.bytes;
        TZEMBlobHeader header;
        header.BlockCount = static_cast<std::int32_t>(good.descriptor.BlockCount);
        header.UncompressedSize = good.descriptor.UncompressedSize;
        c.damage(bytes, header);
        header.StoredSize = static_cast<std::int64_t>(bytes.size());
        buffer = testing::NullRecord(fields.FieldDefs);
        blobs.WriteBlobData(buffer.data(), bytes.data(), header, 1);
        blobs.SaveRecordBlobs(kSession, buffer.data());
        std::string copied;
        {
            test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, false);
            test::ScopedSwitch blocks(TZEMCompressedBLOBStream::InPlaceReadsAllowed, false);
            test::ScopedSwitch chain(TZEMCompressedBLOBStream::ChainReadInPlaceAllowed, false);
            test::ScopedSwitch spare(TZEMDiskBlobManager::SpareCacheAllowed, false);
            copied = ReadTranscript(blobs, buffer.data());
        }
        EXPECT_EQ(ReadTranscript(blobs, buffer.data()), copied);
        // Again through a stream kept from reading the good value of the same column.
        std::unique_ptr<TZEMLocalBLOBStream> spare;
        buffer = testing::NullRecord(fields.FieldDefs);
        blobs.WriteBlobData(buffer.data(), good.bytes.data(), goodHeader, 1);
        blobs.SaveRecordBlobs(kSession, buffer.data());
        EXPECT_EQ(ReadTranscript(blobs, buffer.data(), &spare).find("raised"), std::string::npos);
        const TZEMLocalBLOBStream* kept = spare.get();
        ASSERT_NE(kept, nullptr);
        blobs.WriteBlobData(buffer.data(), bytes.data(), header, 1);
        blobs.SaveRecordBlobs(kSession, buffer.data());
        EXPECT_EQ(ReadTranscript(blobs, buffer.data(), &spare), copied) << "through a kept stream";
        EXPECT_EQ(spare.get(), copied.rfind("open raised", 0) == 0 ? nullptr : kept);
        if (c.raised == nullptr) {
            EXPECT_EQ(copied.find("raised"), std::string::npos) << copied;
        } else {
            EXPECT_NE(copied.find(c.raised), std::string::npos) << copied;
        }
    }
    // Stored entries that name a negative size, then no packed bytes (last: the entries after
    // it no longer walk): the cache read for the stream goes again as the stream fails.
    const struct {
        const char* what;
        std::int32_t at;  // in the entry
        std::int64_t value;
        const char* raised;
    } entries[] = {
        {"a negative size", 14, -7, "open raised 20248"},
        {"no packed bytes", 6, 0, "open raised 20161"},
    };
    for (const auto& c : entries) {
        SCOPED_TRACE(c.what);
        buffer = testing::NullRecord(fields.FieldDefs);
        Put("a value");
        blobs.SaveRecordBlobs(kSession, buffer.data());
        const TZEMBlobRef ref = Ref();
        TZEMPage* page =
            store.GetPage(kSession, ref.PageNo, TZEMDiskBlobManager::kBlobPageType, false);
        const std::int32_t at = TZEMSmallBlobPage(page).FindEntry(ref.BlobID);
        StoreLE<std::int64_t>(page->GetData() + at + c.at, c.value);
        page->Modified = true;
        store.ReleasePage(page);
        std::string copied;
        {
            test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, false);
            copied = ReadTranscript(blobs, buffer.data());
        }
        EXPECT_EQ(copied.rfind(c.raised, 0), 0u) << copied;
        EXPECT_EQ(ReadTranscript(blobs, buffer.data()), copied);
    }
    // A column that is not NULL but names no stored value, and one that names a missing id.
    buffer = testing::NullRecord(fields.FieldDefs);
    SetBufferBit(false, 1, buffer.data());
    const std::string none = ReadTranscript(blobs, buffer.data());
    EXPECT_EQ(none.rfind("open raised 20162", 0), 0u) << none;
    {
        test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, false);
        EXPECT_EQ(ReadTranscript(blobs, buffer.data()), none);
    }
    Put("a value");
    blobs.SaveRecordBlobs(kSession, buffer.data());
    TZEMBlobRef ref = Ref();
    ref.BlobID = 4321;
    blobs.SetBlobRef(buffer.data(), 1, ref);
    const std::string missing = ReadTranscript(blobs, buffer.data());
    EXPECT_EQ(missing.rfind("open raised 20171", 0), 0u) << missing;
    test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, false);
    EXPECT_EQ(ReadTranscript(blobs, buffer.data()), missing);
}

// A stream sharing a cache reads on after the cache is let go and replaced by a new value of
// the column, as a stream over a copy does.
TEST_F(BlobRecords, AStreamReadsItsValueAfterItsCacheIsReplaced) {
    Put(std::string(7000, 'o') + "old end");
    blobs.SaveRecordBlobs(kSession, buffer.data());
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared cache" : "copy");
        test::ScopedSwitch copies(TZEMDiskBlobManager::CacheStreamsAllowed, shared);
        std::unique_ptr<TZEMLocalBLOBStream> held(
            blobs.OpenBlobStream(kSession, buffer.data(), 1, TZEMLocalBLOBStream::kModeRead, true));
        EXPECT_EQ(blobs.CacheCount(), 1);
        std::string head(10, '\0');
        ReadBufferChecked(head.data(), 10, *held, 1);
        blobs.FreeBlobCache(buffer.data(), 1, true);
        Put(std::string(9000, 'n'));  // a new modified cache for the column
        std::string rest(7000 - 10 + 7, '\0');
        ReadBufferChecked(rest.data(), static_cast<std::int32_t>(rest.size()), *held, 1);
        EXPECT_EQ(head + rest, std::string(7000, 'o') + "old end");
        held.reset();
        EXPECT_EQ(blobs.CacheCount(), 1) << "the new value's cache";
        blobs.FreeBlobCache(buffer.data(), 1, true);
        Put(std::string(7000, 'o') + "old end");
        blobs.SaveRecordBlobs(kSession, buffer.data());
    }
}

}  // namespace
}  // namespace orlo::engine

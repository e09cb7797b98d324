// Files written by earlier builds stay readable and byte-identical. fixtures/ holds one fixed
// workload (a table with plain, zlib and bzip2 BLOB columns, a wide-string column and four
// indexes, after inserts, edits and deletes) written as a plain file and as encrypted twins.
// Each fixture must read back record for record through every index, and the same workload
// written now must give the fixture's bytes page for page. zlib and bzip2 outputs of fixed
// inputs keep their recorded checksums. To rewrite the fixtures after a deliberate format
// change: ORLO_WRITE_STORED_FORMAT_FIXTURES=<folder> engine_storage_tests
// --gtest_filter='StoredFormat*'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/hashes/crc32.h"
#include "engine/foundation/search/scan_search_condition.h"
#include "engine/storage/session/local_blob_stream.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/engine/storage/table_blob_util.h"

namespace orlo::engine::testing {
namespace {

constexpr std::int32_t kPageSize = 4096;
constexpr int kRows = 60;
constexpr std::int32_t kBlobColumns[] = {4, 5, 6};  // Doc, Zipped, Bzipped

// One record of the workload.
struct Row {
    std::string text;
    std::u16string wide;
    double amount = 0;
    std::string blobs[3];
};

// The record of number n in its first version (edit 0) or after the edit.
Row MakeRow(std::int64_t n, int edit) {
    const auto seed = static_cast<std::uint32_t>(n * 7 + edit * 1000);
    Row row;
    row.text = "text " + std::to_string((n * 37 + edit) % 50);
    for (char c : "wide " + std::to_string(n % 17)) row.wide += static_cast<char16_t>(c);
    row.wide += static_cast<char16_t>(0x3B1 + n % 20);  // a Greek letter
    row.amount = static_cast<double>(n) * 1.25 - edit;
    // Empty every fifth; otherwise up to 6 KB, so some BLOBs span pages and blocks.
    for (int b = 0; b < 3; ++b) {
        const int size = n % 5 == b ? 0 : static_cast<int>((n * 811 + b * 97 + edit * 53) % 6000);
        row.blobs[b] = BlobValue(static_cast<std::size_t>(size), seed + b);
    }
    return row;
}

void CreateItems(TZEMLocalSession& session) {
    TZEMFieldDefs fields;
    AddColumns(fields, {{"Number", aftLargeInt},
                        {"Text", aftString, 20},
                        {"Wide", aftWideString, 12},
                        {"Amount", aftFloat},
                        {"Doc", aftBlob},
                        {"Zipped", aftBlob},
                        {"Bzipped", aftBlob}});
    TZEMFieldDef* zipped = fields.GetFieldDef(5);
    zipped->BlobCompressionAlgorithm = kCompressionZlib;
    zipped->BlobCompressionMode = 6;
    zipped->BlobBlockSize = 2048;
    TZEMFieldDef* bzipped = fields.GetFieldDef(6);
    bzipped->BlobCompressionAlgorithm = kCompressionBzip;
    bzipped->BlobCompressionMode = 9;
    bzipped->BlobBlockSize = 2500;
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;
    TZEMIndexDef* primary = indexes.AddIndexDef();
    primary->Name = "PK";
    primary->SetFromLists({"Number"}, {""}, {""});
    primary->Primary = primary->Unique = true;
    MakeIndexConstraint(*primary, constraints);
    indexes.AddIndexDef()->Name = "ByText";
    indexes.GetIndexDef(1)->SetFromLists({"Text"}, {""}, {"NO_CASE"});
    indexes.AddIndexDef()->Name = "ByWideDesc";
    indexes.GetIndexDef(2)->SetFromLists({"Wide"}, {"DESC"}, {""});
    indexes.AddIndexDef()->Name = "ByAmountText";
    indexes.GetIndexDef(3)->SetFromLists({"Amount", "Text"}, {"", "DESC"}, {"", ""});
    TZEMLocalCursor cursor;
    PointAt(cursor, session, "Items");
    cursor.CreateTable(fields, indexes, constraints);
}

void WriteBlob(OpenCursor& open, bool isInsert, std::int32_t fieldNo, const std::string& value) {
    TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(isInsert, !isInsert, fieldNo,
                                                       isInsert ? bomWrite : bomReadWrite, false);
    ASSERT_NE(stream, nullptr);
    stream->SetSize(0);
    if (!value.empty()) stream->Write(value.data(), static_cast<std::int32_t>(value.size()));
    stream->Modified = true;
    open.cursor.CloseBlob(fieldNo);
}

std::string ReadBlob(OpenCursor& open, std::int32_t fieldNo) {
    TZEMLocalBLOBStream* stream = open.cursor.OpenBlob(false, false, fieldNo, bomRead, true);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return {};
    std::string value(static_cast<std::size_t>(stream->GetSize()), '\0');
    stream->Seek(0, TSeekOrigin::soBeginning);
    if (!value.empty()) stream->Read(value.data(), static_cast<std::int32_t>(value.size()));
    open.cursor.CloseBlob(fieldNo);
    return value;
}

void SetRow(OpenCursor& open, std::int64_t n, const Row& row, bool isInsert) {
    open.Set(n, row.text);
    TZEMVariant wide;
    wide.SetAsWideString(row.wide);
    open.cursor.SetFieldValue(wide, 2, false);
    TZEMVariant amount;
    amount.SetAsFloat(row.amount);
    open.cursor.SetFieldValue(amount, 3, false);
    for (int b = 0; b < 3; ++b) WriteBlob(open, isInsert, kBlobColumns[b], row.blobs[b]);
}

// The state the workload leaves: number -> record.
std::map<std::int64_t, Row> ExpectedRows() {
    std::map<std::int64_t, Row> rows;
    for (std::int64_t n = 0; n < kRows; ++n) {
        if (n % 7 == 3) continue;
        rows[n] = MakeRow(n, n % 4 == 1 ? 1 : 0);
    }
    return rows;
}

// The fixed workload: inserts in a scrambled order (some each in its own transaction, the
// rest in one), then edits of every fourth record and deletes of every seventh, committed.
void RunWorkload(const std::string& file, const std::string& password, std::uint8_t algorithm) {
    CreateDatabaseFile(file, password, algorithm);
    TZEMLocalSession session;
    session.DatabaseName = "fixture";
    session.DatabaseFileName = file;
    session.GetPassword()->Password = password;
    session.SetConnected(true);
    CreateItems(session);
    {
        OpenCursor open(session, "Items");
        for (int i = 0; i < kRows; ++i) {
            const std::int64_t n = (i * 53) % kRows;
            if (i == kRows / 3) session.StartTransaction();
            open.cursor.Insert(true);
            open.cursor.InitRecord(open.cursor.CurrentRecord, true);
            SetRow(open, n, MakeRow(n, 0), true);
            open.cursor.Post(true);
            ASSERT_EQ(open.cursor.LastResult, 0) << n;
        }
        session.Commit(false);
        session.StartTransaction();
        open.cursor.SetIndexName("PK");
        open.cursor.First();
        while (open.Next()) {
            const std::int64_t n = open.Number();
            if (n % 4 != 1 || n % 7 == 3) continue;
            open.cursor.Edit();
            ASSERT_EQ(open.cursor.LastResult, 0) << n;
            std::memcpy(open.cursor.OldRecord, open.cursor.CurrentRecord,
                        static_cast<std::size_t>(open.cursor.RecordBufferSize));
            SetRow(open, n, MakeRow(n, 1), false);
            open.cursor.Post(false);
            ASSERT_EQ(open.cursor.LastResult, 0) << n;
        }
        // A delete leaves the cursor on the next record: each is found from the start.
        for (std::int64_t n = 3; n < kRows; n += 7) {
            open.cursor.First();
            while (open.Next() && open.Number() != n) {
            }
            ASSERT_EQ(open.Number(), n);
            ASSERT_EQ(open.Delete(), 0) << n;
        }
        session.Commit(false);
    }
    session.SetConnected(false);
}

// Reads the file record for record through each index and checks every column against
// the expected state, and the order of each index against its key.
void CheckRows(const std::string& file, const std::string& password) {
    ShortLockWaits waits;
    TZEMLocalSession session;
    session.DatabaseName = "fixture";
    session.DatabaseFileName = file;
    session.GetPassword()->Password = password;
    session.SetConnected(true);
    const std::map<std::int64_t, Row> expected = ExpectedRows();
    {
        OpenCursor open(session, "Items");
        for (const char* index : {"", "PK", "ByText", "ByWideDesc", "ByAmountText"}) {
            SCOPED_TRACE(index);
            open.cursor.SetIndexName(index);
            open.cursor.First();
            std::map<std::int64_t, Row> seen;
            std::vector<std::int64_t> order;
            while (open.Next()) {
                const std::int64_t n = open.Number();
                order.push_back(n);
                const auto found = expected.find(n);
                ASSERT_NE(found, expected.end()) << n;
                const Row& want = found->second;
                EXPECT_EQ(open.Text(), want.text) << n;
                TZEMVariant value;
                open.cursor.GetFieldValue(value, 2, false);
                EXPECT_TRUE(value.GetAsWideString() == want.wide) << n;
                open.cursor.GetFieldValue(value, 3, false);
                EXPECT_EQ(value.GetAsFloat(), want.amount) << n;
                for (int b = 0; b < 3; ++b) {
                    EXPECT_EQ(ReadBlob(open, kBlobColumns[b]), want.blobs[b])
                        << n << " column " << kBlobColumns[b];
                }
                seen[n] = want;
            }
            EXPECT_EQ(seen.size(), expected.size());
            // The numeric keys give their order (the string ones follow the collation).
            for (std::size_t i = 1; i < order.size(); ++i) {
                const std::string name = index;
                if (name == "PK") {
                    EXPECT_LT(order[i - 1], order[i]);
                }
                if (name == "ByAmountText") {
                    EXPECT_LE(expected.at(order[i - 1]).amount, expected.at(order[i]).amount);
                }
            }
        }
        // FindKey through the primary index for every number, present or deleted.
        open.cursor.SetIndexName("PK");
        std::uint8_t* key = open.cursor.AllocRecordBuffer();
        open.cursor.SearchKey = key;
        open.cursor.SearchKeySize = open.cursor.KeyBufferSize;
        open.cursor.SearchKeyFieldCount = 1;
        for (std::int64_t n = 0; n < kRows; ++n) {
            open.cursor.InitRecord(key, false);
            TZEMVariant value;
            value.SetAsLargeInt(n);
            open.cursor.SetFieldValue(value, 0, true, key);
            const bool found = open.cursor.FindKey(scoEqual);
            EXPECT_EQ(found, expected.count(n) == 1) << n;
            if (found) {
                ASSERT_TRUE(open.Read(grmCurrent));
                EXPECT_EQ(open.Text(), expected.at(n).text) << n;
            }
        }
        open.cursor.SearchKey = nullptr;
        open.cursor.FreeRecordBuffer(key);
    }
    session.SetConnected(false);
}

// The file's bytes with its random parts zeroed: the password check block and its CRC, and
// the write counter of each page, which starts at a random value.
std::vector<char> FileBytes(const std::string& name) {
    constexpr std::size_t kCheckBlockAt = 76 + 4, kCheckBlockEnd = 76 + 4 + 256 + 4;
    constexpr std::size_t kPageZero = 380;
    std::ifstream in(name, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < kPageZero) return bytes;
    std::fill(bytes.begin() + kCheckBlockAt, bytes.begin() + kCheckBlockEnd, 0);
    for (std::size_t page = kPageZero; page + 8 <= bytes.size(); page += kPageSize) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page) + 4, 4, 0);
    }
    return bytes;
}

// The fixture files: plain, and twins under a 16-byte and a 32-byte Rijndael key.
struct Fixture {
    const char* file;
    const char* password;
    std::uint8_t algorithm;
};
const Fixture kFixtures[] = {
    {"workload_plain.zdb", "", 0},
    {"workload_rijndael128.zdb", "Fixture-Key", 0},
    {"workload_rijndael256.zdb", "Fixture-Key", 1},
};

class StoredFormat : public ::testing::TestWithParam<Fixture> {};

TEST_P(StoredFormat, FixtureReadsRecordForRecordAndTheWorkloadRewritesItByteForByte) {
    const Fixture& fixture = GetParam();
    const std::string checkedIn = std::string(ORLO_STORAGE_FIXTURES) + "/" + fixture.file;
    ShortLockWaits waits;
    if (const char* target = std::getenv("ORLO_WRITE_STORED_FORMAT_FIXTURES")) {
        const std::string name = std::string(target) + "/" + fixture.file;
        std::filesystem::remove(name);
        RunWorkload(name, fixture.password, fixture.algorithm);
        GTEST_SKIP() << "wrote " << name;
    }
    test::TempFolder folder;
    // Opening writes session slots: the checked-in file is read from a copy.
    const std::string copy = folder.File("copy.zdb");
    std::filesystem::copy_file(checkedIn, copy);
    CheckRows(copy, fixture.password);

    const std::string fresh = folder.File("fresh.zdb");
    RunWorkload(fresh, fixture.password, fixture.algorithm);
    const std::vector<char> want = FileBytes(checkedIn);
    const std::vector<char> got = FileBytes(fresh);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t page = 0; page * kPageSize < want.size(); ++page) {
        const std::size_t from = page * kPageSize;  // pages of the file, not of the database
        const std::size_t to = std::min(want.size(), from + kPageSize);
        ASSERT_TRUE(std::equal(want.begin() + from, want.begin() + to, got.begin() + from))
            << "page " << page << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoredFormat, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// zlib and bzip2 outputs of fixed inputs at several levels: the CRC-32 and size of each
// compressed form as recorded when the coders were called once per buffer.
TEST(StoredFormatCompression, CoderOutputsKeepTheirRecordedChecksums) {
    struct Case {
        std::uint8_t algorithm, level;
        std::size_t size;
        std::uint32_t crc;
        std::size_t packed;
    };
    const Case cases[] = {
        {kCompressionZlib, 0, 1024, 0x544d51b8, 1035},
        {kCompressionZlib, 1, 5000, 0x0b47e236, 1594},
        {kCompressionZlib, 6, 100000, 0x05b4b300, 30542},
        {kCompressionZlib, 9, 3000, 0xd7eab44b, 966},
        {kCompressionBzip, 1, 5000, 0x699998b3, 1618},
        {kCompressionBzip, 9, 100000, 0x6adf5f00, 17674},
    };
    for (const Case& c : cases) {
        const std::string plain = BlobValue(c.size, static_cast<std::uint32_t>(c.size));
        // Twice through the same coder: the second call must not differ from the first.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::uint8_t> packed;
            ASSERT_TRUE(CompressBuffer(c.algorithm, c.level, plain.data(),
                                       static_cast<std::int32_t>(plain.size()), packed));
            const std::uint32_t crc =
                UpdateCRC32(0, packed.data(), static_cast<std::int32_t>(packed.size()));
            EXPECT_EQ(crc, c.crc) << int(c.algorithm) << " level " << int(c.level) << " size "
                                  << c.size << ": 0x" << std::hex << crc << std::dec << ", "
                                  << packed.size();
            EXPECT_EQ(packed.size(), c.packed);
            // A failed decompression (input cut short) leaves the coder fit for the next.
            std::int32_t size = static_cast<std::int32_t>(plain.size());
            std::vector<std::uint8_t> unpacked;
            EXPECT_FALSE(DecompressBuffer(c.algorithm, packed.data(),
                                          static_cast<std::int32_t>(packed.size() / 2), size,
                                          unpacked));
            size = static_cast<std::int32_t>(plain.size());
            ASSERT_TRUE(DecompressBuffer(c.algorithm, packed.data(),
                                         static_cast<std::int32_t>(packed.size()), size, unpacked));
            EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), plain);
        }
    }
}

}  // namespace
}  // namespace orlo::engine::testing

// The database-wide system files of a new database and the table list, read back from the
// file by other page managers.
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/metadata/active_sessions_file.h"
#include "engine/storage/metadata/system_directory.h"
#include "engine/storage/metadata/table_list_file.h"
#include "platform/os/code_page.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

using testing::ReadWholeFile;
using testing::TestDatabase;

constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;
// Byte offset of page 0; page n starts at 380 + n * 4096, so page 2 lies at 8572.
constexpr std::int64_t kPageZero = 380;

// Lays out a new database the way the disk database object does; the table list's page.
std::int32_t CreateSystemFiles(TZEMDiskPageManager& pm) {
    TZEMSystemDirectory directory(&pm);
    // The order of creation fixes the page numbers: the directory takes page 2, the sessions file
    // 3 and the table list 4. Both files must exist before their entries are added, because an
    // entry stores the file's first page.
    directory.CreateDirectory();
    TZEMActiveSessionsFile sessions(&pm);
    const std::int32_t sessionsPage = sessions.CreateFile(500);
    TZEMTableListFile tables(&pm);
    const std::int32_t tablesPage = tables.CreateFile();
    directory.AddEntry(TZEMSystemDirectory::kSessionsFile, sessionsPage);
    directory.AddEntry(TZEMSystemDirectory::kTableListFile, tablesPage);
    // Saved after both entries are in and before the commit, so that the commit covers the filled
    // directory.
    directory.Save();
    pm.Commit(kSession);
    return tablesPage;
}

TEST(SystemFiles, ANewDatabaseHoldsTheDirectoryTheSessionsFileAndTheTableListOnPages2To4) {
    TestDatabase db;
    {
        // The block ends the manager's life before the raw file is read below.
        auto pm = db.Open();
        EXPECT_EQ(CreateSystemFiles(*pm), 4);
    }
    const auto raw = ReadWholeFile(db.name);
    const auto page = [&](std::int32_t n) { return raw.data() + kPageZero + n * 4096; };
    const struct {
        std::int32_t page;
        std::uint16_t type;
        // The two numbers after the header's first byte. For the directory they count content
        // bytes, two entries of 5 each; for the sessions file the first is the 500 given to
        // CreateFile, not a size.
        std::int32_t stored, original;
    } expected[] = {{2, 4, 10, 10}, {3, 5, 500, 0}, {4, 6, 0, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.page);
        EXPECT_EQ(LoadLE<std::uint16_t>(page(e.page) + 8), e.type);
        EXPECT_EQ(LoadLE<std::int32_t>(page(e.page) + 10), -1) << "one page each";
        // The header takes bytes 40 to 49 of the page: one byte, two 32-bit numbers at 1 and 5,
        // and a last byte at 9. Content therefore starts at 50.
        const std::uint8_t* header = page(e.page) + 40;
        EXPECT_EQ(header[0], 10);
        EXPECT_EQ(LoadLE<std::int32_t>(header + 1), e.stored);
        EXPECT_EQ(LoadLE<std::int32_t>(header + 5), e.original);
        EXPECT_EQ(header[9], 0);
    }
    // Each entry is one identifier byte and a 32-bit little-endian page: 2 leads to page 3, then 1
    // to page 4. They stand in the order they were added, not sorted by identifier.
    const std::uint8_t entries[] = {2, 3, 0, 0, 0, 1, 4, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(entries), std::end(entries), page(2) + 50));

    auto pm = db.Open();
    TZEMSystemDirectory directory(pm.get());
    directory.Load();
    ASSERT_EQ(directory.Entries().size(), 2u);
    EXPECT_EQ(directory.FindEntry(TZEMSystemDirectory::kSessionsFile), 3);
    EXPECT_EQ(directory.FindEntry(TZEMSystemDirectory::kTableListFile), 4);
    // An unknown identifier answers -1 and raises no error.
    EXPECT_EQ(directory.FindEntry(7), -1);
    TZEMActiveSessionsFile sessions(pm.get());
    sessions.OpenFile(3);
    EXPECT_EQ(sessions.MaxConnections(), 500);
    // This object has loaded nothing, yet it may not create a directory where the database already
    // has one.
    TZEMSystemDirectory second(pm.get());
    EXPECT_ENGINE_ERROR(30392, second.CreateDirectory());
    pm->Rollback(kSession);
}

TEST(SystemFiles, TheTableListKeepsOrderAndComparesOnlyAsciiLettersWithoutCase) {
    const std::string oldCodePage = platform::SystemCodePage();
    // In this code page the bytes E4 and C4 are the two cases of one letter, so a comparison that
    // followed the code page would treat them as equal. The setting outlives the test's objects
    // and is put back at the end.
    platform::SetSystemCodePage("windows-1252");
    TestDatabase db;
    auto pm = db.Open();
    const std::int32_t first = CreateSystemFiles(*pm);
    TZEMTableListFile tables(pm.get());
    tables.OpenFile(first);
    EXPECT_ENGINE_ERROR(30393, tables.OpenFile(first));
    tables.Load();
    // The last of the three pages is LocksPage, as the lookup of table 13 shows with 42.
    tables.AddTable(11, "Orders", 20, 21, 22);
    tables.AddTable(12, "\xE4pfel", 30, 31, 32);  // "äpfel"
    tables.AddTable(13, std::string(300, 'L'), 40, 41, 42);
    tables.AddTable(14, "\xC4PFEL", 50, 51, 52) /* "ÄPFEL": another name */;
    EXPECT_ENGINE_ERROR(30395, tables.AddTable(15, "oRDERS", 1, 1, 1));
    EXPECT_TRUE(tables.TableExists("\xE4PFEL"));
    // Positions count from zero: the first byte matches only the fourth entry exactly, and the
    // ASCII letters match in either case.
    EXPECT_EQ(tables.FindTable("\xC4pfel"), 3);
    EXPECT_EQ(tables.GetTableInfo(std::string(255, 'l')).LocksPage, 42) << "cut to 255";
    EXPECT_ENGINE_ERROR(30396, tables.GetTableInfo("none"));
    EXPECT_ENGINE_ERROR(30405, tables.DeleteTable("none"));
    EXPECT_ENGINE_ERROR(30397, tables.RenameTable("none", "x"));
    // Removing the first entry moves the others up, and the rename keeps its entry's place, so
    // tables 12, 13 and 14 remain in that order.
    tables.DeleteTable("ORDERS");
    tables.RenameTable("\xC4PFEL", "Pears");
    tables.Save();
    pm->Commit(kSession);

    const auto raw = ReadWholeFile(db.name);
    const std::uint8_t* content = raw.data() + kPageZero + first * 4096 + 50;
    // An entry takes 272 bytes: a length byte, 255 bytes of name and four 32-bit numbers. The
    // table's number is at 256 and its locks page at 268.
    EXPECT_EQ(LoadLE<std::int32_t>(raw.data() + kPageZero + first * 4096 + 41), 3 * 272);
    EXPECT_EQ(content[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content + 1), 5), "\xE4pfel");
    EXPECT_EQ(content[6], 0) << "zeros after the name";
    EXPECT_EQ(LoadLE<std::int32_t>(content + 256), 12);
    EXPECT_EQ(LoadLE<std::int32_t>(content + 268), 32);
    EXPECT_EQ(content[272], 255);

    auto other = db.Open();
    TZEMTableListFile fresh(other.get());
    fresh.OpenFile(first);
    // The old element must vanish: GetTableNames replaces the vector's content. It also reads the
    // stored list by itself, as no Load comes before it.
    std::vector<std::string> names{"stale"};
    fresh.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"\xE4pfel", std::string(255, 'L'), "Pears"}));
    platform::SetSystemCodePage(oldCodePage);
}

TEST(SystemFiles, SharedTableListsReloadBeforeEveryChange) {
    TestDatabase db;
    std::int32_t first;
    {
        auto pm = db.Open();
        first = CreateSystemFiles(*pm);
    }
    auto a = db.Open(true);
    auto b = db.Open(true);
    TZEMTableListFile listA(a.get()), listB(b.get());
    listA.OpenFile(first);
    listB.OpenFile(first);
    listA.Load();
    listB.Load();
    listA.AddTable(1, "A", 10, 11, 12);
    listA.Save();
    a->Commit(kSession);
    // B loaded before A's change; its change must not drop A's table.
    listB.AddTable(2, "B", 20, 21, 22);
    // Refused only because B has read A's table from the file; B itself never added that name.
    EXPECT_ENGINE_ERROR(30395, listB.AddTable(3, "a", 0, 0, 0));
    listB.Save();
    b->Commit(kSession);
    std::vector<std::string> names;
    // A sees B's table without another Load.
    listA.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

// Names of letters in both cases, the bytes next to them ('@', '[', '`', '{'), bytes beyond
// ASCII that differ in bit 5 as cases do, and lengths past the 255 kept: each looked up with
// letters flipped, cut, lengthened or at random finds the entry that upper-cased copies find.
TEST(SystemFiles, TableNamesComparedInPlaceFindWhatUpperCasedCopiesFind) {
    constexpr std::uint32_t kSeed = 20261216;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    std::mt19937 random(kSeed);
    // '@' and '`', '[' and '{', and the pairs beyond ASCII differ only by 0x20, just as 'A' and
    // 'a' do, so a comparison that ignores that bit for every byte would match wrong names.
    const std::string alphabet = "aAbBzZ@[`{_09\xE4\xC4\xF6\xD6";
    auto randomName = [&](std::size_t length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
        return name;
    };
    TestDatabase db;
    auto pm = db.Open();
    TZEMTableListFile tables(pm.get());
    tables.OpenFile(CreateSystemFiles(*pm));
    tables.Load();
    {
        // The list is filled with the copying comparison, which serves as the reference, so the
        // path under test has no say in which names get in.
        const test::ScopedSwitch copies(TZEMTableListFile::NamesComparedInPlaceAllowed, false);
        for (std::int32_t id = 1; id <= 60; ++id) {
            const std::size_t lengths[] = {1, 2, 3, 254, 255, 256, 300};
            // Every fourth table gets a length from the list, which surrounds the 255 limit; the
            // others get 1 to 12 bytes.
            const std::size_t length =
                id % 4 == 0 ? lengths[random() % std::size(lengths)] : 1 + random() % 12;
            const std::string name = randomName(length);
            // A random name can repeat an earlier one, which AddTable would refuse with an error,
            // so the list may end up with fewer than 60 tables.
            if (!tables.TableExists(name)) tables.AddTable(id, name, id, id, id);
        }
    }
    std::vector<std::string> lookups;
    for (const TZEMTableListFile::Entry& entry : tables.Entries()) {
        // Letters flipped, then any byte.
        std::string letters = entry.Name, bytes = entry.Name;
        for (char& c : letters) {
            // Setting bit 5 folds 'A' to 'a', while '@' becomes '`', just below 'a', and '['
            // becomes '{', just above 'z'. Bytes beyond ASCII fall outside the range whether char
            // is signed or not.
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            if (letter && random() % 2 == 0) c = static_cast<char>(c ^ 0x20);
        }
        for (char& c : bytes) {
            if (random() % 2 == 0) c = static_cast<char>(c ^ 0x20);
        }
        lookups.push_back(letters);
        lookups.push_back(bytes);
        // For a name already 255 bytes long the addition is cut off again, so this lookup still
        // finds the entry.
        lookups.push_back(entry.Name + randomName(1 + random() % 3));
        // Names have at least one byte, so the subtraction cannot wrap; a one-byte name gives an
        // empty lookup.
        lookups.push_back(entry.Name.substr(0, entry.Name.size() - 1));
    }
    for (int i = 0; i < 300; ++i) lookups.push_back(randomName(random() % 4));
    int found = 0;
    for (const std::string& name : lookups) {
        SCOPED_TRACE(name);
        // Indexed by the switch: 0 holds the answer from copies, 1 the one compared in place.
        std::int32_t position[2];
        for (const bool inPlace : {false, true}) {
            const test::ScopedSwitch path(TZEMTableListFile::NamesComparedInPlaceAllowed, inPlace);
            position[inPlace] = tables.FindTable(name);
        }
        EXPECT_EQ(position[1], position[0]);
        if (position[1] >= 0) ++found;
    }
    // Both answers are met often.
    EXPECT_GT(found, 60);
    EXPECT_LT(found, static_cast<int>(lookups.size()) - 60);
    // The added tables were never saved; the session ends without a commit.
    pm->Rollback(kSession);
}

}  // namespace
}  // namespace orlo::engine

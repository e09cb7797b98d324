// The console database as the installer leaves it: a fresh file exports back to the
// schema script; a re-install keeps every row and rewrites only Company and Password; an
// earlier schema is rebuilt with every row of all 15 tables carried over and the new
// columns at their defaults, as SQLite shows the same rows after ALTER TABLE ADD COLUMN;
// failures leave the file byte for byte as it was; a process
// killed before each file step leaves a file that the next run completes.
#include "setup/database_installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/password_verifier.h"
#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "setup/normalize_sql_text.h"
#include "tests/setup/database_rig.h"
#include "tests/setup/setup_fakes.h"
#include "tests/support/fault_injector.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/sqlite_oracle.h"
#include "tests/support/temp_folder.h"

namespace orlo::setup {
namespace {

class EngineEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { engine::EngineShutdown(); }
};
const auto* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

constexpr char kPassword[] = "db-secret";
constexpr int kRows = 12;

using Dumps = std::map<std::string, std::vector<std::string>>;

// The fields of a dumped row (the generated values hold no "|").
std::vector<std::string> SplitRow(const std::string& row) {
    std::vector<std::string> fields(1);
    for (const char c : row) {
        if (c == '|') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

class DatabaseInstallerTest : public ::testing::Test {
  protected:
    DatabaseInstallerTest() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }

    std::string Folder() const { return folder.Path() + "/"; }
    std::string Database() const { return folder.File(kDatabaseFileName); }

    bool Install(const std::string& company, const std::string& password,
                 std::vector<std::string>* steps = nullptr) {
        DatabaseInstaller installer(Folder(), kPassword, messages);
        if (steps) installer.OnStep = [steps](std::string_view s) { steps->emplace_back(s); };
        return installer.CreateOrUpgradeDatabase(company, password);
    }

    std::string Config(const std::string& key) {
        DatabaseInstaller installer(Folder(), kPassword, messages);
        return installer.ReadConfigValue(key);
    }

    // Every table's rows over the given columns (all of the table's own when none).
    Dumps DumpAll(const std::map<std::string, std::vector<std::string>>& columns) {
        Dumps dumps;
        for (const auto& [table, names] : columns) {
            dumps[table] = test::DumpColumns(Database(), kPassword, table, names);
        }
        return dumps;
    }

    orlo::test::TempFolder folder;
    RecordedMessages messages;
};

TEST_F(DatabaseInstallerTest, FreshDatabaseExportsAsTheScriptWithCompanyAndVerifier) {
    std::vector<std::string> steps;
    ASSERT_TRUE(Install("Cafe Orlo", "op pass ", &steps))
        << ::testing::PrintToString(messages.errors);
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File(kBackupFileName))) << "nothing to back up";
    EXPECT_FALSE(std::filesystem::exists(Database() + ".new"));

    // The installer's own comparison finds the schema: a second run rebuilds nothing.
    std::vector<std::string> again;
    ASSERT_TRUE(Install("Cafe Orlo", "x", &again));
    EXPECT_EQ(std::count(again.begin(), again.end(), "create"), 0);
    EXPECT_EQ(test::TableColumns(Database(), kPassword).size(), 15u);

    EXPECT_EQ(Config(kCompanyKey), "Cafe Orlo");
    {
        // The console opens the file with its password alone, as its data module does.
        engine::TZEMDatabase console;
        console.SetDatabaseName("console");
        console.Exclusive = true;
        console.SilentMode = true;
        console.Password = kPassword;
        console.SetDatabaseFileName(Database());
        EXPECT_NO_THROW(console.Open());
        std::vector<std::string> names;
        console.GetTableNamesChecked(names);
        EXPECT_EQ(names.size(), 15u);
    }
    const std::string verifier = Config(kPasswordKey);
    EXPECT_TRUE(common::IsPasswordVerifier(verifier)) << verifier;
    EXPECT_TRUE(common::CheckPassword("x", verifier));
}

TEST_F(DatabaseInstallerTest, ReinstallOverTheSchemaKeepsRowsAndRewritesTwoValues) {
    test::CreateDatabaseFile(Database(), kPassword, std::string(ConsoleSchemaScript()));
    test::SeedEveryTable(Database(), kPassword, kRows);
    const auto columns = test::TableColumns(Database(), kPassword);
    Dumps before = DumpAll(columns);

    std::vector<std::string> steps;
    ASSERT_TRUE(Install("New name", "pw  ", &steps)) << ::testing::PrintToString(messages.errors);
    EXPECT_EQ(steps, (std::vector<std::string>{"backup", "config"})) << "no rebuild";

    Dumps after = DumpAll(columns);
    // CONFIG gains the two keys; every other row of every table is as it was.
    auto isWritten = [](const std::string& row) {
        return row.rfind("Company|", 0) == 0 || row.rfind("Password|", 0) == 0;
    };
    std::erase_if(after["CONFIG"], isWritten);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Config(kCompanyKey), "New name");
    EXPECT_TRUE(common::CheckPassword("pw  ", Config(kPasswordKey))) << "trailing blanks kept";
}

TEST_F(DatabaseInstallerTest, PreviousSchemaIsRebuiltWithEveryRowAndTheNewColumnsDefaults) {
    test::CreateDatabaseFile(Database(), kPassword, test::PreviousSchemaScript());
    test::SeedEveryTable(Database(), kPassword, kRows);
    const auto oldColumns = test::TableColumns(Database(), kPassword);
    ASSERT_EQ(oldColumns.size(), 15u);
    const Dumps before = DumpAll(oldColumns);

    ASSERT_TRUE(Install("Venue", "pw")) << ::testing::PrintToString(messages.errors);

    // The old columns of every table hold what they held, row for row.
    Dumps carried = DumpAll(oldColumns);
    std::erase_if(carried["CONFIG"], [](const std::string& row) {
        return row.rfind("Company|", 0) == 0 || row.rfind("Password|", 0) == 0;
    });
    EXPECT_EQ(carried, before);
    // The new columns: VAT its default, the others NULL.
    const struct {
        const char* table;
        const char* column;
        const char* value;
    } added[] = {{"PRICELIST", "VAT", "2"},
                 {"PRICELIST", "ORDER", "-"},
                 {"TRANSACTION", "CUSTOMERNAME", "-"},
                 {"BILL", "CURRENCY2", "-"}};
    for (const auto& a : added) {
        SCOPED_TRACE(std::string(a.table) + "." + a.column);
        EXPECT_EQ(test::DumpColumns(Database(), kPassword, a.table, {a.column}),
                  std::vector<std::string>(kRows, a.value));
    }
    // SQLite holds the same rows (as bytes), gains the columns by ALTER TABLE ADD COLUMN, and
    // then shows every table as the rebuilt file does.
    orlo::test::SqliteOracle sqlite;
    const auto newColumns = test::TableColumns(Database(), kPassword);
    for (const auto& [table, columns] : oldColumns) {
        std::string create = "CREATE TABLE \"" + table + "\" (";
        for (const std::string& column : columns) create += "\"" + column + "\",";
        create.back() = ')';
        sqlite.Execute(create);
        for (const std::string& row : before.at(table)) {
            std::string values;
            for (const std::string& field : SplitRow(row)) {
                values += (values.empty() ? "" : ",") +
                          (field == "-" ? std::string("NULL") : "X'" + Hex(field) + "'");
            }
            sqlite.Execute("INSERT INTO \"" + table + "\" VALUES (" + values + ")");
        }
    }
    for (const auto& a : added) {
        sqlite.Execute(std::string("ALTER TABLE \"") + a.table + "\" ADD COLUMN \"" + a.column +
                       "\"" + (a.value == std::string("2") ? " DEFAULT X'32'" : ""));
    }
    for (const auto& [table, columns] : newColumns) {
        SCOPED_TRACE(table);
        std::string select;
        for (const std::string& column : columns) {
            select += (select.empty() ? "SELECT " : ", ") + std::string("CASE WHEN \"") + column +
                      "\" IS NULL THEN '-' ELSE hex(\"" + column + "\") END";
        }
        std::vector<std::string> engineRows;
        for (const std::string& row : test::DumpColumns(Database(), kPassword, table, columns)) {
            // The installer's own two rows are not SQLite's.
            if (row.rfind("Company|", 0) == 0 || row.rfind("Password|", 0) == 0) continue;
            std::string hexRow;
            for (const std::string& field : SplitRow(row)) {
                hexRow += (hexRow.empty() ? "" : "|") + (field == "-" ? field : Hex(field));
            }
            engineRows.push_back(hexRow);
        }
        ASSERT_EQ(engineRows.size(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(engineRows, sqlite.Rows(select + " FROM \"" + table + "\" ORDER BY rowid"));
    }

    // The file now has the schema: the next installation keeps it.
    std::vector<std::string> steps;
    ASSERT_TRUE(Install("Venue", "pw", &steps));
    EXPECT_EQ(steps, (std::vector<std::string>{"backup", "config"}));
    EXPECT_TRUE(std::filesystem::exists(folder.File(kBackupFileName)));
}

TEST_F(DatabaseInstallerTest, TableTheSchemaLacksFailsAndLeavesTheFileByteIdentical) {
    test::CreateDatabaseFile(Database(), kPassword,
                             test::PreviousSchemaScript() + "CREATE TABLE EXTRA (X INTEGER);");
    test::SeedEveryTable(Database(), kPassword, 3);
    const std::string bytes = orlo::test::ReadFileBytes(Database());

    EXPECT_FALSE(Install("Venue", "pw"));
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_EQ(orlo::test::ReadFileBytes(Database()), bytes);
    EXPECT_FALSE(std::filesystem::exists(Database() + ".new"));
}

TEST_F(DatabaseInstallerTest, BackupThatCannotBeWrittenStopsTheRebuildBeforeAnyChange) {
    test::CreateDatabaseFile(Database(), kPassword, test::PreviousSchemaScript());
    test::SeedEveryTable(Database(), kPassword, 3);
    const std::string bytes = orlo::test::ReadFileBytes(Database());
    // The backup's temporary is a folder with a file in it: the copy cannot be made.
    const std::string blocker = folder.File(kBackupFileName) + ".new";
    std::filesystem::create_directory(blocker);
    orlo::test::WriteFileBytes(blocker + "/x", "x");

    EXPECT_FALSE(Install("Venue", "pw"));
    EXPECT_EQ(messages.errors, std::vector<std::string>{kBackupFailed});
    EXPECT_EQ(orlo::test::ReadFileBytes(Database()), bytes);
    EXPECT_FALSE(std::filesystem::exists(folder.File(kBackupFileName)));
}

TEST_F(DatabaseInstallerTest, ReadConfigValueOfAMissingKeyIsEmpty) {
    ASSERT_TRUE(Install("C", "p"));
    EXPECT_EQ(Config("Nothing"), "");
}

// Ends the installing process before each of its file steps in turn; every following run
// completes and finds every row.
TEST_F(DatabaseInstallerTest, KilledBeforeEachStepTheNextRunKeepsEveryRecord) {
    const std::string seedFile = folder.File("seed.zdb");
    test::CreateDatabaseFile(seedFile, kPassword, test::PreviousSchemaScript());
    test::SeedEveryTable(seedFile, kPassword, 5);
    const std::string seed = orlo::test::ReadFileBytes(seedFile);
    std::filesystem::remove(seedFile);
    const auto oldColumns = [&] {
        orlo::test::WriteFileBytes(Database(), seed);
        return test::TableColumns(Database(), kPassword);
    }();
    const Dumps before = DumpAll(oldColumns);

    for (int kill = 1;; ++kill) {
        SCOPED_TRACE("killed before step " + std::to_string(kill));
        std::filesystem::remove(folder.File(kBackupFileName));
        orlo::test::WriteFileBytes(Database(), seed);
        int seen = 0;
        const int status = orlo::test::RunInChild([&] {
            DatabaseInstaller installer(Folder(), kPassword, messages);
            installer.OnStep = [&](std::string_view) {
                if (++seen == kill) orlo::test::FaultInjector::Crash();
            };
            return installer.CreateOrUpgradeDatabase("Venue", "pw") ? 0 : 1;
        });
        if (status == 0) break;  // the run had fewer steps: every one was tried
        ASSERT_EQ(status, orlo::test::FaultInjector::kCrashed);
        ASSERT_TRUE(Install("Venue", "pw")) << ::testing::PrintToString(messages.errors);
        Dumps after = DumpAll(oldColumns);
        std::erase_if(after["CONFIG"], [](const std::string& row) {
            return row.rfind("Company|", 0) == 0 || row.rfind("Password|", 0) == 0;
        });
        EXPECT_EQ(after, before);
        EXPECT_FALSE(std::filesystem::exists(Database() + ".new"));
        ASSERT_LT(kill, 100);
    }
}

}  // namespace
}  // namespace orlo::setup

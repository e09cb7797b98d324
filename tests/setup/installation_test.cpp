// Installation and removal in a temporary root: the tree with modes and owners, the
// registry values, the manifest, desktop entries that the freedesktop validator accepts,
// re-installation, the client replacing the console, and removal that leaves only the
// kept items and names what it could not remove.
#include "setup/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/key_settings.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "setup/database_installer.h"
#include "setup/uninstall_entry.h"
#include "tests/setup/install_rig.h"
#include "tests/setup/setup_fakes.h"

namespace orlo::setup {
namespace {

using test::TreeEntry;
using Tree = std::map<std::string, TreeEntry>;

// Each test gets its own rig and message recorder, so no installed file or recorded message passes
// from one test to the next. The tests compare what the installer left on disk and in the
// redirected registry with literal expectations.
class InstallationTest : public ::testing::Test {
  protected:
    InstallationTest() {
        // Fixes the default modes of what the installer creates, 0755 for folders and 0644 for
        // files, so the expected trees do not depend on the shell that starts the tests.
        umask(022);
        // Installing the console creates a database and some tests read it back, so the engine and
        // its SQL parser are set up before any test body runs.
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }

    // Each call builds a new Installation, so a second call behaves like another run of setup and
    // finds the first one only through disk and registry. The run value is written only if the
    // installation succeeded, which is also why its entries come last in the manifest.
    bool InstallServer(const std::string& company = "Venue") {
        Installation installation(rig.Settings(), messages);
        return installation.InstallServer(company, "secret") && installation.WriteServerRunValue();
    }
    // The client's counterpart takes no company or password.
    bool InstallClient() {
        Installation installation(rig.Settings(), messages);
        return installation.InstallClient() && installation.WriteClientRunValue();
    }

    // Rows of the tree as the rig makes them, before any installation.
    Tree RigTree() const {
        // The operator's uid differs from the process's only when the tests run as root (65534
        // against 0). Otherwise both are equal and the owner column cannot tell them apart.
        const uid_t op = rig.operatorAccount.uid;
        // Only home/operator is given to the operator; home stays with the user running the tests.
        return {{"home", {'d', 0755, geteuid()}}, {"home/operator", {'d', 0755, op}}};
    }

    test::InstallRig rig;
    RecordedMessages messages;
};

// Relative to the rig's root, with no slash at either end, so callers add both.
std::string DataFolderPart() {
    return "home/operator/.local/share/orlo";
}

// The whole tree is compared, so an unexpected extra file fails the test just as a missing one
// does.
TEST_F(InstallationTest, ConsoleTreeModesOwnersRegistryAndManifest) {
    ASSERT_TRUE(InstallServer()) << ::testing::PrintToString(messages.errors);
    EXPECT_TRUE(messages.errors.empty()) << ::testing::PrintToString(messages.errors);

    // Here root means the user running the tests, whatever its uid.
    const uid_t root = geteuid(), op = rig.operatorAccount.uid;
    Tree expected = RigTree();
    // Whatever lies under home/operator must belong to the operator even when setup runs as root,
    // or the operator's own session could not write it. The data folder (0700) and the database
    // (0600) are closed to other users.
    const struct {
        const char* path;
        char kind;
        unsigned mode;
        bool operatorOwns;
    } rows[] = {
        {"etc", 'd', 0755, false},
        {"etc/xdg", 'd', 0755, false},
        {"etc/xdg/autostart", 'd', 0755, false},
        {"etc/xdg/autostart/orlosrv.desktop", 'f', 0644, false},
        {"home/operator/.local", 'd', 0755, true},
        {"home/operator/.local/share", 'd', 0755, true},
        {"home/operator/.local/share/orlo", 'd', 0700, true},
        {"home/operator/.local/share/orlo/orlosrv.zdb", 'f', 0600, true},
        {"home/operator/Desktop", 'd', 0755, true},
        {"home/operator/Desktop/Orlo Server.desktop", 'f', 0644, true},
        {"opt", 'd', 0755, false},
        {"opt/orlo", 'd', 0755, false},
        {"opt/orlo/orlosrv", 'f', 0755, false},
        {"opt/orlo/orlosrv.eng", 'f', 0644, false},
        {"opt/orlo/orlosrv.csy", 'f', 0644, false},
        {"opt/orlo-setup", 'd', 0755, false},
        {"opt/orlo-setup/orlo-setup.manifest", 'f', 0644, false},
        {"opt/orlo-setup/setup", 'f', 0755, false},
        {"opt/orlo-setup/setup.eng", 'f', 0644, false},
        {"opt/orlo-setup/setup.csy", 'f', 0644, false},
        {"usr", 'd', 0755, false},
        {"usr/share", 'd', 0755, false},
        {"usr/share/applications", 'd', 0755, false},
        {"usr/share/applications/Orlo Server.desktop", 'f', 0644, false},
    };
    for (const auto& row : rows) {
        expected[row.path] = {row.kind, row.mode, row.operatorOwns ? op : root};
    }
    EXPECT_EQ(rig.Tree(), expected);
    // The rig fills each source file with "bytes of " and its name, so this shows that the right
    // file was copied.
    EXPECT_EQ(orlo::test::ReadFileBytes(rig.Root() + "opt/orlo/orlosrv"), "bytes of orlosrv");

    const std::string r = rig.Root();
    EXPECT_EQ(rig.Value(kRunKey, kServerName), r + "opt/orlo/orlosrv");
    // The two constants are joined without a separator, so kUninstallKey has to end in a
    // backslash; the manifest below shows the result, ending in \Uninstall\OrloServer.
    const std::string entry = std::string(kUninstallKey) + kServerName;
    EXPECT_EQ(rig.Value(entry, "DisplayName"), "OrloServer");
    EXPECT_EQ(rig.Value(entry, "DisplayIcon"), r + "opt/orlo/orlosrv");
    EXPECT_EQ(rig.Value(entry, "DisplayVersion"), "1.2.3.4");
    EXPECT_EQ(rig.Value(entry, "UninstallString"), r + "opt/orlo-setup/setup");
    EXPECT_EQ(rig.Value(entry, "Publisher"), "https://orlo.example");
    // The value's name is the program's full path and its data is the language suffix: locale 1029
    // from the rig's settings gives csy.
    EXPECT_EQ(rig.Value("\\Software\\Borland\\Locales", r + "opt/orlo/orlosrv"), "csy");

    // Compared byte for byte, so the order of the lines counts too. Fields are separated by tabs:
    // a kind, then a path or key, and for a value also its name. The database and the shared
    // folders such as usr/share are not listed, and the removal test below expects them to stay.
    EXPECT_EQ(orlo::test::ReadFileBytes(r + "opt/orlo-setup/orlo-setup.manifest"),
              "folder\t" + r +
                  "opt/orlo-setup/\n"
                  "folder\t" +
                  r +
                  "opt/orlo/\n"
                  "file\t" +
                  r +
                  "opt/orlo/orlosrv\n"
                  "file\t" +
                  r +
                  "opt/orlo/orlosrv.eng\n"
                  "file\t" +
                  r +
                  "opt/orlo/orlosrv.csy\n"
                  "file\t" +
                  r +
                  "usr/share/applications/Orlo Server.desktop\n"
                  "file\t" +
                  r +
                  "home/operator/Desktop/Orlo Server.desktop\n"
                  "file\t" +
                  r +
                  "opt/orlo-setup/setup\n"
                  "file\t" +
                  r +
                  "opt/orlo-setup/setup.eng\n"
                  "file\t" +
                  r +
                  "opt/orlo-setup/setup.csy\n"
                  "key\t\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrloServer\n"
                  "value\t\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\tOrloServer\n"
                  "file\t" +
                  r + "etc/xdg/autostart/orlosrv.desktop\n");
}

TEST_F(InstallationTest, DesktopEntriesValidateAndStartTheInstalledProgram) {
    ASSERT_TRUE(InstallServer());
    const std::string r = rig.Root();
    for (const std::string& file : {r + "usr/share/applications/Orlo Server.desktop",
                                    r + "home/operator/Desktop/Orlo Server.desktop",
                                    r + "etc/xdg/autostart/orlosrv.desktop"}) {
        SCOPED_TRACE(file);
        // The search text includes the line breaks on both sides, so Exec must be a whole line
        // with nothing after the program's path.
        const std::string text = orlo::test::ReadFileBytes(file);
        // The temporary root's name may need quoting; the entry is then quoted and escaped.
        EXPECT_NE(text.find("\nExec=" + r + "opt/orlo/orlosrv\n"), std::string::npos) << text;
        // GTEST_SKIP returns from the test body, so without the validator the test ends at the
        // first file, after its Exec check.
        if (std::system("command -v desktop-file-validate >/dev/null") != 0) {
            GTEST_SKIP() << "desktop-file-validate is not installed";
        }
        // The single quotes are needed because two of the file names contain a blank.
        EXPECT_EQ(std::system(("desktop-file-validate '" + file + "'").c_str()), 0) << text;
    }
}

TEST_F(InstallationTest, ReinstallKeepsTheDatabaseAndOrloIni) {
    ASSERT_TRUE(InstallClient());
    // An edit made between two installations; if the second one wrote its own orlo.ini, this text
    // would be lost.
    orlo::test::WriteFileBytes(rig.Root() + "etc/orlo/orlo.ini", "server=console\r\n");
    ASSERT_TRUE(InstallClient());
    EXPECT_EQ(orlo::test::ReadFileBytes(rig.Root() + "etc/orlo/orlo.ini"), "server=console\r\n");
    EXPECT_EQ(test::InstallRig::Mode(rig.Root() + "etc/orlo/orlo.ini"), 0644u);

    ASSERT_TRUE(InstallServer("First"));
    ASSERT_TRUE(InstallServer("Second"));
    // The trailing slash is needed because file names are appended directly.
    const std::string data = rig.Root() + DataFolderPart() + "/";
    EXPECT_TRUE(std::filesystem::exists(data + "orlobak.zdb")) << "the earlier file backed up";
    // The database opens with the password from the default key settings, not with the "secret"
    // given to InstallServer.
    DatabaseInstaller reader(data, common::DefaultKeySettings().DatabasePassword, messages);
    EXPECT_EQ(reader.ReadConfigValue(kCompanyKey), "Second");
    EXPECT_TRUE(messages.errors.empty()) << ::testing::PrintToString(messages.errors);
}

TEST_F(InstallationTest, ClientOverTheConsoleRemovesItsItemsAndKeepsTheDatabase) {
    ASSERT_TRUE(InstallServer());
    // A fresh object, as in a later run of setup, has to detect the console before it can remove
    // it.
    Installation installation(rig.Settings(), messages);
    ASSERT_TRUE(installation.DetectServer());
    EXPECT_EQ(installation.ProgramFolder(), rig.Root() + "opt/orlo/");
    EXPECT_EQ(installation.InstalledVersion(), kUnknownVersion) << "no version stamp";
    // Both programs use opt/orlo, so the console is removed before the client's files are copied
    // there.
    ASSERT_TRUE(installation.UninstallServer());
    ASSERT_TRUE(installation.InstallClient());
    ASSERT_TRUE(installation.WriteClientRunValue());

    const Tree tree = rig.Tree();
    for (const char* gone :
         {"opt/orlo/orlosrv", "opt/orlo/orlosrv.eng", "usr/share/applications/Orlo Server.desktop",
          "home/operator/Desktop/Orlo Server.desktop", "etc/xdg/autostart/orlosrv.desktop"}) {
        EXPECT_FALSE(tree.contains(gone)) << gone;
    }
    for (const char* kept : {"opt/orlo/orlo", "etc/orlo/orlo.ini", "etc/xdg/autostart/orlo.desktop",
                             "home/operator/.local/share/orlo/orlosrv.zdb"}) {
        EXPECT_TRUE(tree.contains(kept)) << kept;
    }
    // The two programs have separate value names and uninstall keys, so the console's must go
    // while the client's appear.
    EXPECT_EQ(rig.Value(kRunKey, kServerName), "<missing>");
    EXPECT_EQ(rig.Value(std::string(kUninstallKey) + kServerName, "DisplayName"), "<missing>");
    EXPECT_EQ(rig.Value(kRunKey, kClientName), rig.Root() + "opt/orlo/orlo");
    EXPECT_EQ(rig.Value(std::string(kUninstallKey) + kClientName, "DisplayName"), "OrloClient");
}

TEST_F(InstallationTest, RemovalLeavesOnlyTheKeptItemsAndNamesALeftover) {
    ASSERT_TRUE(InstallServer());
    {
        // The inner block ends this object before the client is installed and removed through
        // another one.
        Installation installation(rig.Settings(), messages);
        ASSERT_TRUE(installation.DetectServer());
        ASSERT_TRUE(installation.UninstallServer());
        EXPECT_TRUE(installation.NotRemoved().empty());
    }
    Tree kept = RigTree();
    const uid_t op = rig.operatorAccount.uid;
    kept["home/operator/.local"] = {'d', 0755, op};
    kept["home/operator/.local/share"] = {'d', 0755, op};
    kept["home/operator/.local/share/orlo"] = {'d', 0700, op};
    kept["home/operator/.local/share/orlo/orlosrv.zdb"] = {'f', 0600, op};
    kept["home/operator/.local/share/orlo/orlobak.zdb"] = {'f', 0600, op};
    kept["home/operator/Desktop"] = {'d', 0755, op};
    // The manifest lists only opt/orlo and opt/orlo-setup as folders, so the others that setup
    // created remain, now empty.
    for (const char* folder : {"etc", "etc/xdg", "etc/xdg/autostart", "usr", "usr/share",
                               "usr/share/applications", "opt"}) {
        kept[folder] = {'d', 0755, geteuid()};
    }
    // The database was installed once: no backup yet.
    kept.erase("home/operator/.local/share/orlo/orlobak.zdb");
    EXPECT_EQ(rig.Tree(), kept);
    EXPECT_EQ(rig.Value(kRunKey, kServerName), "<missing>");
    EXPECT_EQ(rig.Value(std::string(kUninstallKey) + kServerName, "Publisher"), "<missing>");

    // A file that cannot be removed (here a folder in its place) is named, the rest goes.
    ASSERT_TRUE(InstallClient());
    // A folder with something in it cannot be deleted as a file, even by root, whom a permission
    // bit would not stop.
    const std::string stuck = rig.Root() + "opt/orlo/orlo.eng";
    std::filesystem::remove(stuck);
    std::filesystem::create_directories(stuck + "/inside");
    Installation installation(rig.Settings(), messages);
    ASSERT_TRUE(installation.DetectClient());
    // Removal still reports success; leftovers are told only through NotRemoved. It names the
    // stuck item alone, although opt/orlo has to stay as well because it is not empty.
    ASSERT_TRUE(installation.UninstallClient());
    EXPECT_EQ(installation.NotRemoved(), std::vector<std::string>{stuck});
    EXPECT_FALSE(std::filesystem::exists(rig.Root() + "opt/orlo/orlo"));
    EXPECT_FALSE(std::filesystem::exists(rig.Root() + "opt/orlo-setup"));
    EXPECT_TRUE(std::filesystem::exists(rig.Root() + "etc/orlo/orlo.ini"));
}

TEST_F(InstallationTest, RemovalWithoutAManifestTakesTheStandardItems) {
    ASSERT_TRUE(InstallServer());
    // Detection below still succeeds, so it does not depend on the manifest; only the list of
    // items to remove is lost.
    std::filesystem::remove(rig.Root() + "opt/orlo-setup/orlo-setup.manifest");
    Installation installation(rig.Settings(), messages);
    ASSERT_TRUE(installation.DetectServer());
    ASSERT_TRUE(installation.UninstallServer());
    EXPECT_FALSE(std::filesystem::exists(rig.Root() + "opt/orlo"));
    EXPECT_FALSE(
        std::filesystem::exists(rig.Root() + "usr/share/applications/Orlo Server.desktop"));
    EXPECT_TRUE(installation.NotRemoved().empty());
}

TEST_F(InstallationTest, MissingProgramShowsTheDiskErrorAndRemovingNothingInstalledFails) {
    // orlosrv is needed for the console, so the copy fails. The message names the destination
    // folder, not the missing source.
    std::filesystem::remove(rig.Source() + "orlosrv");
    Installation installation(rig.Settings(), messages);
    EXPECT_FALSE(installation.InstallServer("Venue", "pw"));
    EXPECT_EQ(messages.errors,
              std::vector<std::string>{"Error writing to disk " + rig.Root() + "opt/orlo/"});
    // The failed installation must not leave anything behind that a later run would take for an
    // installed console.
    EXPECT_FALSE(installation.DetectServer());
    // Cleared so that the last check sees only the message of the refused removal.
    messages.errors.clear();
    EXPECT_FALSE(installation.UninstallServer());
    EXPECT_EQ(messages.errors, std::vector<std::string>{kRegistryError});
}

}  // namespace
}  // namespace orlo::setup

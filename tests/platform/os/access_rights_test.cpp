/*
 * Checks how Windows-style access masks turn into POSIX permission bits for others, and how a
 * grant is applied to real files and folders in a temporary folder. MakeFile sets a known mode,
 * the grant runs, and ModeOf reads the result back. A grant adds to the bits already there and
 * gives others no write. The last test covers the process's own privileges.
 */
#include "platform/os/access_rights.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/os/privilege.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

// lstat reports on a link itself instead of its target, and 07777 drops the file type bits from
// st_mode.
unsigned ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string MakeFile(const std::string& path, unsigned mode) {
    std::ofstream(path) << "x";
    // chmod sets the exact mode, which the umask would otherwise have narrowed when the file was
    // created.
    chmod(path.c_str(), mode);
    return path;
}

TEST(GrantAccess, MasksToOthersBitsNeverWrite) {
    struct Case {
        const char* what;
        std::uint32_t mask;
        // Octal bits for others: 4 reads, 1 executes or searches. Read gives a file 04 but a
        // folder 05.
        unsigned file, folder;
    } cases[] = {
        {"read", kGenericRead, 04, 05},
        {"execute", kGenericExecute, 05, 05},
        {"read and execute", kGenericRead | kGenericExecute, 05, 05},
        {"all", kGenericAll, 05, 05},
        {"write alone", kGenericWrite, 00, 00},
        {"every bit", 0xFFFFFFFF, 05, 05},
        {"none", 0, 00, 00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OthersModeOfMask(c.mask, false), c.file);
        EXPECT_EQ(OthersModeOfMask(c.mask, true), c.folder);
    }
}

TEST(GrantAccess, FileKeepsItsBitsAndASecondGrantChangesNothing) {
    test::TempFolder folder;
    const std::string file = MakeFile(folder.File("orlo.ini"), 0640);
    EXPECT_TRUE(GrantAccessToEveryone(file, kGenericExecute));
    // 0640 with 05 added gives 0645; the owner's and group's bits stay.
    EXPECT_EQ(ModeOf(file), 0645u);
    EXPECT_TRUE(GrantAccessToEveryone(file, kGenericExecute));
    EXPECT_EQ(ModeOf(file), 0645u);
    EXPECT_TRUE(GrantAccessToEveryone(file, kGenericAll));
    EXPECT_EQ(ModeOf(file), 0645u) << "all gives others no write";
}

TEST(GrantAccess, FolderPassesItToItsEntriesNotThroughLinks) {
    test::TempFolder folder;
    const std::string programs = folder.File("programs");
    mkdir(programs.c_str(), 0700);
    mkdir((programs + "/lang").c_str(), 0700);
    const std::string program = MakeFile(programs + "/orlo", 0700);
    const std::string module = MakeFile(programs + "/lang/orlo.csy", 0600);
    const std::string outside = MakeFile(folder.File("secret"), 0600);
    // The link sits inside the granted tree but points out of it, so following it would open the
    // outside file to others.
    ASSERT_EQ(symlink(outside.c_str(), (programs + "/link").c_str()), 0);

    EXPECT_TRUE(GrantAccess(programs, kGenericRead, true));
    EXPECT_EQ(ModeOf(programs), 0705u) << "a readable folder can be searched";
    EXPECT_EQ(ModeOf(programs + "/lang"), 0705u);
    // Files get 04 and folders 05 from the same read mask: 0700 becomes 0704 here and 0705 above.
    EXPECT_EQ(ModeOf(program), 0704u);
    EXPECT_EQ(ModeOf(module), 0604u);
    EXPECT_EQ(ModeOf(outside), 0600u) << "a link inside leads outside";
}

TEST(GrantAccess, MissingPathFails) {
    test::TempFolder folder;
    EXPECT_FALSE(GrantAccessToEveryone(folder.File("nothing"), kGenericRead));
    EXPECT_FALSE(GrantAccessToEveryone("", kGenericRead));
}

TEST(Privileges, AdministratorIsRoot) {
    EXPECT_EQ(IsAdmin(), geteuid() == 0);
    EXPECT_FALSE(ProtectOwnProcess());
}

}  // namespace
}  // namespace orlo::platform

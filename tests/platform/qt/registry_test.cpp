/*
 * Exercises a registry kept in files, with one file for the machine scope and one for the user
 * scope. Values are addressed by scope, key path and value name, and the tests write through one
 * call and read back through another. They cover names with awkward characters, key paths that
 * differ only in separators, deletion next to similar keys, and a file that cannot be created. The
 * fixture points both scopes at a temporary folder, so tests share no stored values.
 */
#include "platform/qt/registry.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

constexpr char kLocales[] = "\\Software\\Borland\\Locales";

// Both scopes in a temporary folder for the length of a test.
class RegistryStore : public ::testing::Test {
  protected:
    void SetUp() override {
        OverrideRegistryFile(RegistryRoot::kLocalMachine, folder_.File("machine.ini"));
        OverrideRegistryFile(RegistryRoot::kCurrentUser, folder_.File("user.ini"));
    }
    // Runs before folder_ is destroyed, so the overrides are changed while the folder still
    // exists.
    void TearDown() override {
        OverrideRegistryFile(RegistryRoot::kLocalMachine, "");
        OverrideRegistryFile(RegistryRoot::kCurrentUser, "");
    }
    test::TempFolder folder_;
};

TEST_F(RegistryStore, ValueNamesOfAnyFormReadBackExactly) {
    // The names hold characters with a meaning in paths or ini files: slashes, backslashes, a
    // percent sign, an equals sign, brackets, a comma, and bytes outside ASCII.
    const char* names[] = {"/opt/orlo/orlosrv",
                           "C:\\Program Files\\Orlo\\orlo.exe",
                           "//server/share/orlo",
                           "100% sure=yes; [x] #y",
                           "a,b",
                           "\xE8\xE1st"};
    // All names are written before the first is read, and each value repeats its own name, so two
    // names that ended up in the same entry would show as a wrong value.
    for (const char* name : names) {
        WriteRegistryValue(RegistryRoot::kLocalMachine, kLocales, name, std::string("v:") + name);
    }
    for (const char* name : names) {
        EXPECT_EQ(ReadRegistryValue(RegistryRoot::kLocalMachine, kLocales, name),
                  std::string("v:") + name)
            << name;
    }
    // A neighbouring name is a different value; the other scope is untouched.
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::kLocalMachine, kLocales, "/opt/orlo").has_value());
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::kCurrentUser, kLocales, names[0]).has_value());
}

TEST_F(RegistryStore, KeysAreSeparateAndExistOnceTheyHoldAValue) {
    // No call creates a key by itself here: it is absent until its first value is written.
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::kCurrentUser, kLocales));
    WriteRegistryValue(RegistryRoot::kCurrentUser, kLocales, "/p", "eng");
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::kCurrentUser, kLocales));
    // Leading and doubled separators name the same key.
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::kCurrentUser, "Software\\\\Borland\\Locales\\", "/p"),
              "eng");
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::kCurrentUser, "\\Software\\Borland\\Other"));
    // The value lies one level deeper, and a read from the parent key must not find it.
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::kCurrentUser, "\\Software\\Borland", "/p"));
    // A second write under the same name replaces the first value.
    WriteRegistryValue(RegistryRoot::kCurrentUser, kLocales, "/p", "csy");
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::kCurrentUser, kLocales, "/p"), "csy");
}

TEST_F(RegistryStore, DeletingAValueOrAKeyLeavesItsNeighbours) {
    const std::string uninstall = "\\Software\\Uninstall\\";
    WriteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A", "/opt/a", "1");
    WriteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A", "Name", "2");
    // AB begins with the same letter as A, so a deletion that matched bare text prefixes would
    // take it as well; A\Sub is a true subkey and has to go with A.
    WriteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "AB", "Name", "3");
    WriteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A\\Sub", "Name", "4");

    EXPECT_TRUE(DeleteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A", "/opt/a"));
    // The result tells whether there was something to delete, so the second call returns false.
    EXPECT_FALSE(DeleteRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A", "/opt/a"));
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A", "Name"), "2");

    DeleteRegistryKey(RegistryRoot::kLocalMachine, uninstall + "A");
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::kLocalMachine, uninstall + "A"));
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::kLocalMachine, uninstall + "A\\Sub", "Name"));
    EXPECT_EQ(ReadRegistryValue(RegistryRoot::kLocalMachine, uninstall + "AB", "Name"), "3");
}

TEST_F(RegistryStore, AStoreThatCannotBeWrittenRaisesAndReadsAsEmpty) {
    WriteRegistryValue(RegistryRoot::kLocalMachine, kLocales, "/p", "eng");  // a plain file
    // A path below a plain file can never be created, not even by root, which makes the write fail
    // whatever rights the test runs with.
    OverrideRegistryFile(RegistryRoot::kCurrentUser, folder_.File("machine.ini") + "/user.ini");
    EXPECT_THROW(WriteRegistryValue(RegistryRoot::kCurrentUser, kLocales, "/p", "csy"),
                 RegistryError);
    // Reading from the same unusable store does not throw; it reports the value as absent.
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::kCurrentUser, kLocales, "/p").has_value());
}

}  // namespace
}  // namespace orlo::platform

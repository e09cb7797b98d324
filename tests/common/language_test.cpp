#include "common/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/code_page.h"
#include "platform/os/program_path.h"
#include "platform/os/user_locale.h"
#include "tests/support/temp_folder.h"

namespace orlo::common {
namespace {

using platform::RegistryRoot;

constexpr char kCancelledInCzech[] = "Stornov\xE1no";

// A stand-in console program in a temporary folder, with temporary machine
// and user stores and the Czech module built from orlosrv_csy.ts.
class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetSystemCodePage("windows-1250");
        platform::SetUserLocale("en_US");
        program_ = folder_.File("orlosrv");
        platform::OverrideProgramFilePath(program_);
        platform::OverrideRegistryFile(RegistryRoot::kLocalMachine, folder_.File("machine.ini"));
        platform::OverrideRegistryFile(RegistryRoot::kCurrentUser, folder_.File("user.ini"));
        InstallModule("orlosrv.csy");
    }
    void TearDown() override {
        platform::SetResourceModule(nullptr);
        platform::OverrideProgramFilePath("");
        platform::OverrideRegistryFile(RegistryRoot::kLocalMachine, "");
        platform::OverrideRegistryFile(RegistryRoot::kCurrentUser, "");
        platform::SetUserLocale(platform::UserLocaleFromEnvironment());
    }

    void InstallModule(const std::string& name) {
        std::filesystem::copy_file("orlosrv_csy.qm", folder_.File(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void Store(RegistryRoot root, const std::string& value) {
        platform::WriteRegistryValue(root, kLocalesKey, program_, value);
    }
    std::string UserValue() const {
        return platform::ReadRegistryValue(RegistryRoot::kCurrentUser, kLocalesKey, program_)
            .value_or("<none>");
    }
    static bool CzechLoaded() {
        return platform::CurrentResourceModule() != nullptr &&
               platform::ResourceText(platform::kCommonTextContext, "Cancelled") ==
                   kCancelledInCzech;
    }

    test::TempFolder folder_;
    std::string program_;
};

TEST_F(LanguageTest, AbbreviationsAreStoredLowerCaseAndReadTrimmed) {
    EXPECT_EQ(LanguageAbbreviation(kLocaleEnglish), "eng");
    EXPECT_EQ(LanguageAbbreviation(kLocaleCzech), "csy");
    EXPECT_EQ(LanguageAbbreviation(0x7FFF), "");

    EXPECT_EQ(ReadProgramLanguage(RegistryRoot::kLocalMachine, program_), "");
    Store(RegistryRoot::kLocalMachine, "ENG ");
    EXPECT_EQ(ReadProgramLanguage(RegistryRoot::kLocalMachine, program_), "eng");

    StoreProgramLanguage(kLocaleCzech, RegistryRoot::kLocalMachine, "/opt/orlo/orlo");
    EXPECT_EQ(ReadProgramLanguage(RegistryRoot::kLocalMachine, "/opt/orlo/orlo"), "csy");
    SetProgramLanguage(kLocaleEnglish, RegistryRoot::kCurrentUser);
    EXPECT_EQ(UserValue(), "eng");
    // An unknown locale writes nothing.
    StoreProgramLanguage(0x7FFF, RegistryRoot::kLocalMachine, "/opt/orlo/orlo");
    EXPECT_EQ(ReadProgramLanguage(RegistryRoot::kLocalMachine, "/opt/orlo/orlo"), "csy");
}

TEST_F(LanguageTest, StartUpSynchronisationOfConsoleAndClient) {
    const struct {
        const char* what;
        bool client;
        const char* machine;  // nullptr: no value
        const char* user;
        const char* user_after;
        bool loads_czech;
    } cases[] = {
        {"console, no user value: copies and loads", false, "csy", nullptr, "csy", true},
        {"console keeps the user's choice", false, "csy", "eng", "eng", false},
        {"client follows the machine value", true, "csy", "eng", "csy", true},
        {"client without machine value changes nothing", true, nullptr, "eng", "eng", false},
        {"client with equal values loads nothing", true, "csy", "csy", "csy", false},
        {"console without any value", false, nullptr, nullptr, "<none>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder_.File("machine.ini"));
        std::filesystem::remove(folder_.File("user.ini"));
        platform::SetResourceModule(nullptr);
        if (c.machine) Store(RegistryRoot::kLocalMachine, c.machine);
        if (c.user) Store(RegistryRoot::kCurrentUser, c.user);

        SyncLanguageValue(program_, c.client);
        EXPECT_EQ(UserValue(), c.user_after);
        EXPECT_EQ(CzechLoaded(), c.loads_czech);
    }
}

TEST_F(LanguageTest, ProgramStartLoadsTheStoredOrTheLocalesLanguage) {
    // The user's stored choice is in force from the start, though sync changes nothing.
    Store(RegistryRoot::kLocalMachine, "eng");
    Store(RegistryRoot::kCurrentUser, "csy");
    SyncProgramLanguage(false);
    EXPECT_TRUE(CzechLoaded());
    EXPECT_EQ(UserValue(), "csy");

    // Nothing stored: the language of the user's locale.
    platform::SetResourceModule(nullptr);
    std::filesystem::remove(folder_.File("machine.ini"));
    std::filesystem::remove(folder_.File("user.ini"));
    platform::SetUserLocale("cs_CZ");
    SyncProgramLanguage(true);
    EXPECT_TRUE(CzechLoaded());
}

TEST_F(LanguageTest, ModuleNamesTryFourThenTwoCharacters) {
    std::filesystem::remove(folder_.File("orlosrv.csy"));
    EXPECT_EQ(LoadLanguageModule("csy"), nullptr);
    EXPECT_EQ(LoadLanguageModule(""), nullptr);

    std::ofstream(folder_.File("orlosrv.abcd")) << "no translation file";
    InstallModule("orlosrv.ab");
    EXPECT_NE(LoadLanguageModule("abcde"), nullptr);
    EXPECT_TRUE(CzechLoaded());

    // A failed load keeps the module in force.
    EXPECT_EQ(LoadLanguageModule("xyz"), nullptr);
    EXPECT_TRUE(CzechLoaded());
}

TEST_F(LanguageTest, ModuleSitsBesideTheProgramWhateverTheFolderIsCalled) {
    const struct {
        const char* program;
        const char* module;
    } cases[] = {
        {"v1.2/orlosrv", "v1.2/orlosrv.csy"},  // a dot in the folder is no extension
        {"bin/orlo.bin", "bin/orlo.csy"},      // an extension is replaced
    };
    for (const auto& c : cases) {
        platform::SetResourceModule(nullptr);
        std::filesystem::create_directories(
            std::filesystem::path(folder_.File(c.module)).parent_path());
        InstallModule(c.module);
        platform::OverrideProgramFilePath(folder_.File(c.program));
        EXPECT_NE(LoadLanguageModule("csy"), nullptr) << c.program;
        EXPECT_TRUE(CzechLoaded()) << c.program;
    }
}

TEST_F(LanguageTest, AStoreThatCannotBeWrittenLeavesTheLanguageAlone) {
    Store(RegistryRoot::kLocalMachine, "csy");
    platform::OverrideRegistryFile(RegistryRoot::kCurrentUser,
                                   folder_.File("machine.ini") + "/u.ini");
    EXPECT_NO_THROW(SyncLanguageValue(program_, true));
    EXPECT_FALSE(CzechLoaded());
    EXPECT_THROW(SetProgramLanguage(kLocaleCzech, RegistryRoot::kCurrentUser),
                 platform::RegistryError);
}

}  // namespace
}  // namespace orlo::common

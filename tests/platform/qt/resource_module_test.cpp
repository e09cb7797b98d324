/*
 * Checks how program texts are looked up in a loaded translation module. A module is loaded from a
 * file, made current for the process and then consulted by context and source text; without a
 * match the source text itself comes back. The same entry can be read as code page bytes or as
 * display text, and the tests show where the two differ.
 */
#include "platform/qt/resource_module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/code_page.h"
#include "tests/support/temp_folder.h"

namespace orlo::platform {
namespace {

// sample_csy.qm is built from sample_csy.ts beside the test program.
constexpr char kSampleModule[] = "sample_csy.qm";

// The current module is shared by the whole process, so TearDown removes it and the next test
// starts with untranslated texts.
class ResourceTexts : public ::testing::Test {
  protected:
    void SetUp() override { SetSystemCodePage("windows-1250"); }
    void TearDown() override { SetResourceModule(nullptr); }
};

TEST_F(ResourceTexts, FollowTheModuleThatWasMadeCurrent) {
    EXPECT_EQ(ResourceText(kCommonTextContext, "Error"), "Error");
    // The path is relative, so the test must run in the directory that holds the sample module.
    ResourceModulePtr module = LoadResourceModuleFile(kSampleModule);
    ASSERT_NE(module, nullptr);
    // The pointer is moved from here, so the returned handle is what later identifies the module.
    ResourceModuleHandle handle = SetResourceModule(std::move(module));
    EXPECT_EQ(CurrentResourceModule(), handle);
    EXPECT_EQ(ResourceText(kCommonTextContext, "Error"), "Chyba");
    EXPECT_EQ(ResourceText(kCommonTextContext, "Cancelled"), "Stornov\xE1no");  // code page text
    EXPECT_EQ(ResourceText(kCommonTextContext, "Untranslated"), "Untranslated");
    // The context is part of the lookup: "Error" is translated in the common context but not in
    // another one.
    EXPECT_EQ(ResourceText("other", "Error"), "Error");

    SetResourceModule(nullptr);
    EXPECT_EQ(CurrentResourceModule(), nullptr);
    EXPECT_EQ(ResourceText(kCommonTextContext, "Error"), "Error");
}

// A window shows the module's text with every letter; the code page text keeps the base
// letter of one the code page lacks (Č under windows-1252).
TEST_F(ResourceTexts, DisplayTextsKeepLettersTheCodePageLacks) {
    SetResourceModule(LoadResourceModuleFile(kSampleModule));
    for (const char* codePage : {"windows-1250", "windows-1252"}) {
        SetSystemCodePage(codePage);
        EXPECT_EQ(ResourceDisplayText(kCommonTextContext, "Czech"), QString::fromUtf16(u"Čeština"))
            << codePage;
    }
    // The loop ended on windows-1252, which has š (octal 232) but not Č, so a plain C stands in;
    // under windows-1250 the Č is octal 310.
    EXPECT_EQ(ResourceText(kCommonTextContext, "Czech"), "Ce\232tina");
    SetSystemCodePage("windows-1250");
    EXPECT_EQ(ResourceText(kCommonTextContext, "Czech"), "\310e\232tina");
    EXPECT_EQ(ResourceDisplayText(kCommonTextContext, "Untranslated"), "Untranslated");
}

TEST_F(ResourceTexts, UnreadableOrForeignFilesAreNoModules) {
    test::TempFolder folder;
    // The stream is a temporary, so the file is written and closed before the next statement.
    std::ofstream(folder.File("orlosrv.csy")) << "not a translation";
    std::ofstream(folder.File("empty.csy"));
    EXPECT_EQ(LoadResourceModuleFile(folder.File("orlosrv.csy")), nullptr);
    EXPECT_EQ(LoadResourceModuleFile(folder.File("empty.csy")), nullptr);
    EXPECT_EQ(LoadResourceModuleFile(folder.File("missing.csy")), nullptr);
    // A directory is refused with a null result too, just like a missing file.
    EXPECT_EQ(LoadResourceModuleFile(folder.Path()), nullptr);
}

}  // namespace
}  // namespace orlo::platform

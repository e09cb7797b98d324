// The wizard's window over a temporary root: it follows the wizard through its pages
// when its buttons are clicked, and every page is saved as a picture in English and
// Czech (ORLO_SCREENSHOT_DIR) for a look.
#include "setup/app/fmain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/gui/question_box.h"
#include "platform/os/code_page.h"
#include "platform/qt/resource_module.h"
#include "setup/resource_text.h"
#include "setup/setup_texts.h"
#include "setup/setup_wizard.h"
#include "tests/setup/install_rig.h"
#include "tests/setup/setup_fakes.h"

namespace orlo::setup {
namespace {

// The engine's process-wide objects go at the end, so the leak check sees only real leaks.
class EngineEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { engine::EngineShutdown(); }
};
const auto* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class FmainTest : public ::testing::Test {
  protected:
    FmainTest() {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }
    ~FmainTest() override { platform::SetResourceModule(nullptr); }

    void Shot(QWidget& window, const std::string& name) {
        QApplication::processEvents();
        if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR")) {
            window.grab().save(QString(shots) + "/setup_" + QString::fromStdString(name) + ".png");
        }
    }

    // Walks the console's installation up to its last page, a picture of each.
    void WalkThePages(const std::string& language, bool czech) {
        WizardSystem system;
        system.isAdmin = [] { return true; };
        system.sendCloseRequests = [] {};
        system.closeRunningPrograms = [] { return std::vector<std::string>{}; };
        // A Czech user starts in Czech; choosing the language loads its module again.
        auto loadCzech = [] {
            platform::SetResourceModule(platform::LoadResourceModuleFile(SETUP_CZECH_MODULE));
        };
        if (czech) loadCzech();
        system.switchLanguage = [czech, loadCzech](std::uint32_t) {
            if (czech) loadCzech();
        };
        system.reboot = [] {};
        system.licenceText = [](std::uint32_t locale) { return LicenceText(locale); };
        SetupWizard wizard(rig.Settings(), std::move(system), messages, "1.2.3.4",
                           czech ? 1029 : 0);
        Tfmain window(wizard, "https://www.orlo.example/", nullptr);
        window.show();
        ASSERT_EQ(wizard.Page(), WizardPage::kLanguage);
        Shot(window, language + "_1_language");
        window.NextButton()->click();
        ASSERT_EQ(wizard.Page(), WizardPage::kSelect);
        EXPECT_FALSE(window.NextButton()->isEnabled()) << "nothing chosen yet";
        wizard.SelectChoice(SetupChoice::kInstallServer);
        window.Refresh();
        EXPECT_TRUE(window.NextButton()->isEnabled());
        Shot(window, language + "_2_select");
        window.NextButton()->click();
        ASSERT_EQ(wizard.Page(), WizardPage::kLicence);
        EXPECT_FALSE(wizard.Licence().empty()) << "the licence resource";
        EXPECT_FALSE(window.NextButton()->isEnabled());
        wizard.SetAccepted(true);
        window.Refresh();
        Shot(window, language + "_3_licence");
        if (czech) {
            EXPECT_EQ(window.findChild<QLabel*>("llabel")->text(),
                      QString::fromUtf16(u"Pozorně si přečtěte následující licenční smlouvu"));
        }
        window.NextButton()->click();
        ASSERT_EQ(wizard.Page(), WizardPage::kPassword);
        EXPECT_TRUE(window.FinishButton()->isEnabled());
        wizard.company = "Internet Cafe";
        window.Refresh();
        Shot(window, language + "_4_password");
        window.BackButton()->click();
        EXPECT_EQ(wizard.Page(), WizardPage::kLicence);
        window.hide();
    }

    int argc = 1;
    char name[6] = "setup";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    test::InstallRig rig;
    RecordedMessages messages;
};

TEST_F(FmainTest, EveryPageInEnglish) {
    WalkThePages("en", false);
}

// The Czech texts keep every accent, also where the code page lacks the letter (ř and
// ě under windows-1252): the window shows them as its language module has them.
TEST_F(FmainTest, EveryPageInCzech) {
    const std::string codePage = platform::SystemCodePage();
    for (const char* czechOrNot : {"windows-1250", "windows-1252"}) {
        SCOPED_TRACE(czechOrNot);
        platform::SetSystemCodePage(czechOrNot);
        WalkThePages(czechOrNot == std::string("windows-1250") ? "cs" : "cs_1252", true);
    }
    platform::SetSystemCodePage(codePage);
}

// A box of the Czech installer is Czech throughout: caption, question and buttons.
TEST_F(FmainTest, CzechBoxHasNoEnglishWords) {
    platform::SetResourceModule(platform::LoadResourceModuleFile(SETUP_CZECH_MODULE));
    platform::SetYesNoAnswerer(nullptr);
    QString caption, yes, no;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        box->done(QMessageBox::No);
    });
    EXPECT_FALSE(platform::AskYesNo(SetupText("Do you want to terminate the setup"), false));
    EXPECT_EQ(caption, QString::fromUtf16(u"Potvrzení"));
    EXPECT_EQ(yes, "&Ano");
    EXPECT_EQ(no, "&Ne");
}

}  // namespace
}  // namespace orlo::setup

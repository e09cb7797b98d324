// The wizard's logic without its window: Back, Next and Finish on every page for each
// choice, licence answer, installed program and installer location; the password page's
// checks and its second visit; the close request on each visit of the installation-type
// page; the administrator test; a program still running stops the installation; the final
// messages.
#include "setup/setup_wizard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/key_settings.h"
#include "common/password_verifier.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "setup/database_installer.h"
#include "tests/setup/install_rig.h"
#include "tests/setup/setup_fakes.h"

namespace orlo::setup {
namespace {

// The expected state in the order back, next, finish; the defaulted comparison lets one check
// cover all three.
struct Buttons {
    bool back, next, finish;
    bool operator==(const Buttons&) const = default;
};
// Lets a failed comparison print the button names with 0 or 1.
std::ostream& operator<<(std::ostream& out, const Buttons& b) {
    return out << "back " << b.back << " next " << b.next << " finish " << b.finish;
}

// Drives the wizard through its public calls, with system actions replaced by callbacks that read
// and write the fixture's fields. The callbacks hold a pointer to the fixture, so a wizard must
// not outlive its test.
class SetupWizardTest : public ::testing::Test {
  protected:
    SetupWizardTest() {
        umask(022);
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
    }

    // An empty consoleVersion means that no console lies beside setup, as in the copy kept in the
    // setup folder. The callbacks read admin and running when they are called, so a test may
    // change them after the wizard is built.
    std::unique_ptr<SetupWizard> NewWizard(const std::string& consoleVersion = "1.2.3.4") {
        WizardSystem system;
        system.isAdmin = [this] { return admin; };
        system.sendCloseRequests = [this] { ++closeRequests; };
        system.closeRunningPrograms = [this] { return running; };
        system.switchLanguage = [this](std::uint32_t locale) { switchedTo = locale; };
        system.reboot = [this] { ++reboots; };
        system.licenceText = [](std::uint32_t locale) {
            return locale == 1029 ? std::string("<p>licence cz</p>") : "<p>licence en</p>";
        };
        auto wizard = std::make_unique<SetupWizard>(rig->Settings(), std::move(system), messages,
                                                    consoleVersion, 0);
        // Shows the form as the window would, which leaves the wizard on the language page.
        wizard->FormShow();
        return wizard;
    }
    static Buttons ButtonsOf(const SetupWizard& w) {
        return {w.BackEnabled(), w.NextEnabled(), w.FinishEnabled()};
    }
    // Installs through the wizard: the console with its company and password, or the client.
    void InstallThroughWizard(SetupChoice choice, const std::string& company = "Venue") {
        // Walks language, selection and licence pages in order; the choice is made after the first
        // Next because it belongs to the second page.
        auto wizard = NewWizard();
        wizard->Next();
        wizard->SelectChoice(choice);
        wizard->Next();
        wizard->SetAccepted(true);
        // Only the console has a password page; the client finishes from the licence page.
        if (choice == SetupChoice::kInstallServer) {
            wizard->Next();
            wizard->company = company;
            wizard->password = wizard->confirmation = "pw";
        }
        wizard->Finish();
        // A failed ASSERT returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(wizard->Ended()) << ::testing::PrintToString(messages.errors);
    }

    // Held by pointer so that a test can replace the whole root halfway through.
    std::unique_ptr<test::InstallRig> rig = std::make_unique<test::InstallRig>();
    RecordedMessages messages;
    bool admin = true;
    int closeRequests = 0;
    int reboots = 0;
    std::uint32_t switchedTo = 0;
    // Programs reported as still running; an entry here stops the installation.
    std::vector<std::string> running;
};

TEST_F(SetupWizardTest, ButtonsOnEveryPage) {
    // What is installed before the wizard under test starts.
    enum Installed { kNothing, kConsole, kClient };
    // Each row names a starting state, the page to reach and the buttons expected there. For
    // example, "console accepted" goes Next, choose the console, Next, accept, and expects Back
    // and Next but not Finish, since the password page is still to come. The client in the same
    // place expects Finish instead.
    const struct Case {
        const char* what;
        Installed installed;
        bool consoleBeside;
        WizardPage page;
        SetupChoice choice;
        bool accepted;
        Buttons buttons;
    } cases[] = {
        {"language page",
         kNothing,
         true,
         WizardPage::kLanguage,
         SetupChoice::kNone,
         false,
         {false, true, false}},
        {"nothing chosen",
         kNothing,
         true,
         WizardPage::kSelect,
         SetupChoice::kNone,
         false,
         {true, false, false}},
        {"install console",
         kNothing,
         true,
         WizardPage::kSelect,
         SetupChoice::kInstallServer,
         false,
         {true, true, false}},
        {"install client",
         kNothing,
         true,
         WizardPage::kSelect,
         SetupChoice::kInstallClient,
         false,
         {true, true, false}},
        {"uninstall",
         kConsole,
         true,
         WizardPage::kSelect,
         SetupChoice::kUninstall,
         false,
         {true, false, true}},
        {"console refused",
         kNothing,
         true,
         WizardPage::kLicence,
         SetupChoice::kInstallServer,
         false,
         {true, false, false}},
        {"console accepted",
         kNothing,
         true,
         WizardPage::kLicence,
         SetupChoice::kInstallServer,
         true,
         {true, true, false}},
        {"client refused",
         kNothing,
         true,
         WizardPage::kLicence,
         SetupChoice::kInstallClient,
         false,
         {true, false, false}},
        {"client accepted",
         kNothing,
         true,
         WizardPage::kLicence,
         SetupChoice::kInstallClient,
         true,
         {true, false, true}},
        {"password page",
         kNothing,
         true,
         WizardPage::kPassword,
         SetupChoice::kInstallServer,
         true,
         {true, false, true}},
        {"setup folder copy, client installed",
         kClient,
         false,
         WizardPage::kSelect,
         SetupChoice::kUninstall,
         false,
         {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old rig must be gone before the new one is built. Its destructor clears the registry
        // overrides, so with a plain assignment it would run last and clear those the new rig had
        // just set.
        rig.reset();  // a clean root for each case
        rig = std::make_unique<test::InstallRig>();
        if (c.installed == kConsole) InstallThroughWizard(SetupChoice::kInstallServer);
        if (c.installed == kClient) InstallThroughWizard(SetupChoice::kInstallClient);
        auto wizard = NewWizard(c.consoleBeside ? "1.2.3.4" : "");
        // One Next leads to the selection page; a row for the language page stays where the wizard
        // starts.
        if (c.page != WizardPage::kLanguage) wizard->Next();
        if (c.page == WizardPage::kSelect) wizard->SelectChoice(c.choice);
        if (c.page == WizardPage::kLicence || c.page == WizardPage::kPassword) {
            // The choice comes first because Next is disabled while nothing is chosen.
            wizard->SelectChoice(c.choice);
            wizard->Next();
            wizard->SetAccepted(c.accepted);
        }
        // Next leaves the licence page only once the licence is accepted, so the password row has
        // accepted set.
        if (c.page == WizardPage::kPassword) wizard->Next();
        // Checked before the buttons, so that a walk ending on the wrong page is not mistaken for
        // a wrong button state.
        EXPECT_EQ(wizard->Page(), c.page);
        EXPECT_EQ(ButtonsOf(*wizard), c.buttons);
    }
}

TEST_F(SetupWizardTest, SelectPageShowsWhatIsInstalledAndAsksProgramsToCloseOnEachVisit) {
    auto wizard = NewWizard();
    EXPECT_EQ(wizard->Title(), "Select language");
    wizard->SelectLanguage(true);
    wizard->Next();
    // The language chosen on the first page takes effect through the callback once Next is
    // pressed, and the licence text below follows it.
    EXPECT_EQ(switchedTo, 1029u);
    EXPECT_EQ(wizard->Locale(), 1029u);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(wizard->UninstallEnabled()) << "nothing installed";
    EXPECT_FALSE(wizard->StatusVisible());
    wizard->SelectChoice(SetupChoice::kInstallClient);
    wizard->Next();
    EXPECT_EQ(wizard->Licence(), "<p>licence cz</p>");
    // Returning to the selection page counts as a visit, so the request to close programs goes out
    // a second time.
    wizard->Back();
    EXPECT_EQ(wizard->Page(), WizardPage::kSelect);
    EXPECT_EQ(closeRequests, 2) << "again after Back";

    InstallThroughWizard(SetupChoice::kInstallServer);
    // A new wizard is needed to see the console that has just been installed. It also preselects
    // that program, so that Next repeats the installation.
    auto again = NewWizard();
    again->Next();
    EXPECT_EQ(again->Choice(), SetupChoice::kInstallServer);
    EXPECT_TRUE(again->UninstallEnabled());
    // The two versions have different sources: the status shows the installed program's, unknown
    // because the rig's file is plain text, while the caption shows the one passed to NewWizard.
    EXPECT_EQ(again->Status(), "Installed Orlo Server (version ?.?.?.?)");
    EXPECT_EQ(again->Caption(), "Orlo setup (version 1.2.3.4)");

    // The copy in the setup folder (no console beside it) can only uninstall.
    auto copy = NewWizard("");
    copy->Next();
    EXPECT_EQ(copy->Choice(), SetupChoice::kUninstall);
    EXPECT_FALSE(copy->InstallChoicesEnabled());
    // With an empty version the caption drops the brackets as well.
    EXPECT_EQ(copy->Caption(), "Orlo setup");
}

TEST_F(SetupWizardTest, PasswordPageChecksInOrderAndKeepsTrailingBlanks) {
    auto wizard = NewWizard();
    wizard->Next();
    wizard->SelectChoice(SetupChoice::kInstallServer);
    wizard->Next();
    wizard->SetAccepted(true);
    wizard->Next();
    ASSERT_EQ(wizard->Page(), WizardPage::kPassword);
    // Each row breaks one rule and keeps the others, so exactly one message is expected. Blanks
    // alone count as empty for both fields, but the confirmation must match exactly: "pw " differs
    // from "pw", and so does "pW".
    const struct {
        const char* company;
        const char* password;
        const char* confirmation;
        const char* error;
    } refused[] = {
        {"", "pw", "pw", "You must enter company name"},
        {"   ", "pw", "pw", "You must enter company name"},
        {"Venue", "", "", "You must enter password"},
        {"Venue", "   ", "   ", "You must enter password"},
        {"Venue", "pw", "pW", "Invalid password confirmation"},
        {"Venue", "pw ", "pw", "Invalid password confirmation"},
    };
    for (const auto& r : refused) {
        // The same wizard serves all rows, since a refused Finish leaves it on the password page;
        // only the recorded errors need clearing.
        messages.errors.clear();
        wizard->company = r.company;
        wizard->password = r.password;
        wizard->confirmation = r.confirmation;
        wizard->Finish();
        EXPECT_EQ(messages.errors, std::vector<std::string>{r.error})
            << r.company << "/" << r.password;
        EXPECT_EQ(wizard->Page(), WizardPage::kPassword);
        EXPECT_FALSE(wizard->Ended());
    }
    messages.errors.clear();
    // The company is trimmed before it is stored and the password is not: "  Venue  " is read back
    // as "Venue", while "pw  " keeps both blanks.
    wizard->company = "  Venue  ";
    wizard->password = wizard->confirmation = "pw  ";
    wizard->Finish();
    EXPECT_TRUE(messages.errors.empty()) << ::testing::PrintToString(messages.errors);
    EXPECT_TRUE(wizard->Ended());
    // One question in total, so the refused attempts above asked nothing. No answers are queued,
    // so the recorder says Yes and the reboot callback runs once.
    ASSERT_EQ(messages.questions.size(), 1u);
    EXPECT_EQ(messages.questions[0],
              "Installation completed\r\n\r\nDo not forget allow communication on port 57577 "
              "(TCP+UDP)\r\n\r\nReboot the computer now?");
    EXPECT_EQ(reboots, 1);

    const std::string data = OperatorDataFolder(rig->operatorAccount);
    DatabaseInstaller reader(data, common::DefaultKeySettings().DatabasePassword, messages);
    EXPECT_EQ(reader.ReadConfigValue(kCompanyKey), "Venue");
    // The stored value is a verifier and not the text, so it is checked against the typed password
    // instead of being compared.
    EXPECT_TRUE(common::CheckPassword("pw  ", reader.ReadConfigValue(kPasswordKey)));
}

TEST_F(SetupWizardTest, SecondVisitOfThePasswordPageRereadsTheStoredCompany) {
    InstallThroughWizard(SetupChoice::kInstallServer, "Stored name");
    auto wizard = NewWizard();
    wizard->Next();
    wizard->Next();  // the detected console is chosen
    wizard->SetAccepted(true);
    wizard->Next();
    EXPECT_EQ(wizard->company, "Stored name");
    EXPECT_EQ(wizard->password, "") << "only a verifier is stored";
    // Typed but never finished, so these entries must be dropped when the page is visited again.
    wizard->company = "typed";
    wizard->password = wizard->confirmation = "typed";
    wizard->Back();
    // Accepted again so that the walk does not depend on whether Back keeps the answer.
    wizard->SetAccepted(true);
    wizard->Next();
    EXPECT_EQ(wizard->company, "Stored name");
    EXPECT_EQ(wizard->password, "");
    EXPECT_EQ(wizard->confirmation, "");
}

TEST_F(SetupWizardTest, ClientMessageAndUninstallMessage) {
    // Queued before the installation because its last step asks about the reboot; No must leave
    // the reboot counter at 0.
    messages.answers = {false};
    InstallThroughWizard(SetupChoice::kInstallClient);
    EXPECT_EQ(reboots, 0);
    ASSERT_EQ(messages.questions.size(), 1u);
    EXPECT_NE(messages.questions[0].find(
                  "You must have a NON-ADMINISTRATOR user account for using of the software"),
              std::string::npos);

    // With the client installed and no console beside setup, removal is already chosen, so Finish
    // works straight from the selection page.
    auto wizard = NewWizard("");
    wizard->Next();
    ASSERT_EQ(wizard->Choice(), SetupChoice::kUninstall);
    wizard->Finish();
    EXPECT_TRUE(wizard->Ended());
    // Removal ends with a plain information box and not with the reboot question.
    EXPECT_EQ(messages.information, std::vector<std::string>{"Uninstallation completed"});
    EXPECT_FALSE(std::filesystem::exists(rig->Root() + "opt/orlo/orlo"));
}

TEST_F(SetupWizardTest, NonAdministratorIsStoppedAndARunningProgramStopsTheInstallation) {
    admin = false;
    auto wizard = NewWizard();
    wizard->Next();
    EXPECT_TRUE(wizard->Ended());
    ASSERT_EQ(messages.errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message.
    EXPECT_EQ(messages.errors[0].rfind(
                  "To install/uninstall Orlo you must have administrators rights", 0),
              0u);
    // The wizard ended before the selection page was entered, so no program was asked to close.
    EXPECT_EQ(closeRequests, 0);

    admin = true;
    messages.errors.clear();
    running = {"/run/user/1000/orlo/orlo.sock"};
    auto blocked = NewWizard();
    blocked->Next();
    blocked->SelectChoice(SetupChoice::kInstallClient);
    blocked->Next();
    blocked->SetAccepted(true);
    blocked->Finish();
    // The wizard stays open after the refusal, and the message names the program that is still
    // running.
    EXPECT_FALSE(blocked->Ended());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find("/run/user/1000/orlo/orlo.sock"), std::string::npos);
    // Even the parent folder is absent, so the check for running programs comes before anything is
    // copied.
    EXPECT_FALSE(std::filesystem::exists(rig->Root() + "opt")) << "nothing installed";
}

TEST_F(SetupWizardTest, ExitAsksAndDefaultsToNo) {
    auto wizard = NewWizard();
    // Answers are taken from the front: the first query gets No and keeps the wizard open, the
    // second gets Yes and lets it close.
    messages.answers = {false, true};
    EXPECT_FALSE(wizard->CloseQuery());
    EXPECT_TRUE(wizard->CloseQuery());
    EXPECT_EQ(messages.questions.back(), "Do you want to terminate the setup");
}

}  // namespace
}  // namespace orlo::setup

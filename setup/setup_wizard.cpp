/*
 * Drives the installer page by page and keeps the state a window reads. Choosing a language leads
 * to the administrator test, the detection of an installed program and the choice of action. From
 * there removal finishes at once, the client after the licence, the server after the licence and
 * password pages. Finish checks the input, has running programs closed and runs the action on the
 * Installation made by the last visit of the selection page.
 */
#include "setup/setup_wizard.h"

#include <filesystem>

#include "common/key_settings.h"
#include "common/language.h"
#include "setup/database_installer.h"
#include "setup/setup_messages.h"
#include "setup/setup_texts.h"

namespace orlo::setup {
namespace {

// Blanks alone give an empty string. In " a b " the first kept character is at 1 and the last at
// 3, so 3 are taken: "a b".
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// installation_ is built from settings_, so settings_ must stay declared before it.
SetupWizard::SetupWizard(InstallSettings settings, WizardSystem system, SetupMessages& messages,
                         std::string consoleVersion, std::uint32_t locale)
    : settings_(settings),
      system_(std::move(system)),
      messages_(messages),
      installation_(std::make_unique<Installation>(settings_, messages)),
      consoleVersion_(std::move(consoleVersion)),
      locale_(locale) {}

std::string SetupWizard::Caption() const {
    const std::string caption = SetupText("Orlo setup");
    if (consoleVersion_.empty()) return caption;
    std::string text = SetupText("%s (version %s)");
    text.replace(text.find("%s"), 2, caption);
    text.replace(text.find("%s"), 2, consoleVersion_);
    return text;
}

std::string SetupWizard::Status() const {
    return statusSource_ != nullptr ? FormatSetupText(statusSource_, statusValue_) : std::string();
}

// Keeps the source pointer, not a translation, so the title follows a change of language; pass
// text that lives on, such as a literal.
void SetupWizard::ShowPage(const char* titleSource, WizardPage page) {
    titleSource_ = titleSource;
    page_ = page;
}

void SetupWizard::SetButtons(bool back, bool next, bool finish) {
    back_ = back;
    next_ = next;
    finish_ = finish;
}

void SetupWizard::FormShow() {
    if (!firstShow_) return;
    firstShow_ = false;
    ShowLanguagePage();
}

void SetupWizard::ShowLanguagePage() {
    czech_ = locale_ == common::kLocaleCzech;
    SetButtons(false, true, false);
    ShowPage("Select language", WizardPage::kLanguage);
}

void SetupWizard::ChooseLanguage(std::uint32_t locale) {
    // This callback may be unset; the others are called untested. Switching first puts the
    // selection page's messages in the new language.
    if (system_.switchLanguage) system_.switchLanguage(locale);
    locale_ = locale;
    settings_.locale = locale;
    ShowSelectPage();
}

void SetupWizard::ShowSelectPage() {
    if (!system_.isAdmin()) {
        messages_.ErrorBox(
            SetupText("To install/uninstall Orlo you must have administrators rights\r\n"
                      "Logoff and logon as an administrator and run the setup again\r\n\r\n"
                      "The setup will be terminated now"));
        ended_ = true;
        return;
    }
    system_.sendCloseRequests();
    // Built anew because settings_ may hold another locale since the last visit, and detection
    // should start without earlier results.
    installation_ = std::make_unique<Installation>(settings_, messages_);
    serverDetected_ = installation_->DetectServer();
    // The client is looked for only when no server is found, so at most one of the two flags is
    // set.
    clientDetected_ = !serverDetected_ && installation_->DetectClient();
    installEnabled_ = true;
    uninstallEnabled_ = true;
    statusSource_ = nullptr;
    statusValue_.clear();
    if (serverDetected_) {
        choice_ = SetupChoice::kInstallServer;
        statusSource_ = "Installed Orlo Server (version %s)";
        statusValue_ = installation_->InstalledVersion();
    } else if (clientDetected_) {
        choice_ = SetupChoice::kInstallClient;
        statusSource_ = "Installed Orlo Client";
    } else {
        uninstallEnabled_ = false;
        if (choice_ == SetupChoice::kUninstall) choice_ = SetupChoice::kNone;
    }
    if (consoleVersion_.empty()) {
        choice_ = SetupChoice::kUninstall;
        installEnabled_ = false;
    }
    ShowPage("Select installation type", WizardPage::kSelect);
    // Set before SelectChoice, which passes back_ on unchanged.
    back_ = true;
    SelectChoice(choice_);
}

// An installation goes on to the licence, so it gets Next; removal needs no further page and gets
// Finish; kNone gets neither.
void SetupWizard::SelectChoice(SetupChoice choice) {
    choice_ = choice;
    const bool install =
        choice == SetupChoice::kInstallServer || choice == SetupChoice::kInstallClient;
    SetButtons(back_, install, choice == SetupChoice::kUninstall);
}

void SetupWizard::ShowLicencePage() {
    SetButtons(true, next_, false);
    // Acceptance is asked anew on each visit, also on return from the password page; the call also
    // sets Next and Finish for the choice.
    SetAccepted(false);
    licence_ = system_.licenceText(locale_);
    if (licence_.empty()) messages_.ErrorBox(SetupText("Can not open license agreement"));
    ShowPage("Please read the following license agreement carefully", WizardPage::kLicence);
}

// The server still has its password page ahead, so acceptance opens Next; for the client this is
// the last page, so it opens Finish.
void SetupWizard::SetAccepted(bool accepted) {
    accepted_ = accepted;
    if (choice_ == SetupChoice::kInstallServer) {
        SetButtons(back_, accepted, false);
    } else if (choice_ == SetupChoice::kInstallClient) {
        SetButtons(back_, false, accepted);
    } else {
        SetButtons(back_, false, false);
    }
}

void SetupWizard::ShowPasswordPage() {
    SetButtons(true, false, true);
    company.clear();
    password.clear();
    confirmation.clear();
    // The stored company comes back; the password is stored only as its verifier.
    const std::string folder = OperatorDataFolder(settings_.operatorAccount);
    if (std::filesystem::exists(folder + kDatabaseFileName)) {
        try {
            const common::KeySettings keys =
                common::ReadKeySettings(folder + common::kKeySettingsFileName);
            // Assigned only when the whole read succeeds, so an exception on the way leaves the
            // field as cleared above.
            company = DatabaseInstaller(folder, keys.DatabasePassword, messages_)
                          .ReadConfigValue(kCompanyKey);
        } catch (const std::exception&) {
            // an unreadable database leaves the page empty
        }
    }
    ShowPage("Company name and operator password", WizardPage::kPassword);
}

void SetupWizard::Next() {
    switch (page_) {
        case WizardPage::kLanguage:
            ChooseLanguage(czech_ ? common::kLocaleCzech : common::kLocaleEnglish);
            break;
        case WizardPage::kSelect:
            if (choice_ == SetupChoice::kInstallServer || choice_ == SetupChoice::kInstallClient) {
                ShowLicencePage();
            }
            break;
        case WizardPage::kLicence:
            if (choice_ == SetupChoice::kInstallServer && accepted_) ShowPasswordPage();
            break;
        case WizardPage::kPassword:
            break;
    }
}

void SetupWizard::Back() {
    switch (page_) {
        case WizardPage::kSelect:
            ShowLanguagePage();
            break;
        case WizardPage::kLicence:
            // Runs the whole visit again, detection included, so the choice returns to the
            // detected program: with a server found, a chosen client installation becomes the
            // server's.
            ShowSelectPage();
            break;
        case WizardPage::kPassword:
            ShowLicencePage();
            break;
        case WizardPage::kLanguage:
            break;
    }
}

void SetupWizard::Finish() {
    if (page_ == WizardPage::kPassword) {
        if (Trimmed(company).empty()) {
            messages_.ErrorBox(SetupText("You must enter company name"));
            return;
        }
        // Trimming serves this test alone: " ab " is compared and passed on with its blanks,
        // whereas the company is passed on trimmed.
        if (Trimmed(password).empty()) {
            messages_.ErrorBox(SetupText("You must enter password"));
            return;
        }
        if (password != confirmation) {
            messages_.ErrorBox(SetupText("Invalid password confirmation"));
            return;
        }
    }
    RunSelectedAction();
}

void SetupWizard::RunSelectedAction() {
    // Must come before the action changes anything; programs still answering stop it with ended_
    // unset, so the wizard stays open.
    const std::vector<std::string> running = system_.closeRunningPrograms();
    if (!running.empty()) {
        std::string list;
        for (const std::string& socket : running) list += "\r\n" + socket;
        messages_.ErrorBox(
            SetupText("Orlo is still running and did not end on request; close it and "
                      "run the setup again.\r\nStill answering:") +
            list);
        return;
    }
    RunAction();
}

// A false result leaves ended_ unset and the wizard on its page.
bool SetupWizard::RunAction() {
    switch (choice_) {
        case SetupChoice::kInstallServer:
            // The other program is removed first, and a failed removal stops the installation.
            if (clientDetected_ && !installation_->UninstallClient()) return false;
            // Detection goes by the Run value, so it is written only once the installation has
            // succeeded.
            if (!installation_->InstallServer(Trimmed(company), password) ||
                !installation_->WriteServerRunValue()) {
                return false;
            }
            ShowInstallCompleted(false);
            return true;
        case SetupChoice::kInstallClient:
            if (serverDetected_ && !installation_->UninstallServer()) return false;
            if (!installation_->InstallClient() || !installation_->WriteClientRunValue()) {
                return false;
            }
            ShowInstallCompleted(true);
            return true;
        case SetupChoice::kUninstall: {
            bool removed = false;
            if (serverDetected_) {
                removed = installation_->UninstallServer();
            } else if (clientDetected_) {
                removed = installation_->UninstallClient();
            }
            if (removed) ShowUninstallCompleted();
            return removed;
        }
        case SetupChoice::kNone:
            return false;
    }
    return false;
}

void SetupWizard::ShowInstallCompleted(bool client) {
    std::string text = FormatSetupText(
        "Installation completed\r\n\r\nDo not forget allow communication on port %d "
        "(TCP+UDP)\r\n\r\n",
        std::to_string(kConsolePort));
    if (client) {
        text += SetupText(
            "You must have a NON-ADMINISTRATOR user account for using of the software\r\n\r\n");
    }
    text += SetupText("Reboot the computer now?");
    // On Yes the reboot is requested first; either answer then ends the wizard.
    if (messages_.AskYesNo(text, true)) system_.reboot();
    ended_ = true;
}

void SetupWizard::ShowUninstallCompleted() {
    std::string text = SetupText("Uninstallation completed");
    // A reference into installation_, so that object must not be replaced before the list is
    // built.
    const std::vector<std::string>& left = installation_->NotRemoved();
    if (!left.empty()) {
        text += "\r\n\r\n" + SetupText("These items could not be removed:");
        for (const std::string& item : left) text += "\r\n" + item;
    }
    messages_.InformationBox(text);
    ended_ = true;
}

// Only asks, with No as the default, and leaves ended_ as it is.
bool SetupWizard::CloseQuery() {
    return messages_.AskYesNo(SetupText("Do you want to terminate the setup"), false);
}

}  // namespace orlo::setup

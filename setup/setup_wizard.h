// SetupWizard: the logic of the installer's wizard without its window. Four pages
// (language, installation type, licence, the console's company and password), the
// enabled state of Back, Next and Finish on each, the detection of an installed program,
// the close request sent on every visit of the installation-type page, and the action run
// on Finish with its final messages. The window shows this state and forwards its clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setup/installation.h"
#include "setup/setup_texts.h"

namespace orlo::setup {

class SetupMessages;

enum class WizardPage { kLanguage, kSelect, kLicence, kPassword };
enum class SetupChoice { kNone, kInstallServer, kInstallClient, kUninstall };

inline constexpr int kConsolePort = 57577;

// What the wizard needs of the system; tests give their own.
struct WizardSystem {
    std::function<bool()> isAdmin;
    // Sends the close request to running programs without waiting.
    std::function<void()> sendCloseRequests;
    // Sends it again and waits a bounded time: the programs still running.
    std::function<std::vector<std::string>()> closeRunningPrograms;
    // Makes the language module of the locale the installer's texts.
    std::function<void(std::uint32_t locale)> switchLanguage;
    std::function<void()> reboot;
    // The licence agreement of the locale (HTML); empty when it cannot be loaded.
    std::function<std::string(std::uint32_t locale)> licenceText;
};

class SetupWizard {
  public:
    // `consoleVersion` is the version of the console beside the installer (empty without
    // one); `locale` the starting language (1029 for a Czech user, else 0).
    SetupWizard(InstallSettings settings, WizardSystem system, SetupMessages& messages,
                std::string consoleVersion, std::uint32_t locale);

    // ---- what the window shows ----
    WizardPage Page() const { return page_; }
    std::string Title() const { return *titleSource_ ? SetupText(titleSource_) : std::string(); }
    // The title's source text, which the window shows in the language module's own letters.
    const char* TitleSource() const { return titleSource_; }
    bool BackEnabled() const { return back_; }
    bool NextEnabled() const { return next_; }
    bool FinishEnabled() const { return finish_; }
    std::string Caption() const;
    std::uint32_t Locale() const { return locale_; }
    bool CzechSelected() const { return czech_; }
    SetupChoice Choice() const { return choice_; }
    bool InstallChoicesEnabled() const { return installEnabled_; }
    bool UninstallEnabled() const { return uninstallEnabled_; }
    bool StatusVisible() const { return statusSource_ != nullptr; }
    std::string Status() const;
    // The status as its source text and the value of its "%s".
    const char* StatusSource() const { return statusSource_; }
    const std::string& StatusValue() const { return statusValue_; }
    const std::string& ConsoleVersion() const { return consoleVersion_; }
    const std::string& Licence() const { return licence_; }
    bool Accepted() const { return accepted_; }
    // Whether the program is to end (after an action, the administrator test or Exit).
    bool Ended() const { return ended_; }

    // ---- what the user does ----
    void FormShow();
    void SelectLanguage(bool czech) { czech_ = czech; }
    void SelectChoice(SetupChoice choice);
    void SetAccepted(bool accepted);
    std::string company, password, confirmation;
    void Next();
    void Back();
    void Finish();
    // The window's close button and Exit: whether the window may close.
    bool CloseQuery();

    Installation& installation() { return *installation_; }

  private:
    void ShowPage(const char* titleSource, WizardPage page);
    void ShowLanguagePage();
    void ChooseLanguage(std::uint32_t locale);
    void ShowSelectPage();
    void ShowLicencePage();
    void ShowPasswordPage();
    void RunSelectedAction();
    bool RunAction();
    void ShowInstallCompleted(bool client);
    void ShowUninstallCompleted();
    void SetButtons(bool back, bool next, bool finish);

    InstallSettings settings_;
    WizardSystem system_;
    SetupMessages& messages_;
    std::unique_ptr<Installation> installation_;
    std::string consoleVersion_;
    std::uint32_t locale_;
    bool firstShow_ = true;
    WizardPage page_ = WizardPage::kLanguage;
    const char* titleSource_ = "";
    bool back_ = false, next_ = false, finish_ = false;
    bool czech_ = false;
    SetupChoice choice_ = SetupChoice::kNone;
    bool installEnabled_ = true, uninstallEnabled_ = true;
    bool serverDetected_ = false, clientDetected_ = false;
    const char* statusSource_ = nullptr;
    std::string statusValue_;
    std::string licence_;
    bool accepted_ = false;
    bool ended_ = false;
};

}  // namespace orlo::setup

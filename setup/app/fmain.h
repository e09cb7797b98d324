// Tfmain: the installer's wizard window. It shows the state of a SetupWizard (page,
// title, choices, buttons) and forwards every click and edit to it; its texts are read
// from the installer's resources each time it is refreshed, so a language switch shows at
// once. Closing asks through the wizard unless the wizard has ended.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextBrowser;

namespace orlo::setup {

class SetupWizard;

class Tfmain : public QWidget {
  public:
    using LinkOpener = std::function<void(const std::string& url)>;
    Tfmain(SetupWizard& wizard, std::string webAddress, LinkOpener openLink,
           QWidget* parent = nullptr);

    // Shows the wizard's state and texts.
    void Refresh();

    QPushButton* BackButton() const { return bback_; }
    QPushButton* NextButton() const { return bnext_; }
    QPushButton* FinishButton() const { return bfinish_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* LanguagePage();
    QWidget* SelectPage();
    QWidget* LicencePage();
    QWidget* PasswordPage();
    void Retranslate();
    // Runs a wizard step, then shows its result (or closes when the wizard has ended).
    template <typename Step>
    void Do(Step step);

    SetupWizard& wizard_;
    std::string webAddress_;
    LinkOpener openLink_;
    bool refreshing_ = false;
    QLabel* llabel_;
    QStackedWidget* pages_;
    QRadioButton *renglish_, *rczech_;
    QRadioButton *rserver_, *rclient_, *runinstall_;
    QGroupBox* gstatus_;
    QLabel* lstatus_;
    QTextBrowser* relicense_;
    QRadioButton *ragree_, *rdisagree_;
    QLabel *lcompany_, *lpasswordp_, *lpasswordc_;
    QLineEdit *ecompany_, *epasswordp_, *epasswordc_;
    QPushButton *bback_, *bnext_, *bfinish_, *bexit_;
    QLabel* stweb_;
};

}  // namespace orlo::setup

// Tfcomputer: the session dialog's window, made once and reused. It shows the fields of
// its SessionDialog logic and hands every event to it; the logic asks the window to be
// shown modally, for the card number and to move the focus.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "console/commands/session_dialog.h"

class QComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QRadioButton;
class QGroupBox;

namespace orlo::console {

class Tfcomputer final : public QDialog, public SessionDialogView {
  public:
    Tfcomputer(Sessions& sessions, ComputerRows& rows, ServerMessages& messages,
               MainCommandPorts& ports, bool registeredCustomers,
               std::vector<common::tdiscount> discounts, QWidget* parent = nullptr);

    SessionDialog& logic() { return logic_; }

    // Puts the logic's fields into the widgets (done before every show).
    void ShowFields();

    bool ShowModal() override;
    std::optional<std::string> InputBox(const std::string& caption,
                                        const std::string& prompt) override;
    void Focus(Field field) override;

  private:
    void TakeFields();
    void ShowLimitEnabling();

    SessionDialog logic_;
    QComboBox* cbcomputer_ = nullptr;
    QLabel* ldiscount_ = nullptr;
    QComboBox* cbdiscount_ = nullptr;
    QGroupBox* gbregisteredcustomers_ = nullptr;
    QLineEdit* ercname_ = nullptr;
    QGroupBox* gblimit_ = nullptr;
    QRadioButton* rblimit_[4] = {};  // none, time, price, cards
    QComboBox* cblimitt_ = nullptr;
    QLabel* llimitt_ = nullptr;
    QLineEdit* elimitp_ = nullptr;
    QLabel* llimitp_ = nullptr;
    QListWidget* lbcards_ = nullptr;
    bool showing_ = false;  // widgets being filled: their signals are not events
};

}  // namespace orlo::console

// Tfmove and Tfswitch: the two lists of the move and switch dialogs over their logic,
// which fills the lists, shows the window and carries out the change.
#pragma once

#include <QDialog>

#include "console/sessions/session_move.h"

class QComboBox;

namespace orlo::console {

class Tfmove final : public QDialog, public ChoiceDialogView {
  public:
    Tfmove(SessionMoveParts parts, QWidget* parent = nullptr);
    SessionMove& logic() { return logic_; }
    void ShowFields();
    bool ShowModal() override;

  private:
    SessionMove logic_;
    QComboBox* cbfrom_ = nullptr;
    QComboBox* cbto_ = nullptr;
};

class Tfswitch final : public QDialog, public ChoiceDialogView {
  public:
    Tfswitch(SessionMoveParts parts, QWidget* parent = nullptr);
    SessionSwitch& logic() { return logic_; }
    void ShowFields();
    bool ShowModal() override;

  private:
    SessionSwitch logic_;
    QComboBox* cbcomputer1_ = nullptr;
    QComboBox* cbcomputer2_ = nullptr;
};

}  // namespace orlo::console

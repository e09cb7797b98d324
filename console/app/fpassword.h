// Tfpassword, the password prompt before the operator's guarded commands, and
// AskPassword, which shows it once; a wrong entry clears the field and keeps it open.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace orlo::console {

class ServerMessages;

class Tfpassword final : public QDialog {
  public:
    // `stored` is the password's verifier (empty: no password).
    Tfpassword(const std::string& stored, ServerMessages& messages, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* epassword_ = nullptr;
};

// Whether the operator typed the password.
bool AskPassword(const std::string& stored, ServerMessages& messages, QWidget* parent);

}  // namespace orlo::console

// Tfmessagesend: the message to customers, with the computers to send it to.
#pragma once

#include <QDialog>

#include "console/commands/operator_dialogs.h"

class QPlainTextEdit;
class QListWidget;

namespace orlo::console {

class Tfmessagesend final : public QDialog {
  public:
    Tfmessagesend(ConsoleConfig& config, Sessions& sessions, ServerMessages& messages,
                  std::string host, QWidget* parent = nullptr);
    MessageSend& logic() { return logic_; }
    void ShowFields();

  private:
    void TakeFields();

    MessageSend logic_;
    QPlainTextEdit* memo_ = nullptr;
    QListWidget* clbcomputers_ = nullptr;
};

}  // namespace orlo::console

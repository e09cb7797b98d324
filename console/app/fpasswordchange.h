// Tfpasswordchange: the new operator password typed twice. The current password is not
// shown (only its verifier is kept), so both fields start empty.
#pragma once

#include <QDialog>

class QLineEdit;

namespace orlo::console {

struct ConsoleConfig;
class Tdata;
class Sessions;
class CommandSender;
class ServerMessages;

class Tfpasswordchange final : public QDialog {
  public:
    Tfpasswordchange(ConsoleConfig& config, Tdata& data, const Sessions& sessions,
                     CommandSender& sender, ServerMessages& messages, QWidget* parent = nullptr);

  private:
    QLineEdit* epassword_ = nullptr;
    QLineEdit* econfirmation_ = nullptr;
};

}  // namespace orlo::console

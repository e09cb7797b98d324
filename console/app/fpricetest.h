// Tfpricetest: the price of a session from a date, a time and a number of minutes under
// the current tariff and settings.
#pragma once

#include <QDialog>

class QDateEdit;
class QTimeEdit;
class QLineEdit;

namespace orlo::console {

struct ConsoleConfig;
class ServerMessages;

class Tfpricetest final : public QDialog {
  public:
    Tfpricetest(const ConsoleConfig& config, ServerMessages& messages, QWidget* parent = nullptr);
    // "Calculate".
    void Calculate();

  private:
    const ConsoleConfig& config_;
    ServerMessages& messages_;
    QDateEdit* dtpdate_ = nullptr;
    QTimeEdit* dtptime_ = nullptr;
    QLineEdit* eminutes_ = nullptr;
    QLineEdit* eprice_ = nullptr;
};

}  // namespace orlo::console

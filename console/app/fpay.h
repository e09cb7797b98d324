// Tfpay: the payment dialog. It shows the amount due, takes the total (due plus tip) and
// the cash as typed, shows tip and change, and offers "Pay" only while both add up.
// ShowPayDialog runs it for an open bill and pays the bill on "Pay".
#pragma once

#include <QDialog>

#include "common/money.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orlo::console {

class Bills;
struct ConsoleConfig;
struct OpenBill;
class ServerMessages;

class Tfpay final : public QDialog {
  public:
    Tfpay(common::Money due, bool print, QWidget* parent = nullptr);
    bool PrintReceipt() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Recompute();

    common::Money due_;
    QLineEdit *eprice_, *etotal_, *etip_, *ecash_, *ereturn_;
    QCheckBox* cbprint_;
    QPushButton* bpay_;
};

// Logs a running session off first when the operator agrees, runs the dialog, pays on
// "Pay" (a failure shown with the engine's message, the bill left open) and keeps the
// print choice as PrintBill.
void ShowPayDialog(Bills& bills, OpenBill& bill, ConsoleConfig& config, ServerMessages& messages,
                   QWidget* parent);

}  // namespace orlo::console

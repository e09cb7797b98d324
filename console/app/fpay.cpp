/*
 * Takes payment for an open bill. ShowPayDialog first gets a running computer logged off, then
 * opens the dialog on the bill's total and pays only if it is accepted. Inside the dialog, edits
 * to the total or the cash go through Recompute, which derives the tip, the change and the state
 * of the Pay button from due_ and the two typed texts.
 */
#include "console/app/fpay.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>

#include "console/bills/bills.h"
#include "console/bills/pay_figures.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/sessions/computer.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/locale_format.h"

namespace orlo::console {
namespace {

QString Plain(common::Money amount) {
    return platform::FromAnsi(PlainAmountText(amount));
}

}  // namespace

// CustomizeWindowHint with only the title hint drops the default close button; the operator leaves
// through Pay, Cancel or Esc. Total and cash both start at the amount due.
Tfpay::Tfpay(common::Money due, bool print, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      due_(due),
      eprice_(new QLineEdit(Plain(due), this)),
      etotal_(new QLineEdit(Plain(due), this)),
      etip_(new QLineEdit(this)),
      ecash_(new QLineEdit(Plain(due), this)),
      ereturn_(new QLineEdit(this)),
      cbprint_(new QCheckBox(tr("Print receipt"), this)),
      bpay_(nullptr) {
    setWindowTitle(tr("Pay"));
    const QString symbol = platform::FromAnsi(platform::UserNumberFormat().currency_symbol);
    auto* grid = new QGridLayout(this);
    const struct {
        const char* caption;
        QLineEdit* edit;
    } rows[] = {{"Price:", eprice_},
                {"Total:", etotal_},
                {"Tip:", etip_},
                {"Cash:", ecash_},
                {"Return:", ereturn_}};
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(tr(r.caption), this), row, 0);
        grid->addWidget(r.edit, row, 1);
        grid->addWidget(new QLabel(symbol, this), row, 2);
        r.edit->setAlignment(Qt::AlignRight);
        ++row;
    }
    for (QLineEdit* shown : {eprice_, etip_, ereturn_}) shown->setReadOnly(true);
    cbprint_->setChecked(print);
    grid->addWidget(cbprint_, row++, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(this);
    bpay_ = buttons->addButton(tr("Pay"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    grid->addWidget(buttons, row, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A new total also replaces the cash, so cash that differs from the total has to be typed
    // after it.
    connect(etotal_, &QLineEdit::textChanged, this, [this](const QString& text) {
        ecash_->setText(text);
        // setText emits textChanged only when the text differs. If the cash already reads 12.00
        // and the total is edited to 12.00, this call is what updates the figures.
        Recompute();
    });
    connect(ecash_, &QLineEdit::textChanged, this, [this] { Recompute(); });
    // The first texts were set before the signals were connected, so the tip, the change and the
    // button need this run.
    Recompute();
}

bool Tfpay::PrintReceipt() const {
    return cbprint_->isChecked();
}

void Tfpay::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget() != nullptr) move(parentWidget()->geometry().center() - rect().center());
    etotal_->setFocus();
    etotal_->end(false);
}

void Tfpay::Recompute() {
    const PayFigures figures = ComputePayFigures(due_, platform::ToAnsi(etotal_->text()),
                                                 platform::ToAnsi(ecash_->text()));
    etip_->setText(platform::FromAnsi(figures.tip));
    ereturn_->setText(platform::FromAnsi(figures.change));
    bpay_->setEnabled(figures.pay_enabled);
}

void ShowPayDialog(Bills& bills, OpenBill& bill, ConsoleConfig& config, ServerMessages& messages,
                   QWidget* parent) {
    // A bill without a computer, or with one that is not running, goes straight to the dialog.
    if (bill.computer != nullptr && IsRunning(*bill.computer)) {
        if (!messages.ConfirmationBox("The computer must be logged off before payment\r\n"
                                      "Do you want to continue and log the computer off?",
                                      false))
            return;
        bills.LogoutComputer(*bill.computer);
    }
    // BillTotal is read after the logout, so the dialog shows the total as it stands once the
    // session has ended.
    Tfpay dialog(bills.BillTotal(bill), config.PrintBill, parent);
    const bool pay = dialog.exec() == QDialog::Accepted;
    // Kept on Cancel too, because this comes before the test of pay.
    config.PrintBill = dialog.PrintReceipt();
    if (!pay) return;
    try {
        bills.PayAndClose(bill, config.PrintBill);
    } catch (const std::exception& e) {
        messages.ErrorBox(e.what());
    }
}

}  // namespace orlo::console

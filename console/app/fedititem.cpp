/*
 * Shows one bill item and turns the typed amount into a number for the caller. Each edit of the
 * amount runs Recompute, which refreshes the total and the OK button; closing with OK goes through
 * accept, which checks the text again by way of Amount. EditItemDialog wraps the whole exchange
 * and reads the result after the dialog has closed.
 */
#include "console/app/fedititem.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "common/display_texts.h"
#include "console/bills/bill_panel.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {

Tfedititem::Tfedititem(const std::string& item, std::int32_t number, common::Money price,
                       QWidget* parent)
    : QDialog(parent),
      price_(price),
      eitem_(new QLineEdit(platform::FromAnsi(item), this)),
      eprice_(new QLineEdit(platform::FromAnsi(common::MoneyText(price)), this)),
      eamount_(new QLineEdit(QString::number(number), this)),
      etotal_(new QLineEdit(this)) {
    setWindowTitle(tr("Item"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("Item name:"), eitem_);
    form->addRow(tr("Price:"), eprice_);
    form->addRow(tr("Amount:"), eamount_);
    form->addRow(tr("Total:"), etotal_);
    for (QLineEdit* shown : {eitem_, eprice_, etotal_}) shown->setReadOnly(true);
    eamount_->setMaxLength(5);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bok_ = buttons->button(QDialogButtonBox::Ok);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfedititem::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(eamount_, &QLineEdit::textChanged, this, [this] { Recompute(); });
    // The starting text was set before the signal was connected, so the total and the OK state
    // need this first run.
    Recompute();
    eamount_->setFocus();
}

// Zero passes, so "0" returns 0, while "-1" gives nullopt just like text that IntegerOf cannot
// read.
std::optional<std::int32_t> Tfedititem::Amount() const {
    const std::optional<std::int32_t> amount = IntegerOf(platform::ToAnsi(eamount_->text()));
    if (!amount || *amount < 0) return std::nullopt;
    return amount;
}

// Closing with OK depends on Amount having a value, so EditItemDialog gets a number after
// Accepted. Otherwise the dialog stays open with the focus back on the amount.
void Tfedititem::accept() {
    if (!Amount()) {
        eamount_->setFocus();
        return;
    }
    QDialog::accept();
}

void Tfedititem::Recompute() {
    const EditItemFigures figures =
        ComputeEditItemFigures(price_, platform::ToAnsi(eamount_->text()));
    etotal_->setText(platform::FromAnsi(figures.total));
    bok_->setEnabled(figures.ok_enabled);
}

std::optional<std::int32_t> EditItemDialog(const std::string& item, std::int32_t number,
                                           common::Money price, QWidget* parent) {
    Tfedititem dialog(item, number, price, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Amount();
}

}  // namespace orlo::console

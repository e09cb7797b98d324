/*
 * Runs the sale of one prepaid card: OK copies the widgets into the CardSale logic, the logic
 * decides whether the dialog closes, and ShowFields() redraws from the logic's state. Before the
 * sale OK follows OkEnabled(); after it the fields and Cancel are locked while OK stays enabled to
 * close the dialog.
 */
#include "console/app/fcardnew.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"

namespace orlo::console {

Tfcardnew::Tfcardnew(CardSale::Parts parts, QWidget* parent) : QDialog(parent), logic_(parts) {
    setObjectName("fcardnew");
    setWindowTitle(tr("New prepaid card"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    ecid_ = new QLineEdit(this);
    ecid_->setReadOnly(true);
    QFont large = ecid_->font();
    large.setBold(true);
    ecid_->setFont(large);
    cbtype_ = new QComboBox(this);
    eholder_ = new QLineEdit(this);
    enote_ = new QLineEdit(this);
    eholder_->setMaxLength(40);
    enote_->setMaxLength(40);
    cbbill_ = new QComboBox(this);
    form->addRow(tr("Card number:"), ecid_);
    form->addRow(tr("Card type:"), cbtype_);
    form->addRow(tr("Holder:"), eholder_);
    form->addRow(tr("Note:"), enote_);
    form->addRow(tr("Add on bill:"), cbbill_);
    layout->addLayout(form);
    for (const std::string& item : logic_.TypeItems()) cbtype_->addItem(platform::FromAnsi(item));
    // No type is preselected. The change signal is connected further down, so clearing here does
    // not touch the logic.
    cbtype_->setCurrentIndex(-1);
    for (const std::string& item : logic_.BillItems()) cbbill_->addItem(platform::FromAnsi(item));
    cbbill_->setCurrentIndex(0);
    bok_ = AddOkCancel(*this, *layout, [this] {
        logic_.type = cbtype_->currentIndex();
        logic_.bill = cbbill_->currentIndex();
        logic_.holder = platform::ToAnsi(eholder_->text());
        logic_.note = platform::ToAnsi(enote_->text());
        const bool close = logic_.Ok();
        // Runs whether or not the dialog closes, so the OK that sells also brings up the card
        // number and locks the fields.
        ShowFields();
        return close;
    });
    // Found by object name, so it can be null; ShowFields() checks for that.
    bcancel_ = findChild<QPushButton*>("bcancel");
    connect(cbtype_, &QComboBox::currentIndexChanged, this, [this](int index) {
        logic_.type = index;
        bok_->setEnabled(logic_.OkEnabled());
    });
    ShowFields();
    PlaceDialog(*this);
}

void Tfcardnew::ShowFields() {
    ecid_->setText(platform::FromAnsi(logic_.CardNumberShown()));
    const bool open = !logic_.Sold();
    for (QWidget* field : {static_cast<QWidget*>(cbtype_), static_cast<QWidget*>(eholder_),
                           static_cast<QWidget*>(enote_), static_cast<QWidget*>(cbbill_),
                           static_cast<QWidget*>(bcancel_)}) {
        if (field != nullptr) field->setEnabled(open);
    }
    bok_->setEnabled(logic_.Sold() || logic_.OkEnabled());
}

// Escape and the window's close button arrive here as well, so disabling Cancel alone would not
// hold the dialog open after a sale.
void Tfcardnew::reject() {
    // A sold card is on a bill: the dialog ends with OK only.
    if (logic_.CanCancel()) QDialog::reject();
}

}  // namespace orlo::console

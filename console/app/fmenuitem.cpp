#include "console/app/fmenuitem.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"

namespace orlo::console {

Tfmenuitem::Tfmenuitem(Tdata& data, const common::ConsoleSettings& settings,
                       ServerMessages& messages, QWidget* parent)
    : QDialog(parent), logic_(data, settings, messages, *this) {
    setObjectName("fmenuitem");
    setWindowTitle(tr("Edit item"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    cbcategory_ = new QComboBox(this);
    cbcategory_->setEditable(true);
    eitem_ = new QLineEdit(this);
    eabbrev_ = new QLineEdit(this);
    eabbrev_->setMaxLength(5);
    eprice_ = new QLineEdit(this);
    cbvat_ = new QComboBox(this);
    cbcategory_->lineEdit()->setMaxLength(40);
    eitem_->setMaxLength(40);
    form->addRow(tr("Category:"), cbcategory_);
    form->addRow(tr("Item name:"), eitem_);
    form->addRow(tr("Abbreviation:"), eabbrev_);
    form->addRow(tr("Price:"), eprice_);
    form->addRow(tr("VAT:"), cbvat_);
    layout->addLayout(form);
    AddOkCancel(*this, *layout, [this] {
        logic_.category = S(cbcategory_->currentText());
        logic_.item = S(eitem_->text());
        logic_.abbrev = S(eabbrev_->text());
        logic_.price = S(eprice_->text());
        logic_.vat = cbvat_->currentIndex();
        return logic_.Ok();
    });
}

void Tfmenuitem::ShowFields() {
    cbcategory_->clear();
    for (const std::string& category : logic_.Categories()) cbcategory_->addItem(Q(category));
    cbcategory_->setEditText(Q(logic_.category));
    eitem_->setText(Q(logic_.item));
    eabbrev_->setText(Q(logic_.abbrev));
    eprice_->setText(Q(logic_.price));
    cbvat_->clear();
    for (const std::string& item : logic_.VatItems()) cbvat_->addItem(Q(item));
    cbvat_->setCurrentIndex(logic_.vat);
}

bool Tfmenuitem::ShowModal() {
    ShowFields();
    PlaceDialog(*this);
    return exec() == QDialog::Accepted;
}

void Tfmenuitem::Focus(Field field) {
    (field == kItemField ? eitem_ : eprice_)->setFocus();
}

}  // namespace orlo::console

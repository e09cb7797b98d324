/*
 * Shows one price list item for editing and hands the result to the MenuItemEditor it holds.
 * ShowModal copies the editor's fields into the widgets and runs the dialog; OK copies the widgets
 * back and lets the editor judge them. The editor gets the dialog as its view, so calls run both
 * ways between the two. Text crosses that border through ToAnsi and FromAnsi.
 */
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
    // The inner line edit exists only once the box is editable, so setEditable(true) has to come
    // first.
    cbcategory_->lineEdit()->setMaxLength(40);
    eitem_->setMaxLength(40);
    form->addRow(tr("Category:"), cbcategory_);
    form->addRow(tr("Item name:"), eitem_);
    form->addRow(tr("Abbreviation:"), eabbrev_);
    form->addRow(tr("Price:"), eprice_);
    form->addRow(tr("VAT:"), cbvat_);
    layout->addLayout(form);
    // All five fields are stored before Ok() judges them; its result decides whether the dialog
    // closes.
    AddOkCancel(*this, *layout, [this] {
        logic_.category = platform::ToAnsi(cbcategory_->currentText());
        logic_.item = platform::ToAnsi(eitem_->text());
        logic_.abbrev = platform::ToAnsi(eabbrev_->text());
        logic_.price = platform::ToAnsi(eprice_->text());
        logic_.vat = cbvat_->currentIndex();
        return logic_.Ok();
    });
}

void Tfmenuitem::ShowFields() {
    cbcategory_->clear();
    for (const std::string& category : logic_.Categories())
        cbcategory_->addItem(platform::FromAnsi(category));
    // Adding the first entry to an empty combo box selects it, so the item's own category is
    // written after the list is filled.
    cbcategory_->setEditText(platform::FromAnsi(logic_.category));
    eitem_->setText(platform::FromAnsi(logic_.item));
    eabbrev_->setText(platform::FromAnsi(logic_.abbrev));
    eprice_->setText(platform::FromAnsi(logic_.price));
    cbvat_->clear();
    for (const std::string& item : logic_.VatItems()) cbvat_->addItem(platform::FromAnsi(item));
    cbvat_->setCurrentIndex(logic_.vat);
}

bool Tfmenuitem::ShowModal() {
    ShowFields();
    PlaceDialog(*this);
    return exec() == QDialog::Accepted;
}

// Any field other than kItemField sends the focus to the price.
void Tfmenuitem::Focus(Field field) {
    (field == kItemField ? eitem_ : eprice_)->setFocus();
}

}  // namespace orlo::console

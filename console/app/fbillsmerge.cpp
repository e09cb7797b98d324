/*
 * Lets the operator pick one bill from a list of names and confirm it. OK starts disabled and
 * follows the combo box, so accepting needs a chosen entry; Selected() then gives its position in
 * the caller's list, as the names keep the order they were passed in.
 */
#include "console/app/fbillsmerge.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/ansi_text.h"

namespace orlo::console {

Tfbillsmerge::Tfbillsmerge(const std::vector<std::string>& names, QWidget* parent)
    : QDialog(parent), cbbill_(new QComboBox(this)) {
    setWindowTitle(tr("Merge two bills"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select bill:"), this));
    layout->addWidget(cbbill_);
    for (const std::string& name : names) cbbill_->addItem(platform::FromAnsi(name));
    // Qt selects the first entry when an empty combo box gets items; clearing that makes the
    // operator choose.
    cbbill_->setCurrentIndex(-1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bok_ = buttons->button(QDialogButtonBox::Ok);
    bok_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cbbill_, &QComboBox::currentIndexChanged, this,
            [this](int index) { bok_->setEnabled(index >= 0); });
}

int Tfbillsmerge::Selected() const {
    return cbbill_->currentIndex();
}

}  // namespace orlo::console

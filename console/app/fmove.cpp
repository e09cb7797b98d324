/*
 * Runs two dialogs of the same shape, each a pair of computer lists over its own logic object.
 * BuildForm makes the widgets, ShowModal fills them from the logic and runs the window, and OK
 * writes the chosen positions back. The dialogs differ in what OK does: the move accepts any
 * choice, while the switch asks its logic first.
 */
#include "console/app/fmove.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"

namespace orlo::console {
namespace {

void Fill(QComboBox& list, const std::vector<std::string>& names, int selected) {
    list.clear();
    for (const std::string& name : names) list.addItem(platform::FromAnsi(name));
    // Set last, because filling an empty combo box selects its first entry; -1 leaves nothing
    // selected.
    list.setCurrentIndex(selected);
}

// A form of two drop-down lists with OK and Cancel; `ok` decides whether OK closes.
void BuildForm(QDialog& dialog, const QString& first, QComboBox*& one, const QString& second,
               QComboBox*& other, std::function<bool()> ok) {
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout();
    // The pointers come in by reference, so this sets the dialog's own members, which the `ok`
    // callback reads later.
    one = new QComboBox(&dialog);
    other = new QComboBox(&dialog);
    one->setMinimumWidth(180);
    form->addRow(first, one);
    form->addRow(second, other);
    layout->addLayout(form);
    AddOkCancel(dialog, *layout, std::move(ok));
}

}  // namespace

Tfmove::Tfmove(SessionMoveParts parts, QWidget* parent) : QDialog(parent), logic_(parts, *this) {
    setObjectName("fmove");
    setWindowTitle(tr("Move guest"));
    BuildForm(*this, tr("From computer:"), cbfrom_, tr("To computer:"), cbto_, [this] {
        // Positions count within two separate lists, so equal numbers need not mean the same
        // computer. An empty list gives -1.
        logic_.from_index = cbfrom_->currentIndex();
        logic_.to_index = cbto_->currentIndex();
        return true;
    });
}

void Tfmove::ShowFields() {
    Fill(*cbfrom_, logic_.from, logic_.from_index);
    Fill(*cbto_, logic_.to, logic_.to_index);
}

bool Tfmove::ShowModal() {
    ShowFields();
    PlaceDialog(*this);
    return exec() == QDialog::Accepted;
}

Tfswitch::Tfswitch(SessionMoveParts parts, QWidget* parent)
    : QDialog(parent), logic_(parts, *this) {
    setObjectName("fswitch");
    setWindowTitle(tr("Switch guests"));
    BuildForm(*this, tr("Computer 1:"), cbcomputer1_, tr("Computer 2:"), cbcomputer2_, [this] {
        logic_.first = cbcomputer1_->currentIndex();
        logic_.second = cbcomputer2_->currentIndex();
        // CanClose takes no arguments and works from the logic, so both positions are stored
        // before it is asked.
        return logic_.CanClose();
    });
}

void Tfswitch::ShowFields() {
    // Both boxes show the same list, so equal positions do mean the same computer.
    Fill(*cbcomputer1_, logic_.computers, logic_.first);
    Fill(*cbcomputer2_, logic_.computers, logic_.second);
}

bool Tfswitch::ShowModal() {
    ShowFields();
    PlaceDialog(*this);
    return exec() == QDialog::Accepted;
}

}  // namespace orlo::console

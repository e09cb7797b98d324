/*
 * Asks for a password in a modal dialog and reports whether it was accepted. The check runs from
 * the OK handler through PasswordPromptOk, and AskPassword turns the dialog's result into a bool,
 * so Cancel counts as a refusal.
 */
#include "console/app/fpassword.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"
#include "console/commands/operator_dialogs.h"

namespace orlo::console {

Tfpassword::Tfpassword(const std::string& stored, ServerMessages& messages, QWidget* parent)
    : QDialog(parent) {
    setObjectName("fpassword");
    setWindowTitle(tr("Enter password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    epassword_ = new QLineEdit(this);
    epassword_->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), epassword_);
    layout->addLayout(form);
    // stored is copied into the handler, while messages is captured by reference and must outlive
    // the dialog.
    AddOkCancel(*this, *layout, [this, stored, &messages] {
        if (PasswordPromptOk(platform::ToAnsi(epassword_->text()), stored, messages)) return true;
        epassword_->clear();
        epassword_->setFocus();
        return false;
    });
    PlaceDialog(*this);
}

// Clears on each show, so text left from an earlier showing does not reappear.
void Tfpassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    epassword_->clear();
    epassword_->setFocus();
}

bool AskPassword(const std::string& stored, ServerMessages& messages, QWidget* parent) {
    Tfpassword prompt(stored, messages, parent);
    return prompt.exec() == QDialog::Accepted;
}

}  // namespace orlo::console

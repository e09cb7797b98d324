/*
 * Collects a new password and its repetition and hands both to ChangePassword when the operator
 * confirms. The dialog itself compares nothing; the handler's result goes back to AddOkCancel.
 */
#include "console/app/fpasswordchange.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"
#include "console/commands/operator_dialogs.h"

namespace orlo::console {

Tfpasswordchange::Tfpasswordchange(ConsoleConfig& config, Tdata& data, const Sessions& sessions,
                                   CommandSender& sender, ServerMessages& messages, QWidget* parent)
    : QDialog(parent) {
    setObjectName("fpasswordchange");
    setWindowTitle(tr("Change password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    epassword_ = new QLineEdit(this);
    econfirmation_ = new QLineEdit(this);
    for (QLineEdit* field : {epassword_, econfirmation_}) field->setEchoMode(QLineEdit::Password);
    form->addRow(tr("New password:"), epassword_);
    form->addRow(tr("Confirmation:"), econfirmation_);
    layout->addLayout(form);
    // Both fields are read at the moment of confirmation. The services are captured by reference
    // so that the change reaches the caller's own objects, which must therefore outlive the
    // dialog.
    AddOkCancel(*this, *layout, [=, this, &config, &data, &sessions, &sender, &messages] {
        return ChangePassword(platform::ToAnsi(epassword_->text()),
                              platform::ToAnsi(econfirmation_->text()), config, data, sessions,
                              sender, messages);
    });
    epassword_->setFocus();
    PlaceDialog(*this);
}

}  // namespace orlo::console

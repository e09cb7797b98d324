/*
 * Builds a small dialog whose delete button passes the work to DeleteAllData and, once that
 * returns true, closes the dialog and then runs the caller's follow-up.
 */
#include "console/app/fdatabase.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "console/app/dialog_parts.h"
#include "console/commands/operator_dialogs.h"
#include "console/commands/server_main.h"

namespace orlo::console {

Tfdatabase::Tfdatabase(Tdata& data, ServerMessages& messages, std::function<bool()> bills_open,
                       std::function<void()> deleted, QWidget* parent)
    : QDialog(parent) {
    setObjectName("fdatabase");
    setWindowTitle(tr("Database"));
    auto* layout = new QVBoxLayout(this);
    auto* bbdeleteall = new QPushButton(tr("Delete all data"), this);
    bbdeleteall->setObjectName("bbdeleteall");
    layout->addWidget(bbdeleteall);
    auto* row = new QHBoxLayout();
    auto* bclose = new QPushButton(tr("Close"), this);
    row->addStretch();
    row->addWidget(bclose);
    layout->addLayout(row);
    connect(bclose, &QPushButton::clicked, this, &QDialog::accept);
    // The callbacks are copied into the handler, but data and messages are captured by reference
    // and must outlive the dialog.
    connect(bbdeleteall, &QPushButton::clicked, this, [=, this, &data, &messages] {
        try {
            if (!DeleteAllData(data, messages, bills_open)) return;
        } catch (const std::exception& error) {
            // An exception must not escape a slot into Qt's event loop, so it ends here as a
            // message and the dialog stays open.
            messages.ErrorBox(error.what());
            return;
        }
        accept();
        deleted();
    });
    resize(300, 120);
    PlaceDialog(*this);
}

}  // namespace orlo::console

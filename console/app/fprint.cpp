/*
 * Builds two printer lists from the same set of names and writes both choices back to the caller's
 * configuration on OK. accept checks the two names before storing either, and ShowPrintSetup
 * supplies the names that are installed when the dialog is opened.
 */
#include "console/app/fprint.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/data/console_config.h"
#include "platform/gui/code_page_check.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {

Tfprint::Tfprint(ConsoleConfig& config, const QStringList& printers, QWidget* parent)
    : QDialog(parent), config_(config) {
    setWindowTitle(tr("Print setup"));
    auto* layout = new QVBoxLayout(this);
    // Called only in this constructor, so capturing by reference is enough; the click handler
    // outlives it and takes list by value.
    const auto group = [&](const QString& caption, const std::string& stored) {
        auto* box = new QGroupBox(caption, this);
        auto* row = new QHBoxLayout(box);
        auto* list = new QComboBox(box);
        list->addItems(printers);
        // findText gives -1 for a stored name that is not in printers, which leaves the list with
        // nothing chosen.
        list->setCurrentIndex(list->findText(platform::FromAnsi(stored)));
        list->setMinimumWidth(220);
        auto* properties = new QPushButton(tr("Properties"), box);
        row->addWidget(list, 1);
        row->addWidget(properties);
        layout->addWidget(box);
        connect(properties, &QPushButton::clicked, this, [this, list] { Properties(list); });
        return list;
    };
    cbprinter1_ = group(tr(" Printer for general print "), config.Printer1);
    cbprinter2_ = group(tr(" Printer for receipt print "), config.Printer2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfprint::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void Tfprint::Properties(QComboBox* list) {
    // Without an installed printer there is no name to set up.
    if (list->count() == 0) return;
    // The page setup works on this local QPrinter; config_ is not touched.
    QPrinter printer;
    printer.setPrinterName(list->currentText());
    QPageSetupDialog setup(&printer, this);
    setup.exec();
}

void Tfprint::accept() {
    // A printer whose name the code page cannot hold could not be found again by it.
    for (const QComboBox* list : {cbprinter1_, cbprinter2_}) {
        // Returning before QDialog::accept keeps the dialog open. Both names are checked before
        // either is stored, so a refused second name cannot leave Printer1 changed alone.
        if (!platform::TextFitsCodePage(list->currentText())) return;
    }
    config_.Printer1 = platform::ToAnsi(cbprinter1_->currentText());
    config_.Printer2 = platform::ToAnsi(cbprinter2_->currentText());
    QDialog::accept();
}

void ShowPrintSetup(ConsoleConfig& config, QWidget* parent) {
    Tfprint dialog(config, QPrinterInfo::availablePrinterNames(), parent);
    dialog.exec();
}

}  // namespace orlo::console

/*
 * Asks for a file name and format, then hands the export to ExportOk. The text of the file name
 * field decides the format: typing, browsing and the starting name all lead to FileEdited, which
 * checks the matching button, and clicking a button rewrites the extension in that field. Whether
 * a chart page is being exported fixes which formats can be picked. The dialog's result follows
 * from the outcome ExportOk returns.
 */
#include "console/app/fexport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/gui/code_page_check.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {
namespace {

// Sets the order of the radio buttons. Each value, cast to int, is also the index of its button in
// formats_, so a new format needs an entry here and a slot there.
constexpr ExportFormat kAllFormats[] = {
    ExportFormat::kText, ExportFormat::kCsv, ExportFormat::kHtml, ExportFormat::kBitmap,
    ExportFormat::kWmf,  ExportFormat::kEmf, ExportFormat::kExcel};

const char* FormatCaption(ExportFormat format) {
    switch (format) {
        case ExportFormat::kText:
            return "Text File (*.TXT)";
        case ExportFormat::kCsv:
            return "Comma Separated Values (*.CSV)";
        case ExportFormat::kHtml:
            return "Hyper Text Markup Language (*.HTM)";
        case ExportFormat::kBitmap:
            return "Bitmap File (*.BMP)";
        case ExportFormat::kWmf:
            return "Windows Meta File (*.WMF)";
        case ExportFormat::kEmf:
            return "Enhanced Windows Meta File (*.EMF)";
        case ExportFormat::kExcel:
            return "Excel Sheet (*.XLSX)";
    }
    return "";
}

// Picture formats belong to chart pages and the rest to other pages; the constructor enables a
// button when this answer equals chartPage.
bool ChartFormat(ExportFormat format) {
    return format == ExportFormat::kBitmap || format == ExportFormat::kWmf ||
           format == ExportFormat::kEmf;
}

// "Text files (*.txt)|*.txt|..." as the save dialog's filters "Text files (*.txt)".
QStringList DialogFilters(const std::string& filter) {
    const QStringList parts = platform::FromAnsi(filter).split('|');
    QStringList filters;
    // Captions sit at the even positions and patterns at the odd ones: "A|*.a|B|*.b" splits into
    // four parts, and i = 0 and 2 pick "A" and "B". A last part without a partner is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
    return filters;
}

}  // namespace

Tfexport::Tfexport(const ExportHeading& heading, bool chartPage, std::string& lastFile,
                   ServerMessages& messages, ExportWriter write, QWidget* parent)
    : QDialog(parent),
      chartPage_(chartPage),
      lastFile_(lastFile),
      messages_(messages),
      write_(std::move(write)) {
    setWindowTitle(tr("Export"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(tr("Export:"), new QLabel(platform::FromAnsi(heading.caption)));
    form->addRow(tr("Time from:"), new QLabel(platform::FromAnsi(heading.timeFrom)));
    form->addRow(tr("Time to:"), new QLabel(platform::FromAnsi(heading.timeTo)));
    form->addRow(tr("User name:"), new QLabel(platform::FromAnsi(heading.user)));
    auto* fileRow = new QHBoxLayout;
    efile_ = new QLineEdit;
    efile_->setMinimumWidth(320);
    auto* browse = new QPushButton(tr("Browse"));
    fileRow->addWidget(efile_, 1);
    fileRow->addWidget(browse);
    form->addRow(tr("File name:"), fileRow);
    layout->addLayout(form);
    auto* group = new QGroupBox(tr(" File format "));
    auto* radios = new QVBoxLayout(group);
    for (ExportFormat format : kAllFormats) {
        auto* button = new QRadioButton(tr(FormatCaption(format)));
        // With Qt's automatic exclusivity the checked button could not be unchecked from code, yet
        // FileEdited must be able to clear them all. FileEdited and FormatClicked therefore keep
        // the choice single themselves.
        button->setAutoExclusive(false);
        button->setEnabled(ChartFormat(format) == chartPage);
        formats_[static_cast<int>(format)] = button;
        radios->addWidget(button);
        connect(button, &QRadioButton::clicked, this, [this, format] { FormatClicked(format); });
    }
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(efile_, &QLineEdit::textChanged, this, &Tfexport::FileEdited);
    connect(browse, &QPushButton::clicked, this, &Tfexport::Browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfexport::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    efile_->setText(platform::FromAnsi(lastFile));
    // setText emits textChanged only when the text differs, so an empty last file name would leave
    // the buttons unset without this direct call.
    FileEdited(efile_->text());
}

void Tfexport::FileEdited(const QString& text) {
    const auto chosen = ExportFormatOfFile(platform::ToAnsi(text), chartPage_);
    for (ExportFormat format : kAllFormats)
        formats_[static_cast<int>(format)]->setChecked(chosen == format);
}

// A new extension changes the text and so already runs FileEdited. The loop still matters when the
// name stays the same: clicking a checked button that is not exclusive toggles it off, and this
// checks it again.
void Tfexport::FormatClicked(ExportFormat format) {
    const std::string renamed =
        WithExtension(platform::ToAnsi(efile_->text()), ExportExtension(format));
    efile_->setText(platform::FromAnsi(renamed));
    for (ExportFormat other : kAllFormats)
        formats_[static_cast<int>(other)]->setChecked(other == format);
}

void Tfexport::Browse() {
    const std::string filter = ExportFilter(chartPage_);
    const QStringList filters = DialogFilters(filter);
    // Filter indexes count from 1, while the list counts from 0, hence the index - 1 below. With
    // no button checked the first filter is used.
    std::int32_t index = 1;
    for (ExportFormat format : kAllFormats) {
        if (formats_[static_cast<int>(format)]->isChecked()) index = ExportFilterIndex(format);
    }
    QFileDialog dialog(this, tr("Export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(index - 1));
    dialog.selectFile(efile_->text());
    const auto suffix = [&dialog, &filter, &filters](const QString& chosen) {
        // Back from list position to filter index: the second filter is found at 1 and becomes 2.
        const auto at = static_cast<std::int32_t>(filters.indexOf(chosen)) + 1;
        dialog.setDefaultSuffix(platform::FromAnsi(FilterDefaultExtension(filter, at)));
    };
    // filterSelected reports only later choices by the user, so the suffix for the starting filter
    // is set by hand.
    suffix(filters.value(index - 1));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, suffix);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        efile_->setText(dialog.selectedFiles().front());
}

void Tfexport::accept() {
    // Checked before ToAnsi converts the file name; a failed check leaves the dialog open.
    if (!platform::FormTextsFitCodePage(*this)) return;
    switch (ExportOk(platform::ToAnsi(efile_->text()), chartPage_, lastFile_, messages_, write_)) {
        case ExportOutcome::kStayOpen:
            return;
        case ExportOutcome::kNotExported:
        case ExportOutcome::kFailed:
            // Both outcomes close the dialog as rejected, so the caller sees Accepted only after
            // kExported.
            QDialog::reject();
            return;
        case ExportOutcome::kExported:
            QDialog::accept();
            return;
    }
}

}  // namespace orlo::console

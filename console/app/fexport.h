// Tfexport: "Export": a file name for the review page in front, the format following the
// name's extension and the name following a format click, Browse through a save dialog
// whose default suffix follows its filter, and OK through ExportOk (the overwrite
// question, the page's last file, the messages). A chart page offers the pictures, a
// table page the documents.
#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "console/reports/export_run.h"

class QLineEdit;
class QRadioButton;

namespace orlo::console {

// What the dialog's labels show.
struct ExportHeading {
    std::string caption;  // the review page's
    std::string timeFrom, timeTo;
    std::string user;
};

class Tfexport final : public QDialog {
  public:
    // `lastFile`: the page's last export file, updated by a confirmed export.
    Tfexport(const ExportHeading& heading, bool chartPage, std::string& lastFile,
             ServerMessages& messages, ExportWriter write, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* efile() const { return efile_; }
    QRadioButton* FormatButton(ExportFormat format) const {
        return formats_[static_cast<int>(format)];
    }

  private:
    void FileEdited(const QString& text);
    void FormatClicked(ExportFormat format);
    void Browse();

    bool chartPage_;
    std::string& lastFile_;
    ServerMessages& messages_;
    ExportWriter write_;
    QLineEdit* efile_;
    std::array<QRadioButton*, 7> formats_{};
};

}  // namespace orlo::console

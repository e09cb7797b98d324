// Tfreview: the review window: the user and the span above, a page per report (tables
// with their totals rows, two charts of daily takings with weekend bars in fuchsia and
// the average line), Refresh running every page's report afresh, Export through the
// export dialog (table pages as documents, chart pages as bitmaps), Print (table pages)
// and Close.
#pragma once

#include <QDialog>
#include <QStringList>
#include <map>
#include <string>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "console/export_choice.h"
#include "console/report_document.h"

class QComboBox;
class QDateTimeEdit;
class QTabWidget;

namespace orlo::console {

class Printing;
class ServerMessages;

struct ReviewSetup {
    common::ConsoleSettings settings;
    std::string title;  // the main window's, heading the exports
    bool registeredCustomers = false;
    std::int32_t page = 0;  // in front at creation
    QStringList users;      // "*All*" first
    std::int32_t user = 0;
    common::DateTime from = 0, to = 0;
    Printing* printing = nullptr;  // none: no "Print" button
};

class Tfreview final : public QDialog {
  public:
    Tfreview(ReviewSetup setup, ServerMessages& messages, QWidget* parent = nullptr);

    void RefreshReview();
    QTabWidget* pagecontrol() const { return pagecontrol_; }
    QWidget* Page(std::int32_t page) const;
    // Writes the page in front in the format; false on failure.
    bool ExportPage(const std::string& fileName, ExportFormat format);
    // Prints the table page in front as its text report, upright or across as the page wants.
    void PrintPage();

  private:
    ReportHeading Heading() const;
    void RefreshTable(std::int32_t page);
    void RefreshChart(std::int32_t page);
    void Export();

    ReviewSetup setup_;
    ServerMessages& messages_;
    QComboBox* cbuserSelect_;
    QDateTimeEdit *eFrom_, *eTo_;
    QTabWidget* pagecontrol_;
    std::map<std::int32_t, std::string> lastFiles_;
};

}  // namespace orlo::console

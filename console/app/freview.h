// Tfreview: the review window, made once for the program's run and shown modally: the user
// and the span above, a page per report (tables with their totals rows, the items of the
// bill chosen on the sales detailed page, the figures below each table, two charts of daily takings
// with weekend bars in fuchsia and the average line), Refresh running every page's report afresh,
// Export through the export dialog, Print (table pages as the text report, charts as pictures),
// "Cancel bill" and Close. Each showing lists the operators anew, chooses who the review
// shows first ("OCN") and spans today from midnight to now.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "console/reports/export_choice.h"
#include "console/reports/report_document.h"
#include "console/reports/report_run.h"
#include "console/reports/review_pages.h"
#include "console/reports/review_user_choice.h"

class QComboBox;
class QLabel;
class QDateTimeEdit;
class QPrinter;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace orlo::console {

class Bills;
class Printing;
class ServerMessages;
class Tdata;

struct ReviewSetup {
    common::ConsoleSettings settings;
    std::string title;  // the main window's, heading the exports
    bool registeredCustomers = false;
    std::int32_t page = 0;    // in front at creation
    bool ocn = false;         // only the current operator without the password
    std::string currentUser;  // the operator the main window shows
    std::function<bool()> askPassword;
    std::function<common::DateTime()> now;  // local time: the span of a showing ends here
    Tdata* data = nullptr;                  // the operators who wrote bills
    Printing* printing = nullptr;           // none: no "Print" button
    // The printer dialog over the printer made current; true when confirmed.
    std::function<bool(QPrinter&)> confirmPrinter;
    Bills* bills = nullptr;  // none: no "Cancel bill" button
};

class Tfreview final : public QDialog {
  public:
    Tfreview(ReviewSetup setup, ServerMessages& messages, QWidget* parent = nullptr);

    // The review command: the showing's steps, then the window modally.
    void ShowReview();
    // A showing's steps without the window: the user list and the first choice, today
    // from midnight to now, every report run.
    void Prepare();
    void RefreshReview();
    // The operator picks an entry of the user list (cbuserSelect).
    void SelectUser(const QString& entry);
    void SetSpan(common::DateTime from, common::DateTime to);
    // Cancels the bill of the current row of the sales detailed page (bbcancelbillClick).
    void CancelBill();

    QTabWidget* pagecontrol() const { return pagecontrol_; }
    QComboBox* cbuser() const { return cbuser_; }
    QWidget* Page(std::int32_t page) const;
    QTableWidget* Table(std::int32_t page) const;
    QTableWidget* Items() const { return items_; }
    // The figures shown below a table page's grid, in one line.
    QString FiguresText(std::int32_t page) const;
    common::DateTime ReviewDateFrom() const;
    common::DateTime ReviewDateTo() const;
    // Writes the page in front in the format; false on failure.
    bool ExportPage(const std::string& fileName, ExportFormat format);
    // Prints the page in front after the printer dialog: a table page as its text report,
    // upright or across as the page wants; a chart as its picture.
    void PrintPage();

  private:
    QWidget* SalesDetailedPage(QTableWidget* bills);
    QWidget* WithFigures(QWidget* content, std::int32_t page);
    ReportHeading Heading() const;
    ReportSpan Span() const;
    void RefreshTable(std::int32_t page);
    void RefreshChart(std::int32_t page);
    void ShowItems(int row);
    void ChooseUser(const std::optional<std::string>& entry);
    void Export();

    ReviewSetup setup_;
    ServerMessages& messages_;
    ReviewUserChoice choice_;
    QComboBox* cbuser_;
    QDateTimeEdit *dtpfrom_, *dtpto_;
    QTabWidget* pagecontrol_;
    std::map<std::int32_t, QTableWidget*> tables_;
    QTableWidget* items_ = nullptr;
    std::vector<std::int32_t> billNumbers_;  // of the sales detailed page's rows
    std::map<std::int32_t, std::vector<DailyAmount>> dailyAmounts_;    // of the daily pages' rows
    std::map<std::int32_t, std::vector<QLabel*>> figureLabels_;        // one per figure
    ReviewFigureSet figures_;                                          // of the last refresh
    std::pair<common::DateTime, common::DateTime> shownSpan_{-1, -1};  // of the last refresh
    std::map<std::int32_t, std::string> lastFiles_;
};

}  // namespace orlo::console

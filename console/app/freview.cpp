/*
 * Shows reports for a chosen user and time span as tabs of tables, charts and summary figures.
 * Prepare fills the user list, sets the span to today so far and calls RefreshReview, which the
 * user list, the pickers and the Refresh button also lead to. A refresh runs the reports page by
 * page; the table pages leave behind the bill numbers, daily amounts and figures that the item
 * list, the charts and the labels use. Printing and export run a table page's report again, or
 * draw the chart from its view.
 */
#include "console/app/freview.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include "console/app/chart_picture.h"
#include "console/app/fexport.h"
#include "console/app/print.h"
#include "console/reports/report_run.h"
#include "console/reports/review_bill_cancel.h"
#include "console/reports/review_pages.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {
namespace {

// Dates are held as a double counting days from here, with the time of day as the fraction.
const QDate kDayZero(1899, 12, 30);

// 1900-01-01 at noon is 2 days plus 43,200,000 ms of 86,400,000, so 2.5.
common::DateTime DateTimeOf(const QDateTime& value) {
    return kDayZero.daysTo(value.date()) +
           value.time().msecsSinceStartOfDay() / (1000.0 * common::kSecondsPerDay);
}

QDateTime QDateTimeOf(common::DateTime value) {
    const auto day = static_cast<qint64>(std::floor(value));
    const auto msecs =
        static_cast<int>(std::lround((value - day) * 1000.0 * common::kSecondsPerDay));
    return QDateTime(kDayZero.addDays(day), QTime::fromMSecsSinceStartOfDay(msecs));
}

QColor ColourOf(ChartColour colour) {
    switch (colour) {
        case ChartColour::kRed:
            return Qt::red;
        case ChartColour::kFuchsia:
            return Qt::magenta;
        case ChartColour::kBlue:
            return Qt::blue;
    }
    return Qt::black;
}

// An empty result marks a format that has no report counterpart; ExportPage then returns false.
std::optional<ReportFormat> ReportFormatOf(ExportFormat format) {
    switch (format) {
        case ExportFormat::kText:
            return kReportText;
        case ExportFormat::kCsv:
            return kReportCsv;
        case ExportFormat::kHtml:
            return kReportHtml;
        case ExportFormat::kExcel:
            return kReportExcel;
        default:
            return std::nullopt;
    }
}

QString Q(const std::string& text) {
    return platform::FromAnsi(text);
}

}  // namespace

// choice_ is built from setup_ because the parameter has already been moved from, so setup_ must
// be declared before choice_. The user list, the span and the report data come later, from
// Prepare.
Tfreview::Tfreview(ReviewSetup setup, ServerMessages& messages, QWidget* parent)
    : QDialog(parent),
      setup_(std::move(setup)),
      messages_(messages),
      choice_(setup_.ocn, setup_.currentUser, setup_.askPassword) {
    setWindowTitle(tr("Review"));
    setMinimumSize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    cbuser_ = new QComboBox;
    dtpfrom_ = new QDateTimeEdit;
    dtpto_ = new QDateTimeEdit;
    auto* refresh = new QPushButton(tr("Refresh"));
    header->addWidget(new QLabel(tr("User name:")));
    header->addWidget(cbuser_);
    header->addWidget(new QLabel(tr("Time from:")));
    header->addWidget(dtpfrom_);
    header->addWidget(new QLabel(tr("Time to:")));
    header->addWidget(dtpto_);
    header->addWidget(refresh);
    header->addStretch();
    layout->addLayout(header);
    pagecontrol_ = new QTabWidget;
    // Tabs are added in page order from 0, so a page number is also its tab index; Page,
    // RefreshReview and PrintPage rely on that.
    for (std::int32_t page = 0; page < ReviewPageCount(setup_.registeredCustomers); ++page) {
        QWidget* content = nullptr;
        if (IsChartPage(page)) {
            auto* view = new QChartView(new QChart);
            view->setRenderHint(QPainter::Antialiasing);
            // The view itself becomes the tab, without WithFigures around it, so Page of a chart
            // page can be cast to QChartView.
            content = view;
        } else {
            auto* table = new QTableWidget;
            table->verticalHeader()->hide();
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            tables_[page] = table;
            content =
                WithFigures(page == kPageSalesDetailed ? SalesDetailedPage(table) : table, page);
        }
        pagecontrol_->addTab(content, Q(std::string(PageCaption(page))));
    }
    // Every tab stays in sight: a window too narrow for the captions elides them rather
    // than scrolling the outer ones half out of view.
    pagecontrol_->setUsesScrollButtons(false);
    pagecontrol_->setElideMode(Qt::ElideRight);
    pagecontrol_->setCurrentIndex(setup_.page);
    layout->addWidget(pagecontrol_, 1);
    auto* buttons = new QDialogButtonBox;
    if (setup_.printing) {
        auto* print = buttons->addButton(tr("Print"), QDialogButtonBox::ActionRole);
        print->setShortcut(QKeySequence("Ctrl+P"));
        connect(print, &QPushButton::clicked, this, &Tfreview::PrintPage);
    }
    auto* exportButton = buttons->addButton(tr("Export"), QDialogButtonBox::ActionRole);
    exportButton->setShortcut(QKeySequence("Ctrl+E"));
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(refresh, &QPushButton::clicked, this, &Tfreview::RefreshReview);
    // A span typed into a picker runs the reports once it is confirmed, not at each keystroke.
    for (QDateTimeEdit* picker : {dtpfrom_, dtpto_}) {
        connect(picker, &QDateTimeEdit::editingFinished, this, [this] {
            // editingFinished also comes when a picker merely loses focus; comparing with the span
            // last shown keeps that from running all reports again.
            if (Span().from != shownSpan_.first || Span().to != shownSpan_.second) RefreshReview();
        });
    }
    connect(exportButton, &QPushButton::clicked, this, &Tfreview::Export);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated comes from the user's choice, not from setCurrentIndex, so ChooseUser cannot start
    // SelectUser again.
    connect(cbuser_, &QComboBox::activated, this,
            [this](int index) { SelectUser(cbuser_->itemText(index)); });
    // The first size holds the captions of all tabs whole where the screen is wide enough.
    const QRect screen = (parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen())
                             ->availableGeometry();
    const QMargins margins = layout->contentsMargins();
    const int tabsWidth = pagecontrol_->tabBar()->sizeHint().width() + margins.left() +
                          margins.right() +
                          2 * pagecontrol_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = sizeHint().expandedTo(minimumSize());
    // At most nine tenths of the screen: with a hint of 700, tabs needing 1100 and a screen 1024
    // wide, the width is min(1100, 921) = 921.
    resize(std::min(std::max(hint.width(), tabsWidth), screen.width() * 9 / 10),
           std::min(hint.height(), screen.height() * 9 / 10));
}

// The items table follows the current row through currentCellChanged, whose first argument is the
// new row. Cancelling is offered only when setup_.bills is given.
QWidget* Tfreview::SalesDetailedPage(QTableWidget* bills) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bills, 2);
    layout->addWidget(new QLabel(tr("Items:")));
    items_ = new QTableWidget;
    items_->verticalHeader()->hide();
    items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(items_, 1);
    connect(bills, &QTableWidget::currentCellChanged, this, [this](int row) { ShowItems(row); });
    if (setup_.bills) {
        auto* cancel = new QPushButton(tr("Cancel bill"));
        layout->addWidget(cancel, 0, Qt::AlignLeft);
        connect(cancel, &QPushButton::clicked, this, &Tfreview::CancelBill);
    }
    return page;
}

// The page's content with its figures below it, three to a row so that the longest set
// fits the smallest window.
QWidget* Tfreview::WithFigures(QWidget* content, std::int32_t page) {
    constexpr int kFiguresPerRow = 3;
    // Only the number of figures matters here, so empty figures are passed; RefreshReview writes
    // the texts. A page without figures is returned unwrapped and gets no entry in figureLabels_.
    const std::size_t count = PageFigures(page, {}).size();
    if (count == 0) return content;
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    std::vector<QLabel*>& labels = figureLabels_[page];
    for (std::size_t i = 0; i < count; ++i) {
        auto* figure = new QLabel;
        figure->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Filled row by row: the figure with index 4 goes to row 1, column 1.
        grid->addWidget(figure, static_cast<int>(i) / kFiguresPerRow,
                        static_cast<int>(i) % kFiguresPerRow);
        labels.push_back(figure);
    }
    // The column after the last figure takes the spare width, so the figures stay together on the
    // left.
    grid->setColumnStretch(kFiguresPerRow, 1);
    layout->addLayout(grid);
    return holder;
}

QString Tfreview::FiguresText(std::int32_t page) const {
    const auto found = figureLabels_.find(page);
    if (found == figureLabels_.end()) return {};
    QStringList shown;
    for (const QLabel* figure : found->second) shown << figure->text();
    return shown.join("      ");
}

QWidget* Tfreview::Page(std::int32_t page) const {
    return pagecontrol_->widget(page);
}

QTableWidget* Tfreview::Table(std::int32_t page) const {
    const auto found = tables_.find(page);
    return found == tables_.end() ? nullptr : found->second;
}

void Tfreview::ShowReview() {
    Prepare();
    exec();
}

void Tfreview::Prepare() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        choice_.Show(BillUsers(*setup_.data));
    } catch (const std::exception& error) {
        // If the users cannot be read, choice_ gets an empty list, so the window still opens and
        // the reports still run.
        choice_.Show({});
        messages_.ErrorBox(error.what());
    }
    cbuser_->clear();
    for (const std::string& entry : choice_.Entries()) cbuser_->addItem(Q(entry));
    ChooseUser(choice_.Chosen());
    const common::DateTime now = setup_.now();
    // From midnight to this moment: 45000.75 gives 45000.0 to 45000.75. Setting the pickers does
    // not emit editingFinished, so the refresh comes from the call below.
    SetSpan(std::floor(now), now);
    QApplication::restoreOverrideCursor();
    RefreshReview();
}

// Without an entry, index -1 clears the selection, and Span then carries an empty user text.
void Tfreview::ChooseUser(const std::optional<std::string>& entry) {
    cbuser_->setCurrentIndex(entry ? cbuser_->findText(Q(*entry), Qt::MatchExactly) : -1);
}

// The box is set to the entry choice_.Select returns, which need not be the one picked. The
// reports take the user from the box, so the user shown and the user reported on agree.
void Tfreview::SelectUser(const QString& entry) {
    ChooseUser(choice_.Select(platform::ToAnsi(entry)));
    RefreshReview();
}

void Tfreview::SetSpan(common::DateTime from, common::DateTime to) {
    dtpfrom_->setDateTime(QDateTimeOf(from));
    dtpto_->setDateTime(QDateTimeOf(to));
}

common::DateTime Tfreview::ReviewDateFrom() const {
    return DateTimeOf(dtpfrom_->dateTime());
}
common::DateTime Tfreview::ReviewDateTo() const {
    return DateTimeOf(dtpto_->dateTime());
}

// Runs the pages in tab order. The order matters: a chart reads dailyAmounts_ and figures_ as its
// daily table page stored them, so that page must have the lower number. The first exception ends
// the loop, and the pages after it keep their earlier content.
void Tfreview::RefreshReview() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    figures_ = {};
    // Recorded before the reports run, so a span that failed is not tried again when a picker
    // loses focus.
    shownSpan_ = {ReviewDateFrom(), ReviewDateTo()};
    try {
        for (std::int32_t page = 0; page < pagecontrol_->count(); ++page) {
            if (IsChartPage(page))
                RefreshChart(page);
            else
                RefreshTable(page);
        }
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
    for (const auto& [page, labels] : figureLabels_) {
        const auto figures = PageFigures(page, figures_);
        for (std::size_t i = 0; i < labels.size() && i < figures.size(); ++i)
            labels[i]->setText(Q(std::string(figures[i].first)) + " " + Q(figures[i].second));
    }
    QApplication::restoreOverrideCursor();
    pagecontrol_->setFocus();
}

ReportSpan Tfreview::Span() const {
    return {platform::ToAnsi(cbuser_->currentText()), ReviewDateFrom(), ReviewDateTo()};
}

namespace {

// Fills the table with the source's columns and rows, then the bold totals rows.
void FillTable(QTableWidget* table, const ReportSource& source,
               const std::vector<std::vector<std::string>>& totals) {
    QStringList titles;
    for (const ReportColumn& column : source.columns) titles << Q(column.label);
    // Clearing and refilling could otherwise emit currentCellChanged and load items while
    // billNumbers_ still belongs to the previous run.
    const QSignalBlocker quiet(table);
    table->clear();
    table->setColumnCount(static_cast<int>(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->setRowCount(static_cast<int>(source.rows.size() + totals.size()));
    int row = 0;
    const auto put = [&](const std::vector<std::string>& cells, bool bold) {
        for (int column = 0; column < static_cast<int>(cells.size()) && column < titles.size();
             ++column) {
            auto* item = new QTableWidgetItem(Q(cells[column]));
            const ReportAlignment alignment = source.columns[column].alignment;
            item->setTextAlignment(Qt::AlignVCenter |
                                   (alignment == ReportAlignment::kRight    ? Qt::AlignRight
                                    : alignment == ReportAlignment::kCenter ? Qt::AlignHCenter
                                                                            : Qt::AlignLeft));
            if (bold) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            table->setItem(row, column, item);
        }
        ++row;
    };
    for (const auto& cells : source.rows) put(cells, false);
    // Totals come after the source rows, so the row numbers of the bills match their indexes in
    // billNumbers_.
    for (const auto& cells : totals) put(cells, true);
    table->resizeColumnsToContents();
}

}  // namespace

// Runs the page's report, fills the table and keeps what is needed elsewhere: bill numbers for the
// item list, daily amounts and figures for the charts and labels. ReportOfPage is dereferenced
// unchecked, so the page must not be a chart page.
void Tfreview::RefreshTable(std::int32_t page) {
    const std::int32_t report = *ReportOfPage(page);
    const ReportRun run = RunReport(report, Span(), setup_.settings);
    QTableWidget* table = Table(page);
    FillTable(table, run.source, ReportTotalsRows(report, run.source.fields, run.figures));
    const int rows = static_cast<int>(run.source.rows.size());
    if (page == kPageSalesDetailed) billNumbers_ = run.bills;
    if (page == kPageCompDaily || page == kPageSalesDaily) dailyAmounts_[page] = run.days;
    if (page == kPageCompDaily) figures_.computers = run.figures.daily;
    if (page == kPageSalesDaily) figures_.sales = run.figures.daily;
    if (page == kPageOverview) figures_.overview = run.figures.overview;
    // The daily and detailed reviews stand on their last day or bill, the others on their first
    // row.
    const bool last = page == kPageCompDaily || page == kPageCompDetailed ||
                      page == kPageSalesDaily || page == kPageSalesDetailed;
    // rows leaves out the totals: with 12 bills and one totals row, the current row is 11, the
    // last bill. An empty report gets -1, no current row.
    table->setCurrentCell(rows == 0 ? -1 : last ? rows - 1 : 0, 0);
    // Called directly because currentCellChanged stays silent when the row number is unchanged,
    // though another bill may now be in that row.
    if (page == kPageSalesDetailed) ShowItems(table->currentRow());
}

// The items of the bill in the row; none for the totals rows.
void Tfreview::ShowItems(int row) {
    // Row -1 and the totals rows ask for bill 0, so the items table is refilled instead of keeping
    // the previous bill's items.
    const bool bill = row >= 0 && static_cast<std::size_t>(row) < billNumbers_.size();
    try {
        FillTable(items_, RunBillItems(bill ? billNumbers_[row] : 0, setup_.settings), {});
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
}

void Tfreview::CancelBill() {
    QTableWidget* bills = Table(kPageSalesDetailed);
    const int row = bills->currentRow();
    if (!setup_.bills || row < 0 || static_cast<std::size_t>(row) >= billNumbers_.size()) return;
    const std::string name = platform::ToAnsi(bills->item(row, 0)->text());
    try {
        // A false result leaves the page as it is. After an error the reports are still read
        // again, so the window shows what the data then holds.
        if (!CancelReviewBill({*setup_.bills, messages_, setup_.askPassword}, billNumbers_[row],
                              name))
            return;
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
    RefreshReview();
}

// A chart shows the rows of its daily page as the same refresh read them.
void Tfreview::RefreshChart(std::int32_t page) {
    const bool computers = page == kPageCompChart;
    const ReportSpan span = Span();
    const auto firstDay = static_cast<std::int32_t>(std::floor(span.from));
    const auto lastDay = static_cast<std::int32_t>(std::floor(span.to));
    const ReviewChart data =
        DailyChart(firstDay, lastDay, dailyAmounts_[computers ? kPageCompDaily : kPageSalesDaily],
                   (computers ? figures_.computers : figures_.sales).averageSales);
    auto* chart = new QChart;
    auto* bars = new QBarSet(tr("Sales"));
    bars->setColor(ColourOf(ChartColour::kRed));
    bars->setSelectedColor(ColourOf(ChartColour::kFuchsia));
    QStringList labels;
    auto* line = new QLineSeries;
    line->setColor(ColourOf(data.lineColour));
    line->setName(tr("Average"));
    for (std::size_t i = 0; i < data.bars.size(); ++i) {
        *bars << data.bars[i].value;
        // A QBarSet has one normal colour, so the fuchsia bars are drawn as selected bars with the
        // selected colour set above.
        if (data.bars[i].colour == ChartColour::kFuchsia) bars->selectBar(static_cast<int>(i));
        labels << Q(data.bars[i].label);
        // The point sits at the index of its bar, which is where the category axis centres that
        // bar; data.line needs a value for each bar.
        line->append(static_cast<double>(i), data.line[i]);
    }
    auto* series = new QBarSeries;
    series->setBarWidth(0.9);
    series->append(bars);
    chart->addSeries(series);
    chart->addSeries(line);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(labels);
    axisX->setLabelsAngle(-90);
    axisX->setTitleText(tr("Date"));
    auto* axisY = new QValueAxis;
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    // Both series share the same two axes, so the average line is on the bars' scale. An axis can
    // be attached only once it and the series are in the chart.
    for (QAbstractSeries* each :
         {static_cast<QAbstractSeries*>(series), static_cast<QAbstractSeries*>(line)}) {
        each->attachAxis(axisX);
        each->attachAxis(axisY);
    }
    chart->legend()->hide();
    auto* view = static_cast<QChartView*>(Page(page));
    // setChart hands the previous chart back to the caller, so it is deleted here, after the view
    // has let go of it.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

ReportHeading Tfreview::Heading() const {
    return ReviewHeading(setup_.title, Span());
}

void Tfreview::PrintPage() {
    if (!setup_.printing) return;
    const std::int32_t page = pagecontrol_->currentIndex();
    Printing& printing = *setup_.printing;
    // Selected first, so that confirmPrinter is given the printer that will be used; its refusal
    // ends the printing.
    printing.SelectPrinter(false);
    if (setup_.confirmPrinter && !setup_.confirmPrinter(printing.printer())) return;
    try {
        if (const auto report = ReportOfPage(page)) {
            std::string text;
            // The empty file name goes with &text: the report is returned as text here, and
            // PrintReportText then prints it.
            if (!ExportReport(Heading(), *report, Span(), setup_.settings, kReportText,
                              kReportPrint, "", &text)) {
                messages_.ErrorBox("Print failed");
                return;
            }
            printing.printer().setPageOrientation(
                PrintOrientation(page) == PageOrientation::kLandscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait);
            printing.PrintReportText(setup_.title, text);
        } else {
            // The chart fills the printable area in the printer's own orientation.
            QPrinter& printer = printing.printer();
            QPainter painter;
            if (!painter.begin(&printer)) throw std::runtime_error("The printer cannot be opened");
            // Only the size of the area is used, because the painter's origin is already its top
            // left corner. render keeps the view's proportions by default.
            const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
            static_cast<QChartView*>(Page(page))
                ->render(&painter, QRectF(QPointF(0, 0), area.size()));
            painter.end();
        }
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
}

// Works on the current tab. A chart is saved as a picture of the view at its size on screen; a
// table page runs its report again in the format given.
bool Tfreview::ExportPage(const std::string& fileName, ExportFormat format) {
    const std::int32_t page = pagecontrol_->currentIndex();
    if (IsChartPage(page)) {
        return SaveChartPicture(static_cast<QChartView*>(Page(page))->grab().toImage(), fileName,
                                format);
    }
    const auto reportFormat = ReportFormatOf(format);
    if (!reportFormat) return false;
    return ExportReport(Heading(), *ReportOfPage(page), Span(), setup_.settings, *reportFormat,
                        kReportExport, fileName, nullptr);
}

void Tfreview::Export() {
    const std::int32_t page = pagecontrol_->currentIndex();
    const ReportHeading report = Heading();
    const ExportHeading heading{std::string(PageCaption(page)), report.values[1], report.values[2],
                                report.values[0]};
    // The dialog is modal, so the user cannot change the tab before the callback runs, and
    // ExportPage finds the same page. lastFiles_ is indexed by page, so the pages do not share an
    // entry.
    Tfexport dialog(
        heading, IsChartPage(page), lastFiles_[page], messages_,
        [this](const std::string& file, ExportFormat format) { return ExportPage(file, format); },
        this);
    dialog.exec();
}

}  // namespace orlo::console

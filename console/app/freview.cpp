#include "console/app/freview.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include "console/app/chart_picture.h"
#include "console/app/fexport.h"
#include "console/app/print.h"
#include "console/report_run.h"
#include "console/review_pages.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {
namespace {

const QDate kDayZero(1899, 12, 30);

common::DateTime DateTimeOf(const QDateTime& value) {
    return kDayZero.daysTo(value.date()) +
           value.time().msecsSinceStartOfDay() / (1000.0 * common::kSecondsPerDay);
}

QDateTime QDateTimeOf(common::DateTime value) {
    const auto day = static_cast<qint64>(std::floor(value));
    const auto msecs = static_cast<int>(std::lround((value - day) * 1000.0 * common::kSecondsPerDay));
    return QDateTime(kDayZero.addDays(day), QTime::fromMSecsSinceStartOfDay(msecs));
}

QColor ColourOf(ChartColour colour) {
    switch (colour) {
        case ChartColour::kRed: return Qt::red;
        case ChartColour::kFuchsia: return Qt::magenta;
        case ChartColour::kBlue: return Qt::blue;
    }
    return Qt::black;
}

std::optional<ReportFormat> ReportFormatOf(ExportFormat format) {
    switch (format) {
        case ExportFormat::kText: return kReportText;
        case ExportFormat::kCsv: return kReportCsv;
        case ExportFormat::kHtml: return kReportHtml;
        case ExportFormat::kExcel: return kReportExcel;
        default: return std::nullopt;
    }
}

QString Q(const std::string& text) { return platform::FromAnsi(text); }

}  // namespace

Tfreview::Tfreview(ReviewSetup setup, ServerMessages& messages, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), messages_(messages) {
    setWindowTitle(tr("Review"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    cbuserSelect_ = new QComboBox;
    cbuserSelect_->addItems(setup_.users);
    cbuserSelect_->setCurrentIndex(setup_.user);
    eFrom_ = new QDateTimeEdit(QDateTimeOf(setup_.from));
    eTo_ = new QDateTimeEdit(QDateTimeOf(setup_.to));
    auto* refresh = new QPushButton(tr("Refresh"));
    header->addWidget(new QLabel(tr("User name:")));
    header->addWidget(cbuserSelect_);
    header->addWidget(new QLabel(tr("Time from:")));
    header->addWidget(eFrom_);
    header->addWidget(new QLabel(tr("Time to:")));
    header->addWidget(eTo_);
    header->addWidget(refresh);
    header->addStretch();
    layout->addLayout(header);
    pagecontrol_ = new QTabWidget;
    for (std::int32_t page = 0; page < ReviewPageCount(setup_.registeredCustomers); ++page) {
        QWidget* content = nullptr;
        if (IsChartPage(page)) {
            auto* view = new QChartView(new QChart);
            view->setRenderHint(QPainter::Antialiasing);
            content = view;
        } else {
            auto* table = new QTableWidget;
            table->verticalHeader()->hide();
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            content = table;
        }
        pagecontrol_->addTab(content, Q(std::string(PageCaption(page))));
    }
    pagecontrol_->setCurrentIndex(setup_.page);
    layout->addWidget(pagecontrol_, 1);
    auto* buttons = new QDialogButtonBox;
    if (setup_.printing) {
        auto* print = buttons->addButton(tr("Print"), QDialogButtonBox::ActionRole);
        connect(print, &QPushButton::clicked, this, &Tfreview::PrintPage);
    }
    auto* exportButton = buttons->addButton(tr("Export"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(refresh, &QPushButton::clicked, this, &Tfreview::RefreshReview);
    connect(exportButton, &QPushButton::clicked, this, &Tfreview::Export);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    RefreshReview();
}

QWidget* Tfreview::Page(std::int32_t page) const { return pagecontrol_->widget(page); }

void Tfreview::RefreshReview() {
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
}

namespace {

ReportSpan SpanOf(const QComboBox* user, const QDateTimeEdit* from, const QDateTimeEdit* to) {
    return {platform::ToAnsi(user->currentText()), DateTimeOf(from->dateTime()),
            DateTimeOf(to->dateTime())};
}

}  // namespace

void Tfreview::RefreshTable(std::int32_t page) {
    const std::int32_t report = *ReportOfPage(page);
    const ReportRun run = RunReport(report, SpanOf(cbuserSelect_, eFrom_, eTo_), setup_.settings);
    auto* table = static_cast<QTableWidget*>(Page(page));
    QStringList titles;
    for (const ReportColumn& column : run.source.columns) titles << Q(column.label);
    table->clear();
    table->setColumnCount(static_cast<int>(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    const auto totals = ReportTotalsRows(report, run.source.fields, run.figures);
    table->setRowCount(static_cast<int>(run.source.rows.size() + totals.size()));
    int row = 0;
    const auto put = [&](const std::vector<std::string>& cells, bool bold) {
        for (int column = 0; column < static_cast<int>(cells.size()) && column < titles.size(); ++column) {
            auto* item = new QTableWidgetItem(Q(cells[column]));
            const ReportAlignment alignment = run.source.columns[column].alignment;
            item->setTextAlignment(Qt::AlignVCenter | (alignment == ReportAlignment::kRight    ? Qt::AlignRight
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
    for (const auto& cells : run.source.rows) put(cells, false);
    for (const auto& cells : totals) put(cells, true);
    table->resizeColumnsToContents();
}

void Tfreview::RefreshChart(std::int32_t page) {
    const std::int32_t report = page == kPageCompChart ? kReportComputersDaily : kReportSalesDaily;
    const ReportSpan span = SpanOf(cbuserSelect_, eFrom_, eTo_);
    const ReportRun run = RunReport(report, span, setup_.settings);
    const auto firstDay = static_cast<std::int32_t>(std::floor(span.from));
    const auto lastDay = static_cast<std::int32_t>(std::floor(span.to));
    const ReviewChart data = DailyChart(firstDay, lastDay, run.days, run.figures.daily.averageSales);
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
        if (data.bars[i].colour == ChartColour::kFuchsia) bars->selectBar(static_cast<int>(i));
        labels << Q(data.bars[i].label);
        line->append(static_cast<double>(i), data.line[i]);
    }
    auto* series = new QBarSeries;
    series->append(bars);
    chart->addSeries(series);
    chart->addSeries(line);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(labels);
    axisX->setLabelsAngle(-90);
    auto* axisY = new QValueAxis;
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries* each : {static_cast<QAbstractSeries*>(series), static_cast<QAbstractSeries*>(line)}) {
        each->attachAxis(axisX);
        each->attachAxis(axisY);
    }
    chart->legend()->hide();
    chart->setTitle(Q(std::string(PageCaption(page))));
    auto* view = static_cast<QChartView*>(Page(page));
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

ReportHeading Tfreview::Heading() const {
    return {setup_.title,
            {"User name:", "Time from:", "Time to:"},
            {platform::ToAnsi(cbuserSelect_->currentText()), platform::ToAnsi(eFrom_->text()),
             platform::ToAnsi(eTo_->text())},
            {}};
}

void Tfreview::PrintPage() {
    const std::int32_t page = pagecontrol_->currentIndex();
    const auto report = ReportOfPage(page);
    if (!report || !setup_.printing) return;
    std::string text;
    if (!ExportReport(Heading(), *report, SpanOf(cbuserSelect_, eFrom_, eTo_), setup_.settings, kReportText,
                      kReportPrint, "", &text)) {
        messages_.ErrorBox("Print failed");
        return;
    }
    Printing& printing = *setup_.printing;
    printing.SelectPrinter(false);
    if (PrintOrientation(page) != PageOrientation::kPrinters) {
        printing.printer().setPageOrientation(PrintOrientation(page) == PageOrientation::kLandscape
                                                  ? QPageLayout::Landscape
                                                  : QPageLayout::Portrait);
    }
    try {
        printing.PrintReportText(setup_.title, text);
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
}

bool Tfreview::ExportPage(const std::string& fileName, ExportFormat format) {
    const std::int32_t page = pagecontrol_->currentIndex();
    if (IsChartPage(page)) {
        return SaveChartPicture(static_cast<QChartView*>(Page(page))->grab().toImage(), fileName, format);
    }
    const auto reportFormat = ReportFormatOf(format);
    if (!reportFormat) return false;
    return ExportReport(Heading(), *ReportOfPage(page), SpanOf(cbuserSelect_, eFrom_, eTo_), setup_.settings,
                        *reportFormat, kReportExport, fileName, nullptr);
}

void Tfreview::Export() {
    const std::int32_t page = pagecontrol_->currentIndex();
    const ExportHeading heading{std::string(PageCaption(page)), platform::ToAnsi(eFrom_->text()),
                                platform::ToAnsi(eTo_->text()), platform::ToAnsi(cbuserSelect_->currentText())};
    Tfexport dialog(heading, IsChartPage(page), lastFiles_[page], messages_,
                    [this](const std::string& file, ExportFormat format) { return ExportPage(file, format); },
                    this);
    dialog.exec();
}

}  // namespace orlo::console

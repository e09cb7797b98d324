/*
 * Prints text line by line on a QPrinter: LinePrinter keeps the painter and the position on the
 * page, while Printing chooses the printer and feeds it reports or receipts. A job runs as
 * BeginPrint, then lines with fonts set between them, then EndPrint. The printer must be chosen
 * before a LinePrinter is made over it, because choosing replaces the QPrinter object. Errors in a
 * report reach the caller, those in a receipt are swallowed.
 */
#include "console/app/print.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPrinterInfo>
#include <cmath>
#include <stdexcept>

#include "console/bills/receipt.h"
#include "console/sessions/session_seams.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {
namespace {

constexpr double kInchesPerCentimetre = 0.3937007874;
constexpr char kDefaultFontName[] = "Courier New";

QString FromText(const std::string& text) {
    return platform::FromAnsi(text);
}

// The lines of a text split at CR LF; a last line without CR LF counts too.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // "a\r\n" gives one line and "a\r\n\r\n" gives "a" and an empty one. An empty text gives none.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

QFont FixedPitchFont(const std::string& name, int point_size, bool bold) {
    QFont font(FromText(name.empty() ? kDefaultFontName : name));
    // The hint steers Qt to another typewriter face when the named font is missing, so that
    // columns made with spaces still line up.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(point_size > 0 ? point_size : 10);
    font.setBold(bold);
    return font;
}

// Closes the job if an exception skipped EndPrint.
LinePrinter::~LinePrinter() {
    if (painter_.isActive()) painter_.end();
}

void LinePrinter::BeginPrint(const std::string& title) {
    printer_.setDocName(FromText(title));
    if (!painter_.begin(&printer_)) throw std::runtime_error("The printer cannot be opened");
    SetFont(FixedPitchFont(kDefaultFontName, 10));
    painter_.setPen(Qt::black);
    // One centimetre from the paper's edge: the painter starts at the printable area's.
    const QRect paper = printer_.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer_.pageRect(QPrinter::DevicePixel).toRect();
    // At 600 dpi a centimetre is 236.22 dots; with a printable area starting 100 dots from the
    // paper's edge, x_ becomes 136.
    x_ = static_cast<int>(
        std::lround(printer_.logicalDpiX() * kInchesPerCentimetre - (page.left() - paper.left())));
    y_ = 0;
}

void LinePrinter::SetFont(const QFont& font) {
    painter_.setFont(font);
}

void LinePrinter::PrintLine(const std::string& text) {
    // Measured for the printer, not the screen, and anew for each line, since the font may have
    // changed.
    const QFontMetrics metrics(painter_.font(), &printer_);
    const int height = metrics.height();
    const int page_height = printer_.pageRect(QPrinter::DevicePixel).toRect().height();
    // Breaks before a line that would not fit whole: with a page height of 1000 and lines of 30, a
    // line at 960 is printed, one at 990 goes to a new page.
    if (y_ + height > page_height) {
        if (!printer_.newPage()) throw std::runtime_error("The printer cannot start a new page");
        y_ = 0;
    }
    painter_.drawText(x_, y_ + metrics.ascent(), FromText(text));
    y_ += height;
}

void LinePrinter::EndPrint() {
    if (painter_.isActive()) painter_.end();
}

Printing::Printing(Seams seams)
    : seams_(std::move(seams)), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

void Printing::SelectPrinter(bool receipt) {
    const QString name = FromText(receipt ? seams_.config.Printer2 : seams_.config.Printer1);
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!pdf_output_.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(pdf_output_);
        return;
    }
    const bool installed = QPrinterInfo::availablePrinterNames().contains(name);
    // A configured name that is not installed falls back to the system's default printer.
    printer_->setPrinterName(installed ? name : QPrinterInfo::defaultPrinterName());
}

// Prints on the printer already current and selects none itself. A first character that is a mark
// sets the font for that line alone and is not printed.
void Printing::PrintReportText(const std::string& title, const std::string& text) {
    LinePrinter lines(*printer_);
    lines.BeginPrint(title);
    try {
        for (const std::string& line : TextLines(text)) {
            const char mark = line.empty() ? 0 : line.front();
            if (mark == kTitleLineMark || mark == kBoldLineMark) {
                lines.SetFont(
                    FixedPitchFont(kDefaultFontName, mark == kTitleLineMark ? 16 : 10, true));
                lines.PrintLine(line.substr(1));
            } else {
                lines.SetFont(FixedPitchFont(kDefaultFontName, 10));
                lines.PrintLine(line);
            }
        }
    } catch (...) {
        lines.EndPrint();
        throw;
    }
    lines.EndPrint();
}

void Printing::PrintReceiptText(const std::string& text, const std::string& font_name,
                                int font_size) {
    try {
        SelectPrinter(true);
        printer_->setPageOrientation(QPageLayout::Portrait);
        LinePrinter lines(*printer_);
        lines.BeginPrint("Receipt");
        lines.SetFont(FixedPitchFont(font_name, font_size));
        // The added CR LF gives a text that already ends in one an empty last line.
        for (const std::string& line : TextLines(text + "\r\n")) lines.PrintLine(line);
        lines.EndPrint();
    } catch (...) {
        // a receipt that cannot be printed leaves the payment as it is
    }
}

void Printing::PrintReceipt(std::int32_t bill_number) {
    // Needed besides the inner try, because building the receipt's text happens before
    // PrintReceiptText is entered.
    try {
        PrintReceiptText(ReceiptText(seams_.data, seams_.config, bill_number, seams_.short_version,
                                     seams_.clock.Now()),
                         seams_.config.ReceiptFontName, seams_.config.ReceiptFontSize);
    } catch (...) {
        // as above
    }
}

}  // namespace orlo::console

// The console's printing: the general and the receipt printer chosen by their stored
// names (Printer1, Printer2; a name not installed means the system's default printer),
// a plain-text line printer in a fixed-pitch font 1 cm from the paper's left edge that
// starts a new page before a line would cross the bottom of the printable area, review
// texts with bold title lines, and receipts. Main thread only.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "console/bills/bill_seams.h"
#include "console/data/console_config.h"

namespace orlo::console {

class Tdata;
class SessionClock;

// Review lines starting with one of these print without it in bold: 16 pt, 10 pt.
inline constexpr char kTitleLineMark = '\x01';
inline constexpr char kBoldLineMark = '\x02';

// A fixed-pitch font of the name (a substitute when it is not installed), plain, black.
QFont FixedPitchFont(const std::string& name, int point_size, bool bold = false);

class LinePrinter {
  public:
    explicit LinePrinter(QPrinter& printer) : printer_(printer) {}
    ~LinePrinter();
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    // Begins the job titled so in "Courier New" 10 pt; throws when the printer cannot
    // be opened.
    void BeginPrint(const std::string& title);
    void SetFont(const QFont& font);
    void PrintLine(const std::string& text);
    void EndPrint();

  private:
    QPrinter& printer_;
    QPainter painter_;
    int x_ = 0;
    int y_ = 0;
};

class Printing final : public ReceiptPrinter {
  public:
    struct Seams {
        Tdata& data;
        ConsoleConfig& config;  // Printer1, Printer2, ReceiptFontName, ReceiptFontSize
        SessionClock& clock;
        std::string short_version;
    };
    explicit Printing(Seams seams);

    QPrinter& printer() { return *printer_; }
    // Makes the receipt printer (true) or the general printer current.
    void SelectPrinter(bool receipt);
    // On the current printer (SelectPrinter first, then its orientation as the text
    // wants): splits at CR LF; marked lines bold (kTitleLineMark, kBoldLineMark). The job is
    // ended also when a line fails; the failure propagates.
    void PrintReportText(const std::string& title, const std::string& text);
    // The receipt of paid bill n on the receipt printer; failures are swallowed.
    void PrintReceipt(std::int32_t bill_number) override;
    // Any receipt text (the preview's test print) on the receipt printer in the font given
    // (an empty name is "Courier New"); failures are swallowed.
    void PrintReceiptText(const std::string& text, const std::string& font_name, int font_size);

    // Tests and machines without a print server: every job goes into this PDF file.
    void SetPdfOutput(const QString& path) { pdf_output_ = path; }

  private:
    Seams seams_;
    std::unique_ptr<QPrinter> printer_;
    QString pdf_output_;
};

}  // namespace orlo::console

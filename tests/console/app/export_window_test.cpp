// The export dialog offscreen: the formats a page kind offers, the format following the
// typed name and the name following a format click, OK exporting in the name's format and
// remembering the file, an unknown extension keeping the dialog open. The table and chart
// pages' pictures go into ORLO_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include "console/app/fexport.h"
#include "tests/console/server_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

// Works the export dialog by clicking formats and changing the file name, and checks that the two
// stay in step. Open builds it over the fixture's lastFile, the scripted messages and a writer
// that records file and format instead of exporting. lastFile goes both ways: a test sets it
// before Open to give the starting name and reads the accepted name from it afterwards. Checked
// lists the checked formats, so one comparison shows that the right one is on and the others are
// off.
class ExportWindow : public ::testing::Test {
  protected:
    std::unique_ptr<Tfexport> Open(bool chartPage) {
        return std::make_unique<Tfexport>(
            ExportHeading{chartPage ? "Chart of customers" : "Computers by day", "12/01/2026 00:00",
                          "12/13/2026 23:59", "*All*"},
            chartPage, lastFile, messages, [this](const std::string& file, ExportFormat format) {
                written.emplace_back(file, format);
                // Returning true reports a finished export, after which the dialog gives its
                // success message and closes.
                return true;
            });
    }
    void Shoot(Tfexport& dialog, const char* name) {
        dialog.show();
        QApplication::processEvents();
        // The picture is taken even when no folder is set, so each run exercises the painting.
        const QImage shot = dialog.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
            shot.save(QString(shots) + "/" + name + ".png");
    }
    std::vector<ExportFormat> Checked(const Tfexport& dialog) {
        std::vector<ExportFormat> checked;
        // Covers the format values 0 to 6; a format added beyond them would go unnoticed until
        // this bound is raised.
        for (int format = 0; format < 7; ++format) {
            if (dialog.FormatButton(ExportFormat(format))->isChecked())
                checked.push_back(ExportFormat(format));
        }
        return checked;
    }

    int argc = 1;
    char name[16] = "console_export";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    orlo::test::TempFolder folder;
    std::string lastFile;
    test::ScriptedMessages messages;
    std::vector<std::pair<std::string, ExportFormat>> written;
};

TEST_F(ExportWindow, TablePageFollowsNameAndFormat) {
    lastFile = folder.File("review.csv");
    auto dialog = Open(false);
    EXPECT_EQ(Checked(*dialog), std::vector{ExportFormat::kCsv});
    EXPECT_FALSE(dialog->FormatButton(ExportFormat::kBitmap)->isEnabled());
    EXPECT_TRUE(dialog->FormatButton(ExportFormat::kExcel)->isEnabled());
    Shoot(*dialog, "export_table_page");
    // Only the extension is exchanged: review.csv becomes review.htm in the same folder.
    dialog->FormatButton(ExportFormat::kHtml)->click();
    EXPECT_EQ(dialog->efile()->text().toStdString(), folder.File("review.htm"));
    EXPECT_EQ(Checked(*dialog), std::vector{ExportFormat::kHtml});
    // Upper case matches too, and the name keeps its spelling: it is day.TXT that is written and
    // remembered below.
    dialog->efile()->setText(QString::fromStdString(folder.File("day.TXT")));
    EXPECT_EQ(Checked(*dialog), std::vector{ExportFormat::kText});
    // A bitmap is a known format but not one a table page offers, so the check is taken off text
    // and put nowhere.
    dialog->efile()->setText(QString::fromStdString(folder.File("day.bmp")));
    EXPECT_TRUE(Checked(*dialog).empty());
    dialog->accept();
    EXPECT_EQ(messages.errors, std::vector<std::string>{"Unknown file extension"});
    EXPECT_TRUE(dialog->isVisible());
    dialog->efile()->setText(QString::fromStdString(folder.File("day.TXT")));
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // One entry only: the refused attempt with day.bmp never reached the writer.
    EXPECT_EQ(written, (std::vector<std::pair<std::string, ExportFormat>>{
                           {folder.File("day.TXT"), ExportFormat::kText}}));
    EXPECT_EQ(lastFile, folder.File("day.TXT"));
    EXPECT_EQ(messages.information, std::vector<std::string>{"Export has been successful"});
}

TEST_F(ExportWindow, ChartPageOffersThePictures) {
    auto dialog = Open(true);
    EXPECT_TRUE(dialog->efile()->text().isEmpty());
    EXPECT_TRUE(dialog->FormatButton(ExportFormat::kEmf)->isEnabled());
    EXPECT_FALSE(dialog->FormatButton(ExportFormat::kText)->isEnabled());
    dialog->FormatButton(ExportFormat::kBitmap)->click();
    // With no name typed there is no extension to exchange, so the click leaves the field empty.
    EXPECT_TRUE(dialog->efile()->text().isEmpty());
    // The typed extension wins over the earlier click, moving the check from bitmap to this
    // format.
    dialog->efile()->setText(QString::fromStdString(folder.File("customers.wmf")));
    EXPECT_EQ(Checked(*dialog), std::vector{ExportFormat::kWmf});
    Shoot(*dialog, "export_chart_page");
}

}  // namespace
}  // namespace orlo::console

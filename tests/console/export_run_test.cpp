// OK in the export dialog over real files: typed names to exports, "no" to overwriting
// leaves the file byte-identical, an unknown extension keeps the dialog open, a failing
// export says so and leaves the old file, an ".xls" name is exported as ".xlsx".
#include "console/reports/export_run.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

// Runs the OK step of the export dialog against a temporary folder, with message boxes and the
// writer replaced by recorders. Boxes logs each box in order and answers questions from a queue,
// while the writer notes the name and format it got and returns the success the row prescribes.
// Each row then compares the outcome, the boxes, the writer's input and the remembered file name.
// One real file lies in the folder for the overwrite rows, and its bytes are compared after every
// row.
class Boxes final : public ServerMessages {
  public:
    void ErrorBox(const std::string& text) override { shown.push_back("error: " + text); }
    void InformationBox(const std::string& text) override { shown.push_back("info: " + text); }
    bool ConfirmationBox(const std::string& text, bool defaultYes) override {
        // The default button is part of the logged text, so the expected "[no]" also pins that
        // overwriting is not the preselected answer.
        shown.push_back("ask: " + text + (defaultYes ? " [yes]" : " [no]"));
        // The queue must hold an answer for each question a row leads to, since front() on an
        // empty deque is undefined.
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

TEST(ExportOk, TypedNamesToExportsAndMessages) {
    orlo::test::TempFolder folder;
    const std::string existing = folder.File("old.txt");
    // The temporary stream is destroyed at the end of this statement, which closes the file and
    // puts its text on disk before the first export.
    std::ofstream(existing) << "old report";
    struct Case {
        const char* shows;
        std::string typed;
        bool chart;
        std::deque<bool> answers;
        bool writes;
        ExportOutcome outcome;
        std::vector<std::string> shown;
        // Empty when the writer must not be reached. The trailing number is the enum value of the
        // format: 0 for text, 3 for Excel, 6 for EMF.
        std::string written;  // the name and format the writer got
    };
    const Case cases[] = {
        {"upper-case TXT is text",
         folder.File("a.TXT"),
         false,
         {},
         true,
         ExportOutcome::kExported,
         {"info: Export has been successful"},
         folder.File("a.TXT") + " 0"},
        {"html is no known extension",
         folder.File("a.html"),
         false,
         {},
         true,
         ExportOutcome::kStayOpen,
         {"error: Unknown file extension"},
         ""},
        {"a table name on a chart page",
         folder.File("a.csv"),
         true,
         {},
         true,
         ExportOutcome::kStayOpen,
         {"error: Unknown file extension"},
         ""},
        {"no to overwriting",
         existing,
         false,
         {false},
         true,
         ExportOutcome::kNotExported,
         {"ask: File already exists\r\nOverwrite? [no]"},
         ""},
        {"yes, but the export fails",
         existing,
         false,
         {true},
         false,
         ExportOutcome::kFailed,
         {"ask: File already exists\r\nOverwrite? [no]", "error: Export failed"},
         existing + " 0"},
        {"xls becomes xlsx",
         folder.File("sheet.xls"),
         false,
         {},
         true,
         ExportOutcome::kExported,
         {"info: Export has been successful"},
         folder.File("sheet.xlsx") + " 3"},
        {"a chart picture",
         folder.File("c.emf"),
         true,
         {},
         true,
         ExportOutcome::kExported,
         {"info: Export has been successful"},
         folder.File("c.emf") + " 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        Boxes boxes;
        boxes.answers = c.answers;
        // Both start values are telling: "earlier" shows whether the remembered name was replaced,
        // and an empty string shows that the writer was not called.
        std::string last = "earlier", written;
        const auto writer = [&](const std::string& name, ExportFormat format) {
            written = name + " " + std::to_string(static_cast<int>(format));
            return c.writes;
        };
        EXPECT_EQ(ExportOk(c.typed, c.chart, last, boxes, writer), c.outcome);
        EXPECT_EQ(boxes.shown, c.shown);
        EXPECT_EQ(written, c.written);
        // Refusing to overwrite keeps the earlier name. An unknown extension remembers the name as
        // typed, though the dialog stays open. Otherwise it is the name the writer got, so
        // sheet.xls is remembered as sheet.xlsx; cutting "sheet.xlsx 3" at the last blank keeps
        // blanks inside the folder path.
        const std::string remembered = c.outcome == ExportOutcome::kNotExported ? "earlier"
                                       : c.written.empty()
                                           ? c.typed
                                           : c.written.substr(0, c.written.rfind(' '));
        EXPECT_EQ(last, remembered) << "the page's last export file";
        // The writer creates nothing itself, so after "yes" with a failing export this shows that
        // the old file was not deleted or emptied beforehand.
        EXPECT_EQ(orlo::test::ReadFileBytes(existing), "old report");
    }
}

}  // namespace
}  // namespace orlo::console

// CopyTable: a table with its records and indexes (temporary ones left out) into another
// file, read back from a fresh process; the refusals (onto itself, onto an existing table
// in a file or in MEMORY) raised or logged, the target untouched; Overwrite; and the wait
// window of a copy without handlers, shown unless the database is silent, whose Abort
// stops the copy, keeping the records copied (in another file too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/database_dialogs.h"
#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

class CopyTableTest : public ::testing::Test {
  protected:
    // T (K INTEGER, V STRING(10)) with a primary index "PK", an index "ByV" and 40 rows.
    CopyTableTest() {
        file_.Attach(table_, "T");
        testing::CreateKeyValueTable(table_);
        table_.Open();
        for (int k = 1; k <= 40; ++k) {
            table_.Append();
            table_.Fields(0).SetAsInteger(k);
            table_.Fields(1).SetAsString("v" + std::to_string(k));
            table_.Post();
        }
    }
    // Records of a table as "K:V" in its primary order, then its index names.
    static std::string Dump(TZEMTable& table) {
        std::string text;
        for (table.First(); !table.Eof(); table.Next()) {
            text += table.Fields(0).GetAsString() + ":" + table.Fields(1).GetAsString() + " ";
        }
        table.UpdateIndexDefs();
        for (std::int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
            text += "[" + table.IndexDefs()[i].Name + "]";
        }
        return text;
    }

    testing::TableFile file_;
    TZEMTable table_;
};

TEST_F(CopyTableTest, CopyInAnotherFileReadsBackFromAFreshProcess) {
    const std::string expected = Dump(table_);
    // A temporary index stays behind.
    bool created = false;
    std::string temporary;
    table_.FindOrCreateIndex({"V", "K"}, {"DESC", "ASC"}, {"CASE", "CASE"}, created, temporary);
    ASSERT_TRUE(created);
    table_.First();
    table_.MoveBy(9);
    testing::CursorDatabase other;
    std::string log;
    bool go = true;
    EXPECT_TRUE(table_.CopyTable("Copy", log, go, other.file));
    EXPECT_EQ(log, "");
    EXPECT_TRUE(table_.GetActive());
    EXPECT_EQ(table_.Fields(0).GetAsInteger(), 10);

    test::ForkedChild child([&](const test::ChildChannel&) {
        TZEMDatabase database;
        database.SetDatabaseName("other");
        database.SetDatabaseFileName(other.file);
        database.Open();
        TZEMTable copy;
        copy.SetDatabaseName("other");
        copy.SetTableName("Copy");
        copy.SetIndexName("PK");
        copy.Open();
        const std::string got = Dump(copy);
        if (got != expected) std::fprintf(stderr, "copy: %s\n", got.c_str());
        return got == expected ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0) << expected;
}

TEST_F(CopyTableTest, RefusalsRaiseOrLogAndLeaveTheTargetAlone) {
    const std::string fileName = file_.database.GetDatabaseFileName();
    file_.CreateOneTwoThree("Other", "K");
    table_.Close();
    std::string log;
    bool go = true;
    ASSERT_TRUE(table_.CopyTable("InMemory", log, go, "MEMORY"));
    EXPECT_FALSE(table_.GetActive());  // closed before, closed after
    struct Case {
        const char* what;
        std::string target, file;
        std::int32_t code;
        std::string message;
    };
    const Case cases[] = {
        {"onto itself", "t", "", 30447, "Cannot copy table '" + fileName + ".T' into it self"},
        {"onto an existing table", "Other", "", 30448,
         "Table '" + fileName + ".Other' already exists"},
        {"onto an existing MEMORY table", "InMemory", "memory", 10515,
         "Table 'MEMORY.InMemory' already exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            table_.CopyTable(c.target, log, go, c.file);
            ADD_FAILURE() << "no refusal";
        } catch (const EZEMException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            EXPECT_EQ(std::string(e.what()),
                      c.message + " - Native error: " + std::to_string(c.code));
        }
        log = "earlier;";
        EXPECT_FALSE(table_.CopyTable(c.target, log, go, c.file, "", true));
        EXPECT_EQ(log, "earlier;" + c.message);
    }
    TZEMTable other;
    file_.Attach(other, "Other");
    other.Open();
    EXPECT_EQ(other.RecordCount(), 3);
    other.Close();

    // Overwrite replaces the existing table with the copy.
    log.clear();
    EXPECT_TRUE(table_.CopyTable("Other", log, go, "", "", false, true));
    other.Open();
    EXPECT_EQ(other.RecordCount(), 40);
}

// Records the wait windows an operation opens: its text, the percentages and the close;
// Abort is pressed at the given report.
class RecordingDialogs : public TZEMDatabaseDialogs {
  public:
    struct Window : TZEMWaitWindow {
        RecordingDialogs& owner;
        explicit Window(RecordingDialogs& o) : owner(o) {}
        ~Window() override { owner.events.push_back("close"); }
        bool Progress(std::int32_t percent) override {
            owner.events.push_back(std::to_string(percent));
            return ++owner.reports < owner.abortAt;
        }
    };
    std::unique_ptr<TZEMWaitWindow> ShowWait(const std::string& text) override {
        events.push_back(text);
        return std::make_unique<Window>(*this);
    }
    std::vector<std::string> events;
    int reports = 0;
    int abortAt = 1000;
};

TEST_F(CopyTableTest, WaitWindowShowsUnlessSilentAndAbortStops) {
    RecordingDialogs dialogs;
    SetDatabaseDialogs(&dialogs);
    struct Case {
        const char* what;
        bool silent;
        int abortAt;
        std::vector<std::string> events;
        std::int64_t copied;
        bool intoAnotherFile;
    };
    const Case cases[] = {
        // 40 records over 0..100: a report after every record, 2.5 % each (halves to even).
        {"silent", true, 1000, {}, 40, false},
        {"abort at the third report",
         false,
         3,
         {"Copy Table...", "2", "5", "8", "close"},
         3,
         false},
        // Committed in the other file: read back through a connection of its own.
        {"abort into another file", false, 3, {"Copy Table...", "2", "5", "8", "close"}, 3, true},
    };
    testing::CursorDatabase other;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.events.clear();
        dialogs.reports = 0;
        dialogs.abortAt = c.abortAt;
        file_.database.SilentMode = c.silent;
        std::string log;
        bool go = true;
        const std::string target = "W" + std::to_string(round++);
        EXPECT_TRUE(table_.CopyTable(target, log, go, c.intoAnotherFile ? other.file : ""));
        EXPECT_EQ(dialogs.events, c.events);
        EXPECT_EQ(go, c.abortAt == 1000);
        TZEMDatabase reader;
        TZEMTable copy;
        file_.Attach(copy, target);
        if (c.intoAnotherFile) {
            reader.SetDatabaseName("reader");
            reader.SetDatabaseFileName(other.file);
            reader.Open();
            copy.SetDatabaseName("reader");
        }
        copy.Open();
        EXPECT_EQ(copy.RecordCount(), c.copied);
    }
    file_.database.SilentMode = false;
    SetDatabaseDialogs(nullptr);
}

}  // namespace
}  // namespace orlo::engine

// What a read-only result of a single-table SELECT shows once its table changes: the rows,
// count, position, bookmarks and BLOB values of its opening, whoever changes the table
// (another component of this process, or another process on a shared file), until it is
// opened again. These hold whether the database is open exclusively or shared; an
// exclusive file cannot be opened by a second process at all.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/sql/sql_registration.h"
#include "tests/engine/sql/dataset_rows.h"
#include "tests/engine/storage/cursor_test_util.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

constexpr const char* kCreate = "CREATE TABLE T (N INTEGER, S VARCHAR(10), M MEMO)";
// A deleted row leaves a gap before the last one; NULLs in every nullable column.
constexpr const char* kFill[] = {
    "INSERT INTO T VALUES (1, 'one', 'first memo')",
    "INSERT INTO T VALUES (2, NULL, NULL)",
    "INSERT INTO T VALUES (3, 'three', 'third memo')",
    "INSERT INTO T VALUES (9, 'gone', 'gone')",
    "INSERT INTO T VALUES (4, 'four', '')",
    "DELETE FROM T WHERE N = 9",
};

// A fresh file open as "db", holding T.
class ResultFile {
  public:
    explicit ResultFile(bool exclusive) {
        EngineStartup();
        RegisterSqlExpressionParser();
        Open(exclusive);
        Run(kCreate);
        for (const char* sql : kFill) Run(sql);
    }
    void Open(bool exclusive) {
        database_ = testing::OpenedDatabase(storage.file, "db", exclusive);
    }
    void Close() { database_.reset(); }
    void Run(const std::string& sql) { testing::RunOn("db", sql); }
    TZEMDatabase& Database() { return *database_; }

    testing::CursorDatabase storage;

  private:
    std::unique_ptr<TZEMDatabase> database_;
};

// Every row read forward, then every row read backward, as one list.
std::vector<std::string> BothWays(TZEMDataSet& set) {
    std::vector<std::string> rows = testing::DataSetRows(set);
    for (set.Last(); !set.Bof(); set.Prior()) rows.push_back(testing::RowText(set));
    return rows;
}

// What a result shows of itself, taken at one moment: its rows both ways, its count, and,
// from the second row, its record number, its row and where its bookmark leads.
struct Shown {
    std::vector<std::string> rows;
    std::int64_t count = 0;
    std::int64_t recNo = 0;
    std::string current;
    std::string atBookmark;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "count " << shown.count << ", recNo " << shown.recNo << ", current " << shown.current
         << ", at bookmark " << shown.atBookmark << ", rows";
    for (const std::string& row : shown.rows) *out << " [" << row << "]";
}

// Reads the result; the bookmark is of the second row, taken before the change.
Shown Read(TZEMQuery& result, const TBookmark& second) {
    Shown shown;
    shown.rows = BothWays(result);
    shown.count = result.RecordCount();
    result.First();
    result.Next();
    shown.recNo = result.RecNo();
    shown.current = testing::RowText(result);
    result.Last();
    result.GotoBookmark(second);
    shown.atBookmark = testing::RowText(result);
    return shown;
}

// A new opening after the change: shows other rows, the same rows (the table is as it was),
// or fails (the table or a column is gone).
enum class Reopened { Differs, Same, Fails };

// The two selects the changes are tried under.
const char* const kSelects[] = {"SELECT * FROM T", "SELECT M, N FROM T"};

struct Change {
    const char* name;
    std::function<void(ResultFile&)> apply;
    // Per select of kSelects.
    std::array<Reopened, 2> reopened = {Reopened::Differs, Reopened::Differs};
    // Runs before the result is opened.
    std::function<void(ResultFile&)> before = nullptr;
};

// The table component's own change of T.
void ThroughTable(const std::function<void(TZEMTable&)>& change) {
    TZEMTable table;
    table.SetDatabaseName("db");
    table.SetTableName("T");
    table.Open();
    change(table);
}

const Change kChanges[] = {
    {"insert through a table component",
     [](ResultFile&) {
         ThroughTable([](TZEMTable& table) {
             table.Append();
             table.FieldByName("N").SetAsInteger(7);
             table.FieldByName("M").SetAsString("new memo");
             table.Post();
         });
     }},
    {"edit through a table component",
     [](ResultFile&) {
         ThroughTable([](TZEMTable& table) {
             table.Next();
             table.Edit();
             table.FieldByName("N").SetAsInteger(20);
             table.FieldByName("M").SetAsString("edited memo");
             table.Post();
         });
     }},
    {"delete through a table component",
     [](ResultFile&) { ThroughTable([](TZEMTable& table) { table.Delete(); }); }},
    {"UPDATE", [](ResultFile& file) { file.Run("UPDATE T SET N = N * 2, M = 'x memo'"); }},
    {"DELETE of one row", [](ResultFile& file) { file.Run("DELETE FROM T WHERE N = 2"); }},
    {"DELETE of every row", [](ResultFile& file) { file.Run("DELETE FROM T"); }},
    {"emptied",
     [](ResultFile&) {
         TZEMTable table;
         table.SetDatabaseName("db");
         table.SetTableName("T");
         table.EmptyTable();
     }},
    {"ALTER TABLE",
     [](ResultFile& file) { file.Run("ALTER TABLE T DROP (S)"); },
     {Reopened::Differs, Reopened::Same}},
    {"DROP TABLE",
     [](ResultFile& file) { file.Run("DROP TABLE T"); },
     {Reopened::Fails, Reopened::Fails}},
    {"a transaction rolled back",
     [](ResultFile& file) {
         file.Database().StartTransaction();
         file.Run("UPDATE T SET N = N + 10");
         file.Run("INSERT INTO T VALUES (5, 'five', 'fifth memo')");
         file.Database().Rollback();
     },
     {Reopened::Same, Reopened::Same}},
    {"opened inside a transaction after its change, which is rolled back",
     [](ResultFile& file) { file.Database().Rollback(); },
     {},
     [](ResultFile& file) {
         file.Database().StartTransaction();
         file.Run("UPDATE T SET N = N + 10, M = 'in transaction'");
     }},
    {"a transaction committed",
     [](ResultFile& file) {
         file.Database().StartTransaction();
         file.Run("UPDATE T SET N = N + 10");
         file.Run("DELETE FROM T WHERE N = 11");
         file.Database().Commit(false);
     }},
};

TVariantValue IntegerValue(std::int64_t value) {
    TVariantValue variant;
    variant.VType = varInteger;
    variant.Integer = value;
    return variant;
}

// The rows whose N is above 2, forward.
std::vector<std::string> RowsAboveTwo(TZEMDataSet& set) {
    std::vector<std::string> rows;
    for (set.First(); !set.Eof(); set.Next()) {
        if (set.FieldByName("N").GetAsInteger() > 2) rows.push_back(testing::RowText(set));
    }
    return rows;
}

class ResultAfterChange : public ::testing::TestWithParam<bool> {};

// Both selects keep M (a BLOB column) and N, which the changes alter. The result is read
// up to its second row only, then changed under; a second result of the same text, read
// whole before the change, gives what it must show.
TEST_P(ResultAfterChange, ShowsTheRowsOfItsOpeningUntilOpenedAgain) {
    for (std::size_t s = 0; s < std::size(kSelects); ++s) {
        const char* const select = kSelects[s];
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(select) + ", " + change.name);
            ResultFile file(GetParam());
            if (change.before) change.before(file);
            const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery(select);
            result->First();
            result->Next();
            const TBookmark second = result->GetBookmark();
            const std::string secondRow = testing::RowText(*result);
            const std::int64_t count = result->RecordCount();
            const std::int64_t secondN = result->FieldByName("N").GetAsInteger();
            const std::unique_ptr<TZEMQuery> reference = testing::OpenedQuery(select);
            const std::vector<std::string> wanted = BothWays(*reference);
            const std::vector<std::string> wantedAboveTwo = RowsAboveTwo(*reference);
            // The third row, which has a memo.
            reference->First();
            reference->MoveBy(2);
            const std::int64_t thirdN = reference->FieldByName("N").GetAsInteger();
            const std::string thirdMemo = reference->FieldByName("M").GetAsString();
            ASSERT_FALSE(thirdMemo.empty());
            ASSERT_EQ(count, 4);
            change.apply(file);
            EXPECT_EQ(testing::RowText(*result), secondRow);
            EXPECT_EQ(result->RecordCount(), count);
            EXPECT_EQ(result->RecNo(), 2);
            EXPECT_EQ(BothWays(*result), wanted);
            result->GotoBookmark(second);
            EXPECT_EQ(testing::RowText(*result), secondRow);
            EXPECT_EQ(result->RecNo(), 2);
            result->First();
            EXPECT_TRUE(result->Locate("N", {IntegerValue(secondN)}, 0));
            EXPECT_EQ(testing::RowText(*result), secondRow);
            const std::vector<TVariantValue> looked =
                result->Lookup("N", {IntegerValue(thirdN)}, "M");
            EXPECT_EQ(looked.size() == 1 ? looked[0].Ansi : "(none)", thirdMemo);
            result->SetFilterText("N > 2");
            result->SetFiltered(true);
            EXPECT_EQ(testing::DataSetRows(*result), wantedAboveTwo);
            result->SetFiltered(false);
            EXPECT_ANY_THROW(result->Edit());
            // A refresh runs the text again, as a new opening does.
            const Reopened reopened = change.reopened[s];
            if (reopened == Reopened::Fails) {
                EXPECT_ANY_THROW(result->Refresh());
                continue;
            }
            for (const bool refresh : {true, false}) {
                SCOPED_TRACE(refresh ? "refreshed" : "closed and opened");
                if (refresh) {
                    result->Refresh();
                } else {
                    result->Close();
                    result->Open();
                }
                if (reopened == Reopened::Same) {
                    EXPECT_EQ(BothWays(*result), wanted);
                } else {
                    EXPECT_NE(BothWays(*result), wanted) << "the change is not seen";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, ResultAfterChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

// Another process changes the table of a shared file once the result is open: the result
// keeps its rows, count, position and bookmarks; a new opening shows the change.
TEST(ResultAfterChangeByAnotherProcess, OfASharedFileIsNotSeen) {
    ResultFile file(false);
    file.Close();
    const auto other = testing::ForkedChanger(
        file.storage.file,
        {"UPDATE T SET S = 'other'", "INSERT INTO T VALUES (8, 'eight', 'eighth memo')",
         "DELETE FROM T WHERE N = 1"});
    file.Open(false);
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery("SELECT * FROM T");
    result->First();
    result->Next();
    const TBookmark second = result->GetBookmark();
    const Shown before = Read(*result, second);
    result->First();
    ASSERT_TRUE(testing::ChangesRan(*other));
    EXPECT_EQ(Read(*result, second), before);
    result->Close();
    result->Open();
    const std::vector<std::string> changed = testing::DataSetRows(*result);
    EXPECT_EQ(changed.size(), 4U);
    EXPECT_EQ(changed.front(), "2|other|-");
}

// An exclusive file cannot be opened by another process while this one has it open: no
// other process can change a table under a result.
TEST(ResultAfterChangeByAnotherProcess, IsImpossibleOnAnExclusiveFile) {
    ResultFile file(true);
    file.Close();
    // The other process tries once for each mode, then once more after the file is closed.
    test::ForkedChild other([&](const test::ChildChannel& channel) {
        for (char step = channel.Receive(); step == 'e' || step == 's' || step == 'c';
             step = channel.Receive()) {
            char answer = 'o';
            try {
                testing::OpenedDatabase(file.storage.file, "other", step == 'e');
            } catch (const std::exception& e) {
                answer = std::strstr(e.what(), "busy") != nullptr ? 'l' : 'x';
            }
            channel.Send(answer);
        }
        return 0;
    });
    file.Open(true);
    const std::unique_ptr<TZEMQuery> result = testing::OpenedQuery("SELECT * FROM T");
    for (const char mode : {'e', 's'}) {
        other.Send(mode);
        EXPECT_EQ(other.Receive(), 'l') << "opened while exclusive, mode " << mode;
    }
    result->Close();
    file.Close();
    other.Send('c');
    EXPECT_EQ(other.Receive(), 'o');
    other.Send('q');
    EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
}  // namespace orlo::engine

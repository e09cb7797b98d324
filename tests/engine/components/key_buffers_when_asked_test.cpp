// A table component makes its key buffers when key editing, a key search or a range first asks
// for them, not as it opens: random scripts of key searches (exact and nearest, a key edit
// dropped, the key's exclusive flag and field count), ranges applied and cancelled, index
// switches, edits, deletes and inserts, and the table closed and opened again between them,
// give the answers, rows and file bytes of buffers made at every opening. Fixed seeds, printed
// on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "engine/components/framework/field.h"
#include "engine/components/table.h"
#include "tests/engine/components/switched_script.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/support/database_file_bytes.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine {
namespace {

constexpr const char* kIndexes[] = {"", "PK", "ByV"};

class KeyScript {
  public:
    explicit KeyScript(std::uint32_t seed) : random_(seed) {
        file_.Attach(table_, "T");
        testing::CreateKeyValueTable(table_);
        table_.SetIndexName("PK");
        table_.Open();
        for (std::int32_t k = 0; k < 40; k += 3) Insert(k);
    }

    testing::ScriptOutcome Run() {
        testing::ScriptOutcome outcome;
        for (std::int32_t step = 0; step < 120; ++step) {
            std::string answer;
            try {
                answer = Step();
            } catch (const std::exception& e) {
                answer = std::string("error: ") + e.what();
            }
            outcome.steps.push_back(answer + " at " + Current());
        }
        table_.Close();
        table_.SetIndexName("PK");
        table_.Open();
        for (table_.First(); !table_.Eof(); table_.Next()) outcome.rows.push_back(Current());
        table_.Close();
        file_.database.Close();
        outcome.bytes = test::DatabaseBytesWithoutWriteCounters(file_.storage.file);
        return outcome;
    }

  private:
    std::int32_t Pick(std::int32_t below) {
        return static_cast<std::int32_t>(random_() % static_cast<std::uint32_t>(below));
    }
    std::string Current() {
        if (table_.IsEmpty()) return "-";
        return table_.FieldByName("K").GetAsString() + "|" + table_.FieldByName("V").GetAsString();
    }
    // A value of the current index's field in the key being edited.
    void FillKey() {
        if (table_.GetIndexName() == "ByV") {
            table_.FieldByName("V").SetAsString(std::string(1, static_cast<char>('a' + Pick(8))));
        } else {
            table_.FieldByName("K").SetAsInteger(Pick(40));
        }
    }
    std::string Insert(std::int32_t k) {
        table_.Append();
        table_.FieldByName("K").SetAsInteger(k);
        table_.FieldByName("V").SetAsString(std::string(1, static_cast<char>('a' + Pick(8))));
        try {
            table_.Post();
        } catch (...) {
            table_.Cancel();
            throw;
        }
        return "inserted";
    }
    std::string RowsInRange() {
        std::string rows;
        for (table_.First(); !table_.Eof(); table_.Next()) rows += " " + Current();
        return rows;
    }

    std::string Step() {
        switch (Pick(12)) {
            case 0:
                return Insert(Pick(40));
            case 1:
                table_.SetKey();
                FillKey();
                return table_.GotoKey() ? "found" : "not found";
            case 2:
                table_.SetKey();
                FillKey();
                return table_.GotoNearestKey() ? "nearest" : "none nearer";
            case 3: {
                // A key edit dropped leaves the key searched before.
                table_.SetKey();
                FillKey();
                table_.Cancel();
                return table_.GotoKey() ? "found again" : "not found again";
            }
            case 4: {
                table_.SetKey();
                const std::string flags = std::to_string(table_.GetKeyExclusive()) + "/" +
                                          std::to_string(table_.GetKeyFieldCount());
                table_.Cancel();
                return "key flags " + flags;
            }
            case 5:
                table_.SetRangeStart();
                FillKey();
                table_.SetKeyExclusive(Pick(2) == 0);
                table_.Post();
                table_.SetRangeEnd();
                FillKey();
                table_.Post();
                table_.ApplyRange();
                return "range" + RowsInRange();
            case 6:
                table_.SetRangeEnd();
                FillKey();
                table_.Post();
                table_.ApplyRange();
                return "to" + RowsInRange();
            case 7:
                table_.CancelRange();
                return "all" + RowsInRange();
            case 8:
                table_.SetIndexName(kIndexes[Pick(3)]);
                return "index " + table_.GetIndexName();
            case 9:
                table_.Close();
                table_.Open();
                return "reopened";
            case 10:
                if (table_.IsEmpty()) return "nothing to edit";
                table_.Edit();
                table_.FieldByName("V").SetAsString(
                    std::string(1, static_cast<char>('a' + Pick(8))));
                table_.Post();
                return "edited";
            default:
                if (table_.IsEmpty()) return "nothing to delete";
                table_.Delete();
                return "deleted";
        }
    }

    std::mt19937 random_;
    testing::TableFile file_;
    TZEMTable table_;
};

TEST(KeyBuffersWhenAsked, KeyScriptsGiveWhatBuffersMadeAtOpeningGive) {
    for (const std::uint32_t seed : {20261216u, 7u, 12345u, 99u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const testing::ScriptOutcome asked = KeyScript(seed).Run();
        // Off before the table first opens.
        const test::ScopedSwitch off(TZEMDataSet::KeyBuffersWhenAskedAllowed, false);
        testing::ExpectSameOutcomes(asked, KeyScript(seed).Run());
    }
}

}  // namespace
}  // namespace orlo::engine

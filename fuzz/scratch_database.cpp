// The scratch database's run and checks. The template is made once per process; each input
// gets a byte copy of it, so inputs never see each other's changes. MEMORY tables outlive
// a query component, so they are dropped after each input for the same reason.
#include "fuzz/scratch_database.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/text/guid_name.h"
#include "fuzz/engine_codes.h"
#include "setup/schema/console_schema.h"
#include "tests/support/sql_script/sql_script.h"

namespace orlo::fuzz {

using engine::EZEMException;

namespace {

// A few rows per table the generator favours: keys that join, NULLs in nullable columns.
constexpr const char* kFixtureRows =
    "INSERT INTO BILL VALUES (1, 'B-1', 'ann', TIMESTAMP '2026-12-01 10:05:00', TRUE, 20, 8, "
    "1.5, 'EUR'), (2, 'B-2', 'ann', TIMESTAMP '2026-12-03 08:25:00', FALSE, NULL, NULL, NULL, "
    "NULL), (3, NULL, NULL, NULL, NULL, 0, 0, 0, ''), (-1, 'open', 'bob', TIMESTAMP "
    "'2026-12-02 10:00:00', NULL, NULL, NULL, NULL, NULL);"
    "INSERT INTO BILLITEM VALUES (1, 'PC1', 1, 1, 1, 2.5, 2), (1, 'tea', 0, NULL, 2, 1.5, 1), "
    "(2, 'cake', 0, NULL, 1, 3.25, NULL), (-1, 'tea', 0, NULL, 3, 1.5, 1), (7, 'card', 2, 7, 1, "
    "10, 0);"
    "INSERT INTO TRANSACTION VALUES (1, 'ann', 'PC1', TIMESTAMP '2026-12-01 09:00:00', TIMESTAMP "
    "'2026-12-01 10:00:00', 3600, 2.5, NULL, NULL, 1, NULL), (2, NULL, 'PC2', TIMESTAMP "
    "'2026-12-02 23:00:00', TIMESTAMP '2026-12-03 00:00:00', 3600, 2.5, 10, 'x', NULL, 'zoe');"
    "INSERT INTO COMPUTER VALUES ('PC1', NULL), ('PC2', 'idle');"
    "INSERT INTO CONFIG VALUES ('VAT1', '20'), ('CURRENCY', 'EUR'), ('EMPTY', NULL);"
    "INSERT INTO PRICELIST VALUES ('drinks', 'tea', 'T', 1.5, 1, 1, TRUE), (NULL, 'cake', NULL, "
    "3.25, 2, NULL, FALSE);"
    "INSERT INTO BILLPAYMENT VALUES (1, 1, 'cash', 4.0), (2, 1, NULL, 3.25);"
    "INSERT INTO CARD VALUES (7, TIMESTAMP '2026-12-01 12:00:00', 'ten hours', 10, 9, NULL, "
    "NULL)";

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char holding a byte above 127 can be.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// rfind with start position 0 can match only at the beginning, so this is a prefix test, made
// without regard to case.
bool IsOperatorTemporary(const std::string& name) {
    const std::string upper = Upper(name);
    return upper.rfind("TEMPORARY_TABLE_", 0) == 0 || upper.rfind("TMPTABLEFORINSERT", 0) == 0;
}

// Sorting removes the order in which the table was read, so reads through different indexes can be
// compared; duplicate rows stay, so their number counts too.
std::vector<std::string> SortedRows(engine::TZEMTable& table) {
    std::vector<std::string> rows = test::DataSetRows(table);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The tables of a database the session already knows ("MEMORY", "TEMP").
std::vector<std::string> SessionTables(const char* name) {
    // The open is paired with the close below. The names are copied out, so the caller can drop
    // tables while it walks the list.
    engine::TZEMDatabase* database = engine::DefaultSession()->OpenDatabase(name);
    std::vector<std::string> names;
    database->GetTableNames(names);
    engine::DefaultSession()->CloseDatabase(database);
    return names;
}

}  // namespace

ScratchDatabase::ScratchDatabase() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp overwrites the six X characters
    // in place, which is why the pattern is a writable string and is read again as the folder's
    // name.
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/sql_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    template_ = folder_ / "template.db";
    scratch_ = folder_ / "scratch.db";
    // The fixture rows are joined directly to the schema text and run as one script, so an error
    // in either part makes the template fail.
    const test::SqlScriptResult made = test::RunSqlScript(
        template_.string(), std::string(setup::ConsoleSchemaScript()) + kFixtureRows);
    if (made.ErrorCode != 0) {
        throw std::runtime_error("the template database failed: " + made.ErrorMessage);
    }
}

ScratchDatabase::~ScratchDatabase() {
    // The overload with an error code is used so that a file that cannot be removed does not throw
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void ScratchDatabase::ClearFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        // Entry paths are made from folder_ plus the file name, just as template_ is, so the
        // comparison matches exactly. remove_all also takes folders with contents.
        if (entry.path() != template_) std::filesystem::remove_all(entry.path());
    }
}

std::string ScratchDatabase::Run(const std::string& sql) {
    ClearFolder();
    // copy_file fails when its target exists, so the previous scratch file must already be gone.
    std::filesystem::copy_file(template_, scratch_);
    const test::SqlScriptResult result = test::RunSqlScript(scratch_.string(), sql);
    // Kept before any check, so LastOutcome describes this run even when a finding is returned.
    lastOutcome_ = test::FormatSqlScriptResult(result);
    std::string finding;
    // The tests run from the most general failure to the most specific, and only the first that
    // applies is reported. A code of 0 passes the first two but still has its message looked at.
    if (result.ErrorCode == -1 && !result.DatasetError) {
        // The dataset layer's errors (a key violation's -8, a required field left NULL) are
        // the components' own reports; anything else escaped every check.
        finding = "an exception that is no engine error: " + result.ErrorMessage;
    } else if (!result.DatasetError && result.ErrorCode != 0 && !IsEngineCode(result.ErrorCode)) {
        finding = "error code " + std::to_string(result.ErrorCode) +
                  " is none the engine defines: " + result.ErrorMessage;
    } else if (result.ErrorMessage.find("Arguments are invalid!") != std::string::npos) {
        finding = "a message whose format does not fit its arguments: " + result.ErrorMessage;
    }
    // The later checks run only while nothing has been found. Leftovers come first because that
    // check also empties TEMP and MEMORY.
    if (finding.empty()) finding = CheckLeftovers();
    if (finding.empty()) finding = CheckIndexes(sql);
    return finding;
}

// Reports only the tables an operator made for itself, but deletes every table it meets: one that
// the input created in MEMORY is legitimate, yet must not be there for the next input.
std::string ScratchDatabase::CheckLeftovers() {
    std::string finding;
    for (const char* database : {"TEMP", "MEMORY"}) {
        for (const std::string& name : SessionTables(database)) {
            if (IsOperatorTemporary(name)) finding += name + " left in " + database + "; ";
            engine::TZEMTable table;
            table.SetDatabaseName(database);
            table.SetTableName(name);
            table.DeleteTable();
        }
    }
    return finding;
}

std::string ScratchDatabase::CheckIndexes(const std::string& sql) {
    const std::string text = Upper(sql);
    engine::TZEMDatabase database;
    // The file is opened under a newly generated database name, apart from the name the script
    // runner used for it.
    database.SetDatabaseName(engine::GenerateGuidName("CHECK_DB"));
    database.SetDatabaseFileName(scratch_.string());
    database.SilentMode = true;
    std::string finding;
    try {
        database.Open();
        std::vector<std::string> names;
        database.GetTableNames(names);
        for (const std::string& name : names) {
            if (IsOperatorTemporary(name)) finding += name + " left in the file; ";
            // A statement changes only tables it names; the template's others stay as made.
            if (text.find(Upper(name)) == std::string::npos) continue;
            engine::TZEMTable table;
            table.SetDatabaseName(database.GetDatabaseName());
            table.SetTableName(name);
            table.Open();
            // Read with no index name set, these rows are the reference that the count and each
            // index are measured against.
            const std::vector<std::string> records = SortedRows(table);
            // A mismatch is added to the text and the check goes on, so one finding can list
            // several faults in several tables.
            if (static_cast<std::int64_t>(records.size()) != table.RecordCount()) {
                finding += name + " counts " + std::to_string(table.RecordCount()) +
                           " records but holds " + std::to_string(records.size()) + "; ";
            }
            table.IndexDefs().Update();
            // The names are copied first, because the table is closed and reopened with another
            // index during the loop that uses them.
            std::vector<std::string> indexes;
            for (std::int32_t i = 0; i < table.IndexDefs().Count(); ++i) {
                indexes.push_back(table.IndexDefs()[i].Name);
            }
            for (const std::string& index : indexes) {
                table.Close();
                table.SetIndexName(index);
                table.Open();
                // Equal sorted lists mean that the index reaches each row exactly as often as the
                // table holds it; a missing, extra or doubled entry shows up here.
                if (SortedRows(table) != records) {
                    finding += "index " + index + " of " + name + " disagrees with its records; ";
                }
            }
            table.Close();
        }
        database.Close();
    } catch (const EZEMException& e) {
        // A file that cannot be opened or read after the run is itself a finding, added to
        // whatever was collected before the exception.
        finding += std::string("the file fails its check: ") + e.what();
    } catch (const std::exception& e) {
        finding += std::string("the check meets an exception that is no engine error: ") + e.what();
    }
    return finding;
}

}  // namespace orlo::fuzz

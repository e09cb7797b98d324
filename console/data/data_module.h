// Tdata: the console's only door to its database file. It holds the database component
// (named "database", so one module per process) and every query component, runs SQL text
// with named parameters, keeps the configuration as key/text rows of CONFIG, the saved
// computer states in COMPUTER and the key generators in GENERATOR, and copies the file to
// its backup. Every database failure reaches the caller as the engine raised it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/money.h"
#include "console/data/display_handlers.h"
#include "console/data/sql_value.h"

namespace orlo::engine {
class TZEMDatabase;
class TZEMQuery;
}  // namespace orlo::engine

namespace orlo::console {

struct ConsoleConfig;

class Tdata {
  public:
    // The component's name; queries of other modules reach the file through it.
    static constexpr std::string_view kDatabaseName = "database";

    // Sets the file name and password; nothing is opened until the first query (or
    // CreateIfMissing). The engine and its SQL layer must have been started first.
    Tdata(std::string databasePath, std::string backupPath, std::string password);
    ~Tdata();
    Tdata(const Tdata&) = delete;
    Tdata& operator=(const Tdata&) = delete;

    // A missing file becomes a new database holding the console schema; returns whether
    // it was created. An existing file is left alone.
    bool CreateIfMissing();

    engine::TZEMDatabase& database() { return *database_; }
    const std::string& DatabasePath() const { return databasePath_; }
    const std::string& BackupPath() const { return backupPath_; }

    // Scratch queries: the caller sets text and parameters before each use and closes the
    // query afterwards; sql2 serves while sql holds a result being walked.
    engine::TZEMQuery& sql() { return *sql_; }
    engine::TZEMQuery& sql2() { return *sql2_; }
    // The list queries of the price list, cards and discounts.
    engine::TZEMQuery& qpricelist() { return *qpricelist_; }
    engine::TZEMQuery& qcards() { return *qcards_; }
    engine::TZEMQuery& qdiscount() { return *qdiscount_; }

    // Runs the text on sql and closes it. With ownTransaction the run is one change (see
    // DataChange): committed with flushing, or joined to the change that runs.
    void RunSQL(const std::string& text, bool ownTransaction, SqlParams params = {});

    // ---- CONFIG ----
    void WriteConfig(const std::string& key, const std::string& text);
    void WriteConfigInt(const std::string& key, std::int32_t value);
    void WriteConfigCurr(const std::string& key, common::Money value);
    void WriteConfigBool(const std::string& key, bool value);
    // The stored text less one trailing NUL; without a row the variable keeps its value.
    void ReadConfig(const std::string& key, std::string& value);
    std::string ReadConfigText(const std::string& key, const std::string& fallback);
    // A text that does not convert (or a missing key) keeps the variable's value.
    void ReadConfigIntVar(const std::string& key, std::int32_t& value);
    void ReadConfigCurr(const std::string& key, common::Money& value);
    void ReadConfigBool(const std::string& key, bool& value);
    std::int32_t ReadConfigInt(const std::string& key, std::int32_t fallback);
    // Every key the console knows into the object (missing and unconvertible keys keep
    // what it holds); the object's values of the given keys written back.
    void ReadConsoleConfig(ConsoleConfig& config);
    void WriteConsoleConfig(const ConsoleConfig& config, std::span<const std::string_view> keys);

    // ---- COMPUTER ----
    void SaveComputerRow(const std::string& name, const std::string& state);

    // ---- GENERATOR ----
    // The next value of table.field not used in the table, counting up from the stored
    // value (or down with upwards false); the value is stored back.
    std::int32_t NextGeneratorValue(const std::string& table, const std::string& field,
                                    bool upwards);
    std::int32_t NextBillNo(bool upwards) { return NextGeneratorValue("BILL", "BILLNO", upwards); }
    std::int32_t NextTransactionId(bool upwards) {
        return NextGeneratorValue("TRANSACTION", "TID", upwards);
    }

    // Copies the database file byte for byte over the backup (disconnecting and
    // reconnecting a connected database); false on any failure, after reconnecting. An
    // earlier backup is replaced only by a complete copy.
    bool BackupDatabase();

    // Re-runs the query keeping its current record; any failure is swallowed, and the
    // query's controls are enabled again in every case.
    static void RefreshQuery(engine::TZEMQuery& query);
    // The display handler this module binds to a field of one of its list queries
    // (prices, percentages, card numbers); nullptr where the field shows its own text.
    DisplayHandler FieldHandler(const engine::TZEMQuery& query, const std::string& fieldName) const;

  private:
    // Runs text on the scratch query `query` as a statement and closes it.
    void Exec(engine::TZEMQuery& query, const std::string& text, const SqlParams& params);
    // Whether a row exists for "select ... where" text with the parameters.
    bool RowExists(const std::string& text, const SqlParams& params);
    // The generator's search: the first value past `last` no row of table.field holds.
    std::int32_t FirstFreeValue(const std::string& table, const std::string& field,
                                std::int32_t last, bool upwards, const std::string& name);
    // The upsert of WriteConfig and SaveComputerRow: key column, value column.
    void Upsert(const std::string& table, const std::string& keyColumn,
                const std::string& valueColumn, const std::string& key, const std::string& value);

    std::string databasePath_;
    std::string backupPath_;
    std::unique_ptr<engine::TZEMDatabase> database_;
    std::unique_ptr<engine::TZEMQuery> sql_, sql2_, qpricelist_, qcards_, qdiscount_;
};

}  // namespace orlo::console

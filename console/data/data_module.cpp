/*
 * Runs the SQL behind the console's settings, computer states and key generators, and creates and
 * backs up the database file. The helpers share the one query sql_, so a result must be finished
 * with before the next text is set. SetText closes that query and binds the new parameters, and a
 * CloseGuard closes it again after use. Upsert and NextGeneratorValue each keep their read and
 * write inside one change. Queries find their database by its registered name, not by a pointer.
 */
#include "console/data/data_module.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/display_texts.h"
#include "console/data/config_text.h"
#include "console/data/console_config.h"
#include "console/data/data_change.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "platform/os/file_replace.h"
#include "setup/schema/console_schema.h"

namespace orlo::console {
namespace {

using engine::TZEMQuery;

// Closes a query on every path out of a read.
class CloseGuard {
  public:
    explicit CloseGuard(TZEMQuery& query) : query_(query) {}
    ~CloseGuard() {
        // A destructor is noexcept by default, so an exception leaving it would end the program,
        // even while another failure is already on its way to the caller.
        try {
            query_.Close();
        } catch (...) {
            // closing a read-only result has nothing left to lose
        }
    }
    CloseGuard(const CloseGuard&) = delete;
    CloseGuard& operator=(const CloseGuard&) = delete;

  private:
    TZEMQuery& query_;
};

std::unique_ptr<TZEMQuery> NewQuery(const std::string& text = {}) {
    auto query = std::make_unique<TZEMQuery>();
    query->SetDatabaseName(std::string(Tdata::kDatabaseName));
    if (!text.empty()) query->SetSQL(text);
    return query;
}

void SetText(TZEMQuery& query, const std::string& text, const SqlParams& params) {
    // The order matters: the old result is closed first, and parameters are bound last because
    // they belong to the text just set.
    query.Close();
    query.SetSQL(text);
    BindParams(query, params);
}

}  // namespace

Tdata::Tdata(std::string databasePath, std::string backupPath, std::string password)
    : databasePath_(std::move(databasePath)), backupPath_(std::move(backupPath)) {
    database_ = std::make_unique<engine::TZEMDatabase>();
    database_->SetDatabaseName(std::string(kDatabaseName));
    database_->Exclusive = true;
    database_->MultiUser = false;
    database_->MaxConnections = 500;
    database_->SetSessionName("Default");
    database_->SilentMode = true;
    // The business's records: every commit, a single statement's too, survives a power cut.
    database_->SetFlushEveryCommit(true);
    // The members are read here because the constructor's path arguments were already moved from
    // in the initializer list.
    database_->SetDatabaseFileName(databasePath_);
    database_->Password = std::move(password);
    sql_ = NewQuery();
    sql2_ = NewQuery();
    qpricelist_ = NewQuery(
        "select CATEGORY, ITEM, ABBREV, PRICE, VAT\r\nfrom PRICELIST\r\n"
        "order by CATEGORY, ITEM");
    qcards_ = NewQuery("select *\r\nfrom CARD\r\norder by CID desc");
    qdiscount_ = NewQuery("select * from DISCOUNT");
    // Asks the engine for an updatable result; the price list and card queries do not request one.
    qdiscount_->RequestLive = true;
}

// Queries close before the database component they work through.
Tdata::~Tdata() {
    qdiscount_.reset();
    qcards_.reset();
    qpricelist_.reset();
    sql2_.reset();
    sql_.reset();
    database_.reset();
}

// The new file is built through a database component of its own, registered as "database-new" so
// that the schema query resolves to it and not to the module's "database". The block ends before
// the rename, so both temporary components are closed and destroyed by the time the file changes
// its name.
bool Tdata::CreateIfMissing() {
    if (std::filesystem::exists(databasePath_)) return false;
    // Built under a name of its own and renamed into place once complete, so a failure
    // part of the way never leaves a file without its tables where the console looks.
    const std::string building = databasePath_ + ".new";
    {
        engine::TZEMDatabase fresh;
        fresh.SetDatabaseName("database-new");
        fresh.SilentMode = true;
        fresh.Exclusive = true;
        fresh.SetDatabaseFileName(building);
        // The new file takes the module's password, since database_ will open it with that one
        // later.
        fresh.Password = database_->Password;
        std::error_code ignored;
        // Clears what an earlier interrupted run may have left under this name. The error code
        // overload keeps a missing file from throwing.
        std::filesystem::remove(building, ignored);
        fresh.CreateDatabase();
        TZEMQuery schema;
        schema.SetDatabaseName("database-new");
        schema.SetSQL(std::string(setup::ConsoleSchemaScript()));
        schema.ExecSQL();
        schema.Close();
        fresh.Close();
    }
    std::filesystem::rename(building, databasePath_);
    return true;
}

void Tdata::Exec(TZEMQuery& query, const std::string& text, const SqlParams& params) {
    SetText(query, text, params);
    // Set up after SetText, which has already closed the query, so the guard covers both the
    // normal end of ExecSQL and its failure.
    CloseGuard close(query);
    query.ExecSQL();
}

void Tdata::RunSQL(const std::string& text, bool ownTransaction, SqlParams params) {
    if (!ownTransaction) {
        Exec(*sql_, text, params);
        return;
    }
    AsOneChange(*database_, [&] { Exec(*sql_, text, params); });
}

bool Tdata::RowExists(const std::string& text, const SqlParams& params) {
    SetText(*sql_, text, params);
    CloseGuard close(*sql_);
    sql_->Open();
    // The return value is computed before the guard's destructor runs, so IsEmpty still sees the
    // open result.
    return !sql_->IsEmpty();
}

// Selects by key, then inserts or updates, all in one change so that the choice still holds when
// the write runs. Table and column names are joined into the text and must be fixed names from the
// code; key and value travel as parameters. For WriteConfig the update reads "update CONFIG set
// CVALUE=:CVALUE where CKEY=:CKEY".
void Tdata::Upsert(const std::string& table, const std::string& keyColumn,
                   const std::string& valueColumn, const std::string& key,
                   const std::string& value) {
    // The select names only the key column, and binding a parameter its text does not hold would
    // raise an error, hence a separate list.
    const SqlParams keyOnly{{keyColumn, SqlText(key)}};
    const SqlParams both{{keyColumn, SqlText(key)}, {valueColumn, SqlText(value)}};
    const std::string where = " where " + keyColumn + "=:" + keyColumn;
    AsOneChange(*database_, [&] {
        if (!RowExists("select " + keyColumn + " from " + table + where, keyOnly)) {
            Exec(*sql_,
                 "insert into " + table + " (" + keyColumn + ", " + valueColumn +
                     ") values (:" + keyColumn + ", :" + valueColumn + ")",
                 both);
        } else {
            Exec(*sql_, "update " + table + " set " + valueColumn + "=:" + valueColumn + where,
                 both);
        }
    });
}

// ---- CONFIG ----

void Tdata::WriteConfig(const std::string& key, const std::string& text) {
    Upsert("CONFIG", "CKEY", "CVALUE", key, text);
}

void Tdata::WriteConfigInt(const std::string& key, std::int32_t value) {
    WriteConfig(key, std::to_string(value));
}

void Tdata::WriteConfigCurr(const std::string& key, common::Money value) {
    WriteConfig(key, common::CurrencyValueText(value));
}

void Tdata::WriteConfigBool(const std::string& key, bool value) {
    // True is stored as -1 and false as 0.
    WriteConfig(key, value ? "-1" : "0");
}

void Tdata::ReadConfig(const std::string& key, std::string& value) {
    SetText(*sql_, "select CVALUE from CONFIG where CKEY=:CKEY", {{"CKEY", SqlText(key)}});
    CloseGuard close(*sql_);
    sql_->Open();
    // Returning before the assignment is what lets ReadConfigText pass its fallback through
    // unchanged.
    if (sql_->IsEmpty()) return;
    value = std::string(ConfigTextValue(sql_->FieldByName("CVALUE").GetAsString()));
}

std::string Tdata::ReadConfigText(const std::string& key, const std::string& fallback) {
    std::string value = fallback;
    ReadConfig(key, value);
    return value;
}

void Tdata::ReadConfigIntVar(const std::string& key, std::int32_t& value) {
    ParseConfigInt(ReadConfigText(key, {}), value);
}

void Tdata::ReadConfigCurr(const std::string& key, common::Money& value) {
    ParseConfigMoney(ReadConfigText(key, {}), value);
}

void Tdata::ReadConfigBool(const std::string& key, bool& value) {
    ParseConfigBool(ReadConfigText(key, {}), value);
}

std::int32_t Tdata::ReadConfigInt(const std::string& key, std::int32_t fallback) {
    // The by-value parameter doubles as the variable to fill, so it still holds the caller's
    // fallback if nothing converts.
    ReadConfigIntVar(key, fallback);
    return fallback;
}

void Tdata::ReadConsoleConfig(ConsoleConfig& config) {
    // One select fetches the whole table, and ApplyConfigText sorts each pair into the object,
    // instead of one query per key.
    SetText(*sql_, "select CKEY, CVALUE from CONFIG", {});
    CloseGuard close(*sql_);
    sql_->Open();
    for (sql_->First(); !sql_->Eof(); sql_->Next()) {
        ApplyConfigText(config, sql_->FieldByName("CKEY").GetAsString(),
                        sql_->FieldByName("CVALUE").GetAsString());
    }
}

void Tdata::WriteConsoleConfig(const ConsoleConfig& config,
                               std::span<const std::string_view> keys) {
    for (std::string_view key : keys) {
        const std::optional<std::string> text = ConfigText(config, key);
        // Keys before the unknown one have already been passed to WriteConfig. Each is a change of
        // its own unless the caller has one running, so a caller that needs all or nothing must
        // wrap the call.
        if (!text) throw std::invalid_argument("No configuration key " + std::string(key));
        WriteConfig(std::string(key), *text);
    }
}

// ---- COMPUTER ----

void Tdata::SaveComputerRow(const std::string& name, const std::string& state) {
    Upsert("COMPUTER", "CNAME", "CSTATE", name, state);
}

// ---- GENERATOR ----

// The first value past `last` (in the generator's direction) that no row of the table holds.
// Used values are read a window at a time by one range select, not probed one by one: after a
// restore of older data the next free key can lie past 10^5 used ones.
std::int32_t Tdata::FirstFreeValue(const std::string& table, const std::string& field,
                                   std::int32_t last, bool upwards, const std::string& name) {
    constexpr std::int64_t kWindow = 256;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int64_t step = upwards ? 1 : -1;
    const std::string window =
        "select " + field + " from " + table + " where " + field + ">=:LO and " + field + "<=:HI";
    // With last 100 and counting up, the first window is 101 to 356 and the next starts at 357;
    // with last 0 and counting down it is -1 to -256. The arithmetic is 64-bit, so stepping past
    // either 32-bit limit is detected below instead of overflowing.
    for (std::int64_t next = std::int64_t{last} + step;; next += step * kWindow) {
        if (next < kMin || next > kMax) {
            throw std::overflow_error("The generator " + name + " has no values left");
        }
        // Near a limit the window shrinks: starting at 2147483647 upwards it holds that one value,
        // and the next round throws.
        const std::int64_t end = std::clamp(next + step * (kWindow - 1), kMin, kMax);
        // The select and the vector need ascending bounds, while next and end follow the direction
        // of the search.
        const std::int64_t low = std::min(next, end);
        const std::int64_t high = std::max(next, end);
        std::vector<bool> used(static_cast<std::size_t>(high - low + 1));
        {
            SetText(*sql_, window, {{"LO", SqlInt(low)}, {"HI", SqlInt(high)}});
            CloseGuard close(*sql_);
            sql_->Open();
            engine::TField& column = sql_->FieldByName(field);
            for (sql_->First(); !sql_->Eof(); sql_->Next()) {
                const std::int64_t value = column.GetAsInteger();
                if (value >= low && value <= high)
                    used[static_cast<std::size_t>(value - low)] = true;
            }
        }
        // Walks from the value nearest to last, so the first gap in the generator's direction
        // wins. With 101 and 102 used, 103 is returned.
        for (std::int64_t value = next;; value += step) {
            if (!used[static_cast<std::size_t>(value - low)]) {
                return static_cast<std::int32_t>(value);
            }
            // Tested for equality inside the loop because a less-than or greater-than test would
            // fit only one direction.
            if (value == end) break;
        }
    }
}

std::int32_t Tdata::NextGeneratorValue(const std::string& table, const std::string& field,
                                       bool upwards) {
    // Each direction has a counter row of its own: counting BILL.BILLNO up uses "BILL-BILLNO--1",
    // counting it down "BILL-BILLNO-0".
    const std::string name = table + "-" + field + "-" + (upwards ? "-1" : "0");
    const SqlParams byName{{"GENNAME", SqlText(name)}};
    // The value read and the value stored back are one change.
    DataChange change(*database_);
    bool stored = false;
    // Without a stored row the search starts from 0, so the first candidate is 1 upwards or -1
    // downwards.
    std::int32_t value = 0;
    {
        SetText(*sql_, "select GENVALUE from GENERATOR where GENNAME=:GENNAME", byName);
        // The inner block closes this result before FirstFreeValue puts its own text on the same
        // sql_.
        CloseGuard close(*sql_);
        sql_->Open();
        if (!sql_->IsEmpty()) {
            stored = true;
            value = sql_->FieldByName("GENVALUE").GetAsInteger();
        }
    }
    value = FirstFreeValue(table, field, value, upwards, name);
    const SqlParams both{{"GENNAME", SqlText(name)}, {"GENVALUE", SqlInt(value)}};
    Exec(*sql_,
         stored ? "update GENERATOR set GENVALUE=:GENVALUE where GENNAME=:GENNAME"
                : "insert into GENERATOR (GENNAME, GENVALUE) values (:GENNAME, :GENVALUE)",
         both);
    // Reached only when the search and the write both succeeded; an exception leaves the function
    // without committing.
    change.Commit();
    return value;
}

// ---- backup ----

bool Tdata::BackupDatabase() {
    const bool connected = database_->GetConnected();
    bool copied = false;
    try {
        // The connection is dropped so that the file is copied while this module does not have it
        // open; the state noted above decides whether to reconnect.
        if (connected) database_->Close();
        // A complete copy on the disk first, then the switch: a failed copy or a power cut
        // leaves the old backup.
        const std::string partial = platform::NewFileName(backupPath_);
        std::error_code error;
        copied = std::filesystem::copy_file(
            databasePath_, partial, std::filesystem::copy_options::overwrite_existing, error);
        if (copied) {
            platform::ReplaceFileWithNew(backupPath_);
        } else {
            // Removes an incomplete copy; the error code overload keeps the cleanup itself from
            // throwing.
            std::filesystem::remove(partial, error);
        }
    } catch (...) {
        copied = false;
    }
    try {
        // Runs after a failed copy too, so the module is not left disconnected by it. If reopening
        // fails the result is false, even when the backup was already replaced.
        if (connected) database_->Open();
    } catch (...) {
        return false;
    }
    return copied;
}

// ---- list queries ----

void Tdata::RefreshQuery(TZEMQuery& query) {
    query.DisableControls();
    // Catching everything here guarantees that EnableControls below matches the DisableControls
    // above, also when the reopened result cannot go to the old bookmark.
    try {
        const engine::TBookmark bookmark = query.GetBookmark();
        query.Close();
        query.Open();
        if (!bookmark.empty()) query.GotoBookmark(bookmark);
    } catch (...) {
        // the grid shows whatever the query holds now
    }
    query.EnableControls();
}

DisplayHandler Tdata::FieldHandler(const TZEMQuery& query, const std::string& fieldName) const {
    const struct {
        const TZEMQuery* query;
        const char* field;
        DisplayHandler handler;
    } bindings[] = {
        {qpricelist_.get(), "PRICE", gettextasprice},
        {qdiscount_.get(), "DISCOUNT", gettextaspercent},
        {qcards_.get(), "CID", gettextascid},
    };
    for (const auto& binding : bindings) {
        // Queries are compared by address, so a PRICE field gets the price handler only on this
        // module's own price list. The field name must match exactly, including case.
        if (binding.query == &query && fieldName == binding.field) return binding.handler;
    }
    return nullptr;
}

}  // namespace orlo::console

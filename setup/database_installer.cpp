/*
 * Creates the console's database or brings an existing one to the schema, then stores the company
 * and the password verifier. One component, database_, is pointed in turn at the temporary file
 * and at the final one, so it is closed before each file is renamed or restored. The schema check
 * leaves the old table names for the rebuild, which copies rows table by table from the backup.
 * changed_ and the local backedUp decide together whether a failure puts the backup back.
 */
#include "setup/database_installer.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

#include "common/password_verifier.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "engine/components/table.h"
#include "engine/foundation/values/variant.h"
#include "setup/durable_file.h"
#include "setup/normalize_sql_text.h"
#include "setup/schema/console_schema.h"
#include "setup/setup_messages.h"

namespace orlo::setup {
namespace {

using engine::TZEMDatabase;
using engine::TZEMQuery;
using engine::TZEMTable;

constexpr char kDatabaseComponent[] = "database";
constexpr char kBackupComponent[] = "databasebak";
// The page cipher the console's file is written with.
constexpr std::uint8_t kEncryptionAlgorithm = 1;

// The name set here is how the tables and queries below find their database, so two databases open
// together need different names. An empty password means algorithm 0, no encryption.
void Configure(TZEMDatabase& database, const std::string& name, const std::string& password) {
    database.SetDatabaseName(name);
    database.Exclusive = true;
    database.MultiUser = false;
    database.MaxConnections = 500;
    database.SetSessionName("Default");
    database.SilentMode = true;
    database.Password = password;
    database.EncryptionAlgorithm = password.empty() ? 0 : kEncryptionAlgorithm;
}

engine::TVariantValue TextValue(const std::string& text) {
    engine::TVariantValue value;
    value.VType = engine::varString;
    value.Ansi = text;
    return value;
}

// Closes a dataset on every path; a failure while closing is not the one to report.
template <typename DataSet>
class Closing {
  public:
    // The dataset must outlive the guard, so declare the guard after it. Guards run in reverse
    // order: the last declared closes first.
    explicit Closing(DataSet& dataSet) : dataSet_(dataSet) {}
    ~Closing() {
        try {
            dataSet_.Close();
        } catch (...) {
        }
    }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;

  private:
    DataSet& dataSet_;
};

std::vector<std::string> SortedTableNames(TZEMDatabase& database) {
    std::vector<std::string> names;
    database.GetTableNamesChecked(names);
    // The order matters twice: HasSchema walks the names backwards, and Rebuild searches such a
    // list with binary_search.
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary database file and the rollback journal the engine keeps beside it.
void RemoveDatabaseLeftover(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path + "-journal", ignored);
    std::filesystem::remove(path, ignored);
}

}  // namespace

DatabaseInstaller::DatabaseInstaller(std::string folder, std::string password,
                                     SetupMessages& messages)
    : folder_(std::move(folder)), password_(std::move(password)), messages_(messages) {
    // No file name yet: each operation sets the one it needs before opening.
    database_ = std::make_unique<TZEMDatabase>();
    Configure(*database_, kDatabaseComponent, password_);
}

DatabaseInstaller::~DatabaseInstaller() = default;

// Takes one of three ways to an open database at the final path: it already fits, it is rebuilt,
// or it is created new. All three then meet at the CONFIG step. Exceptions from any step end in
// the one handler below, which closes, cleans up, restores if needed and reports.
bool DatabaseInstaller::CreateOrUpgradeDatabase(const std::string& company,
                                                const std::string& password) {
    const std::string script(ConsoleSchemaScript());
    const std::string path = DatabasePath();
    bool backedUp = false;
    changed_ = false;
    try {
        RemoveDatabaseLeftover(PendingName(path));
        RemovePending(BackupPath());
        if (std::filesystem::exists(path)) {
            try {
                Step("backup");
                // backedUp is set only after the copy is complete, so a backup file from an
                // earlier run is never taken for this run's.
                CopyFileDurably(path, BackupPath(), 0600);
                backedUp = true;
            } catch (const std::system_error&) {
                // only a needed rebuild stops for it
            }
            database_->SetDatabaseFileName(path);
            database_->Open();
            if (!HasSchema(script)) {
                if (!backedUp) {
                    // Nothing has been written to the database at this point, so closing it is all
                    // the cleanup needed.
                    database_->Close();
                    messages_.ErrorBox(kBackupFailed);
                    return false;
                }
                Rebuild(script);
            }
        } else {
            const std::string pending = PendingName(path);
            // Built under the temporary name, so an interrupted run leaves no half-made database
            // at the final path, which the next run would take for an existing one.
            CreateWithSchema(*database_, pending, script);
            database_->Close();
            Step("sync");
            SyncFile(pending);
            Step("rename");
            RenameDurably(pending, path);
            // The component still holds the temporary's name, which no longer exists after the
            // rename.
            database_->SetDatabaseFileName(path);
            database_->Open();
        }
        Step("config");
        // Set before the first write, so a failure anywhere in the CONFIG step restores the
        // backup, whatever the rollback achieved. For a new database backedUp is false and nothing
        // is restored.
        changed_ = true;
        // The company and the password are one change, flushed before the file is closed.
        database_->StartTransaction();
        try {
            WriteConfigValue(kCompanyKey, company);
            WriteConfigValue(kPasswordKey, common::MakePasswordVerifier(password));
            database_->Commit(true);
        } catch (...) {
            database_->Rollback();
            throw;
        }
        database_->Close();
        return true;
    } catch (const std::exception& e) {
        try {
            // The restore replaces the file, so the database must be closed first. An error in
            // closing is dropped to keep the first one for the message.
            database_->Close();
        } catch (...) {
        }
        RemoveDatabaseLeftover(PendingName(path));
        // A rebuild that fails while filling the temporary leaves changed_ false: the old file
        // still stands and needs no restore.
        if (changed_ && backedUp) RestoreBackup();
        messages_.ErrorBox(e.what());
        return false;
    }
}

// Must run before Rebuild, because it fills oldTables_. Tables are exported in descending name
// order, A and B as B then A, and the joined text is compared as a whole, so one changed, added or
// missing table makes the result false.
bool DatabaseInstaller::HasSchema(const std::string& script) {
    oldTables_ = SortedTableNames(*database_);
    std::string exported;
    for (auto name = oldTables_.rbegin(); name != oldTables_.rend(); ++name) {
        TZEMTable table;
        table.SetDatabaseName(kDatabaseComponent);
        table.SetTableName(*name);
        table.ExportToSqlOptions().AddDropTable = false;
        exported += table.ExportToSqlString();
    }
    return NormalizeSqlText(exported) == NormalizeSqlText(script);
}

void DatabaseInstaller::CreateWithSchema(TZEMDatabase& database, const std::string& path,
                                         const std::string& script) {
    // The name must be set first: CreateDatabase and Open both work on the file it names.
    database.SetDatabaseFileName(path);
    database.CreateDatabase();
    database.Open();
    TZEMQuery sql;
    sql.SetDatabaseName(database.GetDatabaseName());
    sql.SetSQL(script);
    sql.ExecSQL();
    sql.Close();
}

// Needs database_ open on the old file, oldTables_ filled and a backup from this run. Returns with
// database_ open on the new file under the final name.
void DatabaseInstaller::Rebuild(const std::string& script) {
    database_->Close();
    const std::string pending = PendingName(DatabasePath());
    Step("create");
    CreateWithSchema(*database_, pending, script);
    {
        // A second component under its own name lets both files be open at once. The block ends
        // its life before the new file is flushed and renamed.
        TZEMDatabase backup;
        Configure(backup, kBackupComponent, password_);
        backup.SetDatabaseFileName(BackupPath());
        backup.Open();
        const std::vector<std::string> backupTables = SortedTableNames(backup);
        for (const std::string& name : oldTables_) {
            if (!std::binary_search(backupTables.begin(), backupTables.end(), name)) continue;
            Step("move");
            TZEMTable table, tablebak;
            table.SetDatabaseName(kDatabaseComponent);
            table.Exclusive = true;
            table.SetTableName(name);
            tablebak.SetDatabaseName(kBackupComponent);
            tablebak.Exclusive = true;
            tablebak.SetTableName(name);
            // Declared after both tables, so they are closed before they are destroyed, even when
            // a move throws.
            Closing closeTable(table), closeBackup(tablebak);
            tablebak.Open();
            table.Open();
            // One transaction for each table: a failed move is rolled back and rethrown, which
            // abandons the whole rebuild.
            database_->StartTransaction();
            try {
                table.BatchMove(tablebak, 1);
                // No flush is needed for each table, since SyncFile below flushes the whole file
                // before the rename.
                database_->Commit(false);
            } catch (...) {
                database_->Rollback();
                throw;
            }
        }
        backup.Close();
    }
    database_->Close();
    Step("sync");
    SyncFile(pending);
    Step("rename");
    RenameDurably(pending, DatabasePath());
    // From here the old contents exist only in the backup, so any later failure has to copy it
    // back.
    changed_ = true;
    database_->SetDatabaseFileName(DatabasePath());
    database_->Open();
}

// Called with the database closed. The backup is copied, not moved, so it remains afterwards. A
// failure gets its own box, shown before that of the error which led here.
void DatabaseInstaller::RestoreBackup() {
    try {
        CopyFileDurably(BackupPath(), DatabasePath(), 0600);
    } catch (const std::exception& e) {
        messages_.ErrorBox(e.what());
    }
}

std::string DatabaseInstaller::ReadConfigValue(const std::string& key) {
    database_->SetDatabaseFileName(DatabasePath());
    // Declared before the query, so the query is closed and destroyed first and the database last.
    Closing closeDatabase(*database_);
    TZEMQuery sql;
    sql.SetDatabaseName(kDatabaseComponent);
    sql.SetSQL("select CVALUE from CONFIG where CKEY=:CKEY");
    sql.ParamByName("CKEY").SetValue(TextValue(key));
    Closing closeQuery(sql);
    sql.Open();
    if (sql.IsEmpty()) return {};
    std::string value = sql.FieldByName("CVALUE").GetAsString();
    // Only one NUL goes: a stored "Acme" with one NUL after it reads as "Acme", with two it keeps
    // one.
    if (!value.empty() && value.back() == '\0') value.pop_back();
    return value;
}

// Looks for the key first and picks the statement by the result. It starts no transaction itself;
// CreateOrUpgradeDatabase wraps its two calls in one so that both values are stored or neither.
void DatabaseInstaller::WriteConfigValue(const std::string& key, const std::string& value) {
    TZEMQuery sql;
    sql.SetDatabaseName(kDatabaseComponent);
    sql.SetSQL("select CKEY from CONFIG where CKEY=:CKEY");
    sql.ParamByName("CKEY").SetValue(TextValue(key));
    bool exists;
    {
        // The select must be closed before the same query object takes its next statement.
        Closing close(sql);
        sql.Open();
        exists = !sql.IsEmpty();
    }
    sql.SetSQL(exists ? "update CONFIG set CVALUE=:CVALUE where CKEY=:CKEY"
                      : "insert into CONFIG (CKEY, CVALUE) values (:CKEY, :CVALUE)");
    // The parameters belong to the statement, so CKEY is bound again after SetSQL. Binding also
    // lets a value contain quotes without escaping.
    sql.ParamByName("CKEY").SetValue(TextValue(key));
    sql.ParamByName("CVALUE").SetValue(TextValue(value));
    Closing close(sql);
    sql.ExecSQL();
}

}  // namespace orlo::setup

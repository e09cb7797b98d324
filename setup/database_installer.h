// Creation and upgrade of the console's database in the operator's data folder. The
// file's tables are compared with the schema script (their exported structure against
// the script, both normalised); a file that differs is rebuilt with every row carried
// over. Rules that keep the records whatever happens:
// (1) the backup "orlobak.zdb" is a complete copy, made before anything changes
//     (written beside itself, flushed, renamed);
// (2) a rebuild builds the new file under "orlosrv.zdb.new", moves every row from the
//     backup into it, flushes it and only then renames it over the database; until that
//     rename the database file is never written;
// (3) after a failure, the backup is copied back (through a temporary and a rename, with
//     every database closed) only when the database was changed in this run;
// (4) a run first removes the temporaries a killed run left behind.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orlo::engine {
class TZEMDatabase;
}

namespace orlo::setup {

class SetupMessages;

// The CONFIG keys the installer writes.
inline constexpr char kCompanyKey[] = "Company";
inline constexpr char kPasswordKey[] = "Password";
inline constexpr char kDatabaseFileName[] = "orlosrv.zdb";
inline constexpr char kBackupFileName[] = "orlobak.zdb";
inline constexpr char kBackupFailed[] = "Could not create a database backup";

class DatabaseInstaller {
  public:
    // `folder` ends with "/"; `password` is the database's (the key settings' value).
    // The engine and its SQL layer must have been started.
    DatabaseInstaller(std::string folder, std::string password, SetupMessages& messages);
    ~DatabaseInstaller();
    DatabaseInstaller(const DatabaseInstaller&) = delete;
    DatabaseInstaller& operator=(const DatabaseInstaller&) = delete;

    std::string DatabasePath() const { return folder_ + kDatabaseFileName; }
    std::string BackupPath() const { return folder_ + kBackupFileName; }

    // Creates or upgrades the database and writes the company (trimmed by the caller) and
    // the operator password's verifier. A failure is shown as an error box; false then.
    bool CreateOrUpgradeDatabase(const std::string& company, const std::string& password);

    // The CONFIG value of the key (one trailing NUL dropped), empty without a row. Opens
    // and closes the database; errors raise.
    std::string ReadConfigValue(const std::string& key);
    // Inserts or updates the key's row; the database must be open.
    void WriteConfigValue(const std::string& key, const std::string& value);

    // Called before each step that writes a file (named by the step): the seam where
    // tests end the process.
    std::function<void(std::string_view step)> OnStep;

  private:
    void Step(std::string_view name) {
        if (OnStep) OnStep(name);
    }
    // Whether the open database's tables export as the script.
    bool HasSchema(const std::string& script);
    // Builds the new file from the backup's rows and renames it into place.
    void Rebuild(const std::string& script);
    // A new file at `path` holding the script's tables, left open as `database`.
    void CreateWithSchema(engine::TZEMDatabase& database, const std::string& path,
                          const std::string& script);
    void RestoreBackup();

    std::string folder_;
    std::string password_;
    // The tables of the existing file, ascending.
    std::vector<std::string> oldTables_;
    // Whether this run has written the database file (rebuilt it or written CONFIG).
    bool changed_ = false;
    SetupMessages& messages_;
    std::unique_ptr<engine::TZEMDatabase> database_;
};

}  // namespace orlo::setup

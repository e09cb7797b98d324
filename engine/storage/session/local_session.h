// TZEMLocalSession: the session of this process's engine. It finds or creates the shared
// database object in the process-wide list, attaches to it, checks its password against
// an object already open, creates database files and runs one level of explicit
// transaction. Rules:
// (1) the process-wide list is locked for every lookup, creation, attach and detach;
// (2) a disk database object is identified by its file (same file on disk, else the same
//     canonical path) and its session name; "MEMORY" and "TEMP" name the global objects;
// (3) a session never stays attached after a failed attach, and a disk object that no
//     session uses leaves the list and is freed;
// (4) DatabaseData is cleared on every detach;
// (5) a session with a cursor open on a table of its object does not detach (20299):
//     the last detach frees the table objects the cursor reads; the destructor closes
//     such cursors first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/password.h"
#include "engine/storage/records/base_session.h"

namespace orlo::engine {

class TZEMDatabaseData;
class TZEMCursor;
class TZEMReplaceHold;

// Ends a hold taken by TZEMLocalSession::HoldForReplace.
struct TZEMReplaceHoldRelease {
    void operator()(TZEMReplaceHold* hold) const;
};
using TZEMReplaceHoldPtr = std::unique_ptr<TZEMReplaceHold, TZEMReplaceHoldRelease>;

class TZEMLocalSession : public TZEMBaseSession {
  public:
    TZEMLocalSession() = default;
    // Detaches a session that is still connected.
    ~TZEMLocalSession() override;

    bool GetConnected() const override { return DatabaseData != nullptr; }
    // Detaching raises 20299 while a cursor of the session is open.
    void SetConnected(bool value) override;
    bool GetIgnorePageOwner() override;
    void SetIgnorePageOwner(bool value) override;
    // Writes the file of DatabaseFileName; 20092 while this process has it open.
    void CreateDatabase() override;
    // Both connect for the call when the session is not connected.
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(const std::string& name) override;
    void StartTransaction() override;
    // Both raise 20229 outside an explicit transaction. A failed commit keeps the
    // transaction open, so that it can still be rolled back.
    void Commit(bool flush) override;
    void Rollback() override;
    void Flush() override;

    // The record the database component fills before connecting and reads afterwards.
    TZEMPassword* GetPassword() { return &Password; }
    // Gives unused trailing pages of a disk database back to the file system.
    void TrimDatabase();
    // The rollback journal that commits to this file leave beside it while they run.
    // Asks a disk database to flush every commit of this session to the disk, or stops
    // asking; other databases have nothing to flush.
    void SetFlushesCommits(bool on);
    static std::string JournalFileName(const std::string& databaseFileName);
    // Removes a database file and its journal; a missing one is no failure.
    static void DeleteDatabaseFiles(const std::string& databaseFileName);
    // Puts the closed database file `from` in place of `to` in one step, durably; false
    // (errno set) when `to` was left as it was.
    static bool ReplaceDatabaseFile(const std::string& from, const std::string& to);
    // While the returned hold lives every other open of the file waits (or is refused as
    // locked). Taken while the file is still open exclusively and kept until it has been
    // replaced, it leaves no moment for a write the replace would drop; raises 30364 when
    // it cannot be taken.
    static TZEMReplaceHoldPtr HoldForReplace(const std::string& databaseFileName);
    // The format version in the main header of the attached disk database; 0 otherwise.
    double GetFormatVersion() const;

    // The attached database object; set means connected.
    TZEMDatabaseData* DatabaseData = nullptr;
    TZEMPassword Password;
    std::int32_t PageSize = 4096;
    std::int32_t PageCountInExtent = 8;
    // Pages of the database's page cache; 0 takes a default scaled to free memory. The
    // session that opens the file sets it; later sessions read it back on attach.
    std::int32_t PageCacheSize = 0;

  private:
    // Under the list's lock: the object this session names, or nil.
    TZEMDatabaseData* FindDatabaseData(const std::vector<TZEMDatabaseData*>& items) const;
    // Under the list's lock: a new disk object with the session's settings, in the list.
    TZEMDatabaseData* AddDiskDatabaseData(std::vector<TZEMDatabaseData*>& items) const;
    void Attach(std::vector<TZEMDatabaseData*>& items);
    // The cursors of this session open on a table of the attached object.
    std::vector<TZEMCursor*> OpenCursors() const;
    void Detach();
    // Runs action on the attached object, connecting for the call when needed.
    template <typename Action>
    auto WithConnection(Action action);
};

}  // namespace orlo::engine

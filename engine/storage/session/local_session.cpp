// The local session: finding the database object, attach and detach, the password check,
// database creation and the explicit transaction.
#include "engine/storage/session/local_session.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/rollback_journal.h"
#include "engine/storage/metadata/meta_object_def.h"
#include "engine/storage/session/deferred_rows.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/disk_database_data.h"
#include "engine/storage/tables/table_data.h"

namespace orlo::engine {
namespace {

constexpr const char* kMemoryDatabaseName = "MEMORY";
constexpr const char* kTemporaryDatabaseName = "TEMP";

// Whether two names denote one file: the same file on disk when both exist, otherwise the
// same path once made absolute and free of "." and "..". File names are case-sensitive.
bool SameDatabaseFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::equivalent(a, b, error) && !error) return true;
    if (fs::exists(a, error) && fs::exists(b, error)) return false;
    const fs::path pathA = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path pathB = fs::weakly_canonical(fs::absolute(b, error), error);
    return pathA == pathB;
}

void RaiseNotInTransaction() {
    throw EZEMException(20229, "Database is not within a transaction. Cannot perform operation");
}

// Takes the object out of the list and frees it when no session uses it; disk objects
// only, the global "MEMORY" and "TEMP" objects stay.
void FreeIfDiskAndUnused(std::vector<TZEMDatabaseData*>& items, TZEMDatabaseData* database) {
    if (dynamic_cast<TZEMDiskDatabaseData*>(database) == nullptr) return;
    if (database->SessionCount() != 0) return;
    std::erase(items, database);
    database->FreeIfUnused();
}

}  // namespace

TZEMLocalSession::~TZEMLocalSession() {
    if (DatabaseData == nullptr) return;
    try {
        // A cursor left open would read its table object after the detach freed it.
        for (TZEMCursor* cursor : OpenCursors()) {
            if (auto* local = dynamic_cast<TZEMLocalCursor*>(cursor)) local->CloseTable();
        }
        SetConnected(false);
    } catch (...) {
        // A destructor never throws; the detach has cleared DatabaseData all the same.
    }
}

TZEMDatabaseData* TZEMLocalSession::FindDatabaseData(
    const std::vector<TZEMDatabaseData*>& items) const {
    for (TZEMDatabaseData* database : items) {
        const bool isDisk = dynamic_cast<TZEMDiskDatabaseData*>(database) != nullptr;
        if (DatabaseName == kMemoryDatabaseName || DatabaseName == kTemporaryDatabaseName) {
            if (!isDisk && AsciiUpperCase(database->DatabaseName) == DatabaseName) return database;
        } else if (isDisk && SameDatabaseFile(database->DatabaseName, DatabaseFileName) &&
                   SameMetaName(static_cast<TZEMDiskDatabaseData*>(database)->SessionName,
                                SessionName)) {
            return database;
        }
    }
    return nullptr;
}

TZEMDatabaseData* TZEMLocalSession::AddDiskDatabaseData(
    std::vector<TZEMDatabaseData*>& items) const {
    auto database = std::make_unique<TZEMDiskDatabaseData>(DatabaseFileName);
    database->ReadOnly = ReadOnly;
    database->MaxConnections = MaxConnections;
    database->Password = Password;
    database->PageSize = PageSize;
    database->PageCountInExtent = PageCountInExtent;
    database->PageCacheSize = PageCacheSize;
    database->SessionName = SessionName;
    items.push_back(database.get());
    return database.release();
}

void TZEMLocalSession::Attach(std::vector<TZEMDatabaseData*>& items) {
    TZEMDatabaseData* database = FindDatabaseData(items);
    if (database == nullptr) database = AddDiskDatabaseData(items);
    auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(database);
    try {
        // The object's state is read under its lock: sessions of other threads commit
        // through it meanwhile.
        TZEMDatabaseLock lock(*database);
        if (disk != nullptr) {
            // The password is compared before the session joins an object that has the
            // file open already; a first open checks it against the file itself.
            if (disk->IsOpen()) {
                if (disk->IsEncrypted() && !disk->Password.Password.empty() &&
                    Password.Password != disk->Password.Password) {
                    throw EZEMException(20298, "Database password is invalid.");
                }
            } else {
                disk->Password = Password;
            }
        }
        database->ConnectSession(this);
        ReadOnly = database->ReadOnly;
        if (disk != nullptr) {
            Password = disk->Password;
            PageSize = disk->PageSize;
            PageCountInExtent = disk->PageCountInExtent;
            PageCacheSize = disk->PageCacheSize;
            MaxConnections = disk->MaxConnections;
        }
    } catch (...) {
        FreeIfDiskAndUnused(items, database);
        throw;
    }
    DatabaseData = database;
}

void TZEMLocalSession::Detach() {
    // A rollback of an open transaction may follow, and the database may go.
    BeforeTableChange(DatabaseData, "");
    TZEMDatabaseListLock list(DatabaseList());
    TZEMDatabaseData* database = DatabaseData;
    // The object rolls back an open transaction through this session, so the reference
    // stays until it is done; it is cleared whatever happens.
    try {
        database->DisconnectSession(this);
    } catch (...) {
        DatabaseData = nullptr;
        InTransaction = false;
        FreeIfDiskAndUnused(list.Items(), database);
        throw;
    }
    DatabaseData = nullptr;
    InTransaction = false;
    FreeIfDiskAndUnused(list.Items(), database);
}

std::vector<TZEMCursor*> TZEMLocalSession::OpenCursors() const {
    std::vector<TZEMCursor*> cursors;
    TZEMDatabaseLock lock(*DatabaseData);
    for (TZEMTableData* table : DatabaseData->Tables) {
        for (TZEMCursor* cursor : table->Cursors) {
            if (cursor->Session == this) cursors.push_back(cursor);
        }
    }
    return cursors;
}

void TZEMLocalSession::SetConnected(bool value) {
    if (GetConnected() == value) return;
    if (!value) {
        if (!OpenCursors().empty()) {
            throw EZEMException(20299, "Cannot disconnect session. Some cursors are still open");
        }
        Detach();
        return;
    }
    TZEMDatabaseListLock list(DatabaseList());
    Attach(list.Items());
}

bool TZEMLocalSession::GetIgnorePageOwner() {
    auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(DatabaseData);
    return disk != nullptr && disk->GetIgnorePageOwner();
}

void TZEMLocalSession::SetIgnorePageOwner(bool value) {
    if (auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(DatabaseData)) {
        disk->SetIgnorePageOwner(value);
    }
}

void TZEMLocalSession::CreateDatabase() {
    TZEMDatabaseListLock list(DatabaseList());
    if (FindDatabaseData(list.Items()) != nullptr) {
        throw EZEMException(20092, "Cannot create database. Database is already open");
    }
    TZEMDatabaseData* database = AddDiskDatabaseData(list.Items());
    try {
        database->CreateDatabase();
    } catch (...) {
        FreeIfDiskAndUnused(list.Items(), database);
        throw;
    }
    FreeIfDiskAndUnused(list.Items(), database);
    DatabaseData = nullptr;
}

template <typename Action>
auto TZEMLocalSession::WithConnection(Action action) {
    if (GetConnected()) return action(*DatabaseData);
    SetConnected(true);
    try {
        auto result = action(*DatabaseData);
        SetConnected(false);
        return result;
    } catch (...) {
        try {
            SetConnected(false);
        } catch (...) {
            // The first failure is the one reported.
        }
        throw;
    }
}

void TZEMLocalSession::GetTableNames(std::vector<std::string>& names) {
    WithConnection([&names](TZEMDatabaseData& database) {
        database.GetTableNames(names);
        return true;
    });
}

bool TZEMLocalSession::TableExists(const std::string& name) {
    return WithConnection(
        [&name](TZEMDatabaseData& database) { return database.TableExists(name); });
}

void TZEMLocalSession::StartTransaction() {
    InTransaction = true;
}

void TZEMLocalSession::Commit(bool flush) {
    if (!InTransaction || DatabaseData == nullptr) RaiseNotInTransaction();
    // What other sessions see of the tables may change.
    BeforeTableChange(DatabaseData, "");
    DatabaseData->Commit(SessionID, flush);
    InTransaction = false;
}

void TZEMLocalSession::Rollback() {
    if (!InTransaction || DatabaseData == nullptr) RaiseNotInTransaction();
    BeforeTableChange(DatabaseData, "");
    DatabaseData->Rollback(SessionID);
    InTransaction = false;
}

void TZEMLocalSession::Flush() {
    if (DatabaseData != nullptr) DatabaseData->Flush();
}

void TZEMLocalSession::TrimDatabase() {
    if (auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(DatabaseData)) disk->TrimDatabase();
}

void TZEMLocalSession::SetFlushesCommits(bool on) {
    if (auto* disk = dynamic_cast<TZEMDiskDatabaseData*>(DatabaseData)) {
        disk->SetFlushesCommits(SessionID, on);
    }
}

std::string TZEMLocalSession::JournalFileName(const std::string& databaseFileName) {
    return RollbackJournal::NameFor(databaseFileName);
}

void TZEMLocalSession::DeleteDatabaseFiles(const std::string& databaseFileName) {
    TZEMDatabaseFile::DeleteFile(databaseFileName);
    TZEMDatabaseFile::DeleteFile(JournalFileName(databaseFileName));
}

bool TZEMLocalSession::ReplaceDatabaseFile(const std::string& from, const std::string& to) {
    return TZEMDatabaseFile::ReplaceFile(from, to);
}

TZEMReplaceHoldPtr TZEMLocalSession::HoldForReplace(const std::string& databaseFileName) {
    return TZEMReplaceHoldPtr(new TZEMReplaceHold(databaseFileName));
}

void TZEMReplaceHoldRelease::operator()(TZEMReplaceHold* hold) const {
    delete hold;
}

double TZEMLocalSession::GetFormatVersion() const {
    const auto* disk = dynamic_cast<const TZEMDiskDatabaseData*>(DatabaseData);
    if (disk == nullptr) return 0;
    TZEMDatabaseLock lock(*DatabaseData);
    if (disk->DiskPageManager() == nullptr) return 0;
    return disk->DiskPageManager()->GetMainHeader().FormatVersion;
}

}  // namespace orlo::engine

// The database object of a database file: open and close, sessions and their slots,
// creation, the table list, commit and rollback.
#include "engine/storage/tables/disk_database_data.h"

#include <algorithm>
#include <exception>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/active_sessions_file.h"
#include "engine/storage/metadata/system_directory.h"
#include "engine/storage/metadata/table_list_file.h"
#include "engine/storage/records/base_session.h"
#include "engine/storage/tables/database_table_lock_manager.h"

namespace orlo::engine {
namespace {

// Keeps one database file open for as long as sessions are connected: the first to connect builds
// the page manager, then the system directory, sessions file and table list on top of it, and the
// last to leave tears them down. Those objects are handed a plain pointer to the page manager, so
// they are made after it and dropped before it. Multi-user sessions take a slot each, while
// single-user ones share one claim on all slots. The table list methods save the list but leave
// the commit to the table operation that called them.
constexpr const char* kPointerIsNil = "Pointer is nil";

// Turns use of a closed database into an engine error instead of a null dereference. The code
// tells which operation was asked for, for example 20130 from DeleteTable.
template <typename T>
T& Present(const std::unique_ptr<T>& object, std::int32_t code) {
    if (!object) throw EZEMException(code, kPointerIsNil);
    return *object;
}

}  // namespace

TZEMDiskDatabaseData::TZEMDiskDatabaseData(std::string fileName) {
    DatabaseName = std::move(fileName);
}

TZEMDiskDatabaseData::~TZEMDiskDatabaseData() {
    // The tables go before the page store they use.
    FreeTables();
    CloseDatabaseQuietly();
}

// The cast is unchecked and holds because OpenDatabase fills PageManager with a
// TZEMDiskPageManager. The answer is null while the file is closed.
TZEMDiskPageManager* TZEMDiskDatabaseData::DiskPageManager() const {
    return static_cast<TZEMDiskPageManager*>(PageManager.get());
}

// For operations that cannot go on without an open file. Commit, Flush and the flag setters test
// PageManager themselves and quietly do nothing.
TZEMDiskPageManager& TZEMDiskDatabaseData::OpenPageManager(std::int32_t code) const {
    if (!PageManager) throw EZEMException(code, "Error - database file is not opened.");
    return *DiskPageManager();
}

bool TZEMDiskDatabaseData::IsEncrypted() const {
    return PageManager && DiskPageManager()->IsEncrypted();
}

// The order of the steps matters: the directory must be loaded before FindEntry can locate the
// sessions file and the table list. Whatever fails, all that was built so far is closed again
// before the exception passes on.
void TZEMDiskDatabaseData::OpenDatabase(TZEMBaseSession* session, bool exclusive,
                                        bool& repairNeeded) {
    TZEMDatabaseLock guard(*this);
    PageManager = std::make_unique<TZEMDiskPageManager>();
    MultiUser = session->MultiUser;
    try {
        TZEMDiskPageManager& pages = *DiskPageManager();
        pages.OpenDatabaseFile(DatabaseName, Password, MultiUser, exclusive, repairNeeded,
                               ReadOnly);
        Password = pages.GetPassword();
        PageSize = pages.PageSize;
        PageCountInExtent = pages.GetMainHeader().PagesPerExtent;
        pages.SetCacheSize(PageCacheSize);
        SystemDirectory = std::make_unique<TZEMSystemDirectory>(&pages);
        SystemDirectory->Load();
        SessionsFile = std::make_unique<TZEMActiveSessionsFile>(&pages);
        SessionsFile->OpenFile(SystemDirectory->FindEntry(TZEMSystemDirectory::kSessionsFile));
        MaxConnections = SessionsFile->MaxConnections();
        TableList = std::make_unique<TZEMTableListFile>(&pages);
        TableList->OpenFile(SystemDirectory->FindEntry(TZEMSystemDirectory::kTableListFile));
        TableList->Load();
        // Uses the connection count just read from the sessions file, not the setting this object
        // was made with.
        TableLockManager = std::make_unique<TZEMDatabaseTableLockManager>(MaxConnections, &pages);
    } catch (...) {
        CloseDatabaseQuietly();
        throw;
    }
}

// May run on a closed or half-opened object. DisconnectSession calls it with the database lock
// already held, so that lock has to allow nesting within a thread.
void TZEMDiskDatabaseData::CloseDatabase() {
    TZEMDatabaseLock guard(*this);
    FreeTablesWithoutCursors();
    SystemDirectory.reset();
    TableList.reset();
    SessionsFile.reset();
    TableLockManager.reset();
    SingleUserClaim = false;
    if (PageManager) {
        DiskPageManager()->CloseDatabaseFile();
        PageManager.reset();
    }
}

void TZEMDiskDatabaseData::CloseDatabaseQuietly() noexcept {
    try {
        CloseDatabase();
    } catch (...) {
        // Closing runs on failure paths and in the destructor; the page store is freed
        // all the same, and its own destructor closes the file.
        PageManager.reset();
    }
}

// The session enters Sessions as the last step, so a failed connect leaves no entry behind. The
// file is closed on failure only if this very call opened it, since otherwise other sessions are
// still using it.
void TZEMDiskDatabaseData::ConnectSession(TZEMBaseSession* session) {
    TZEMDatabaseLock guard(*this);
    const bool opensFile = !PageManager;
    try {
        if (opensFile) {
            bool repairNeeded = false;
            OpenDatabase(session, session->Exclusive, repairNeeded);
            session->RepairNeeded = repairNeeded;
            session->MultiUser = MultiUser;
        }
        // Only a session joining an already open file can differ here, because the one that opened
        // it set the mode.
        if (session->MultiUser != MultiUser) {
            throw EZEMException(
                20235, "Cannot open database in multi-user and signle-user mode at the same time");
        }
        if (MultiUser) {
            session->SessionID = SessionsFile->AcquireSlot();
        } else {
            session->SessionID = 0;
            // While the claim is held, later single-user sessions skip this. A claim that failed
            // is tried again at the next connect.
            if (!SingleUserClaim) {
                SingleUserClaim = SessionsFile->ClaimAllSlots();
                if (!SingleUserClaim) {
                    // Another process writes the file: read it only, and check every cached
                    // page against the file before it is used.
                    ReadOnly = true;
                    // Only the page manager's flag changes. The database's own MultiUser stays
                    // false, so Commit takes no table locks and slot release keeps to the
                    // single-user path.
                    PageManager->MultiUser = true;
                }
            }
        }
        Sessions.push_back(session);
    } catch (...) {
        if (opensFile) CloseDatabaseQuietly();
        throw;
    }
}

// Must run before the session leaves Sessions, because a size of 1 is how the last single-user
// session is recognised. With three sessions, the first two to leave see sizes 3 and 2 and keep
// the claim; the third sees 1 and releases it.
void TZEMDiskDatabaseData::ReleaseSessionSlot(TZEMBaseSession* session) {
    if (!SessionsFile) return;
    try {
        if (MultiUser) {
            SessionsFile->ReleaseSlot(session->SessionID);
        } else if (SingleUserClaim && Sessions.size() == 1) {
            SessionsFile->ReleaseAllSlots();
            SingleUserClaim = false;
        }
    } catch (const EZEMException&) {
        // In design-time mode an engine error is dropped so that the disconnect can finish;
        // exceptions of other types pass on in either mode.
        if (!DesignTimeMode) throw;
    }
}

void TZEMDiskDatabaseData::DisconnectSession(TZEMBaseSession* session) {
    TZEMDatabaseLock guard(*this);
    // The session's uncommitted pages go before its slot does: the next session to get
    // the same slot must not inherit them.
    std::exception_ptr rollbackFailure;
    // A failing rollback does not stop the disconnect. Its exception is held until the slot is
    // given back and the session is off the list, then thrown at the end.
    if (session->InTransaction) {
        try {
            session->Rollback();
        } catch (...) {
            rollbackFailure = std::current_exception();
        }
    }
    // A session that is not listed has no slot to give back, so disconnecting it again releases
    // and closes nothing.
    if (std::find(Sessions.begin(), Sessions.end(), session) != Sessions.end()) {
        ReleaseSessionSlot(session);
        std::erase(Sessions, session);
        if (Sessions.empty()) CloseDatabase();
    }
    if (rollbackFailure) std::rethrow_exception(rollbackFailure);
}

// On a closed database the list is left as it came in, without an error.
void TZEMDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TZEMDatabaseLock guard(*this);
    if (TableList) TableList->GetTableNames(names);
}

// Works with local objects instead of the members, so the database object never counts as open
// while the file is being made.
void TZEMDiskDatabaseData::CreateDatabase() {
    TZEMDatabaseLock guard(*this);
    if (PageManager) {
        throw EZEMException(20092, "Cannot create database. Database is already open");
    }
    // Every object here is freed, and the file closed, on every path.
    auto pages = std::make_unique<TZEMDiskPageManager>();
    // A setting beyond the header's 16 bits is refused as 0 would be, never cut down.
    auto header16 = [](std::int32_t value) {
        // A plain cast would turn 70000 into 4464 (70000 - 65536) and create the file with a size
        // nobody asked for; here 70000 gives 0, while 65535 still passes.
        return static_cast<std::uint16_t>(value > 0 && value <= 0xFFFF ? value : 0);
    };
    pages->CreateDatabaseFile(DatabaseName, Password, header16(PageSize),
                              header16(PageCountInExtent));
    TZEMSystemDirectory directory(pages.get());
    TZEMActiveSessionsFile sessions(pages.get());
    TZEMTableListFile tables(pages.get());
    directory.CreateDirectory();
    // CreateFile's answer is what OpenDatabase later gets from FindEntry and hands to OpenFile, so
    // both entries must be in the directory before it is saved and committed.
    directory.AddEntry(TZEMSystemDirectory::kSessionsFile, sessions.CreateFile(MaxConnections));
    directory.AddEntry(TZEMSystemDirectory::kTableListFile, tables.CreateFile());
    directory.Save();
    pages->Commit(TZEMPageManager::kInternalSession);
}

std::int32_t TZEMDiskDatabaseData::GetNextObjectID() {
    TZEMDatabaseLock guard(*this);
    return OpenPageManager(30399).GetNextObjectID();
}

void TZEMDiskDatabaseData::Commit(std::int32_t sessionId, bool flush) {
    TZEMDatabaseLock guard(*this);
    if (!PageManager) return;
    const bool locks = MultiUser && TableLockManager;
    // Raised before the page manager is asked to commit, so the session's changes are still
    // uncommitted at this point.
    if (locks && !TableLockManager->AcquireCommitLocks(sessionId)) {
        throw EZEMException(20233, "Cannot commit changes. Locks of modified tables failed");
    }
    try {
        DiskPageManager()->Commit(sessionId, flush);
    } catch (...) {
        if (locks) TableLockManager->ReleaseCommitLocks(sessionId);
        throw;
    }
    if (locks) TableLockManager->ReleaseCommitLocks(sessionId);
}

void TZEMDiskDatabaseData::Rollback(std::int32_t sessionId) {
    TZEMDatabaseLock guard(*this);
    if (MultiUser && TableLockManager) TableLockManager->ReleaseCommitLocks(sessionId);
    TZEMDatabaseData::Rollback(sessionId);
}

void TZEMDiskDatabaseData::SetFlushesCommits(std::int32_t sessionId, bool on) {
    TZEMDatabaseLock guard(*this);
    if (PageManager) DiskPageManager()->SetFlushesCommits(sessionId, on);
}

void TZEMDiskDatabaseData::Flush() {
    TZEMDatabaseLock guard(*this);
    if (PageManager) DiskPageManager()->File().FlushFileBuffers();
}

void TZEMDiskDatabaseData::AddTable(std::int32_t tableId, const std::string& name,
                                    std::int32_t metadataPage, std::int32_t mostUpdatedPage,
                                    std::int32_t locksPage) {
    TZEMDatabaseLock guard(*this);
    TZEMTableListFile& list = Present(TableList, 20212);
    list.AddTable(tableId, name, metadataPage, mostUpdatedPage, locksPage);
    list.Save();
}

void TZEMDiskDatabaseData::GetTableInfo(const std::string& name, std::int32_t& tableId,
                                        std::int32_t& metadataPage, std::int32_t& mostUpdatedPage,
                                        std::int32_t& locksPage) {
    TZEMDatabaseLock guard(*this);
    TZEMTableListFile& list = Present(TableList, 20129);
    // The list is brought up to date before the lookup, because the page numbers answered here are
    // used to open the table's files.
    list.ReloadIfShared();
    const TZEMTableListFile::Entry entry = list.GetTableInfo(name);
    tableId = entry.TableID;
    metadataPage = entry.MetadataPage;
    mostUpdatedPage = entry.MostUpdatedPage;
    locksPage = entry.LocksPage;
}

void TZEMDiskDatabaseData::DeleteTable(const std::string& name) {
    TZEMDatabaseLock guard(*this);
    TZEMTableListFile& list = Present(TableList, 20130);
    list.DeleteTable(name);
    list.Save();
}

void TZEMDiskDatabaseData::RenameTable(const std::string& name, const std::string& newName) {
    TZEMDatabaseLock guard(*this);
    TZEMTableListFile& list = Present(TableList, 20131);
    list.RenameTable(name, newName);
    list.Save();
}

// Does not take the database lock itself. The table code pairs it with UnlockTables through
// TablesLock.
void TZEMDiskDatabaseData::LockTables() {
    TZEMDiskPageManager& pages = OpenPageManager(20210);
    if (!TZEMDiskPageManager::RetryOperation(TZEMDiskPageManager::LockRetryTries,
                                             TZEMDiskPageManager::LockRetryDelayMs,
                                             [&pages] { return pages.TryLockTables(); })) {
        throw EZEMException(20210, "Database tables are locked");
    }
}

void TZEMDiskDatabaseData::UnlockTables() {
    if (!OpenPageManager(20211).UnlockTables()) {
        throw EZEMException(20211, "Cannot unlock database tables");
    }
}

void TZEMDiskDatabaseData::TrimDatabase() {
    OpenPageManager(30399).TrimDatabase();
}

bool TZEMDiskDatabaseData::GetIgnorePageOwner() const {
    return PageManager && DiskPageManager()->FreeSpaceManager() != nullptr &&
           DiskPageManager()->FreeSpaceManager()->IgnorePageOwner;
}

// On a closed database the value is dropped, not remembered for the next open.
void TZEMDiskDatabaseData::SetIgnorePageOwner(bool value) {
    if (PageManager && DiskPageManager()->FreeSpaceManager() != nullptr) {
        DiskPageManager()->FreeSpaceManager()->IgnorePageOwner = value;
    }
}

}  // namespace orlo::engine

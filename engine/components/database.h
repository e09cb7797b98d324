// TZEMDatabase: the component through which a program reaches one database file: file name,
// password and open mode, the engine session while connected, the datasets working through
// it, and the operations on the file as a whole. Rules:
// (1) opening and creating run under SessionsLock, so two threads never build engine
//     sessions for one file at once; the component itself is used from one thread;
// (2) an engine session shared between components of one name (HandleShared) is
//     disconnected by whichever of them closes last;
// (3) a failed open leaves the component disconnected with no engine session;
// (4) the rollback journal beside a file ("<file>-journal") never outlives the file's
//     deletion and is never found beside a file this component creates;
// (5) a rebuild (repair, password change) never changes the file in place: a complete copy
//     "<file>.tmp" replaces it in one rename, or the file stays as it was and the copy goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/framework/component.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {

class TZEMSession;
class TZEMSessionDataSet;

using TNotifyEvent = std::function<void(TComponent* sender)>;
using TZEMProgressEvent =
    std::function<void(TComponent* sender, std::int32_t percentDone, bool& continueWork)>;
using TZEMPasswordEvent = std::function<void(TComponent* sender, bool& continueWork)>;
using TZEMOnNeedRepairEvent = std::function<void(TComponent* sender, bool& doRepair)>;

class TZEMDatabase : public TComponent {
  public:
    // Joins the owner when that is a session, else the default session.
    explicit TZEMDatabase(TComponent* owner = nullptr);
    // Closes and leaves the session.
    ~TZEMDatabase() override;

    // ---- properties ----
    bool GetConnected() const { return handle_ != nullptr; }
    void SetConnected(bool value);
    // "5.18 " whatever the locale; writing has no effect.
    static std::string CurrentVersion();
    const std::string& GetDatabaseFileName() const { return databaseFileName_; }
    void SetDatabaseFileName(const std::string& name);
    const std::string& GetDatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    bool Exclusive = false;
    std::string Password;
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool HandleShared = false;
    bool GetKeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value);
    std::int32_t MaxConnections = 500;
    bool MultiUser = false;
    const std::string& GetSessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    bool SilentMode = false;
    bool DisableTempFiles = false;
    // Every commit of the connection is flushed (durable against power loss when it
    // returns), also that of a statement outside a transaction; off by default.
    bool GetFlushEveryCommit() const { return flushEveryCommit_; }
    void SetFlushEveryCommit(bool value);

    // ---- events ----
    TZEMPasswordEvent OnPassword;
    TNotifyEvent BeforeRepair, AfterRepair, BeforeChangePassword, AfterChangePassword;
    TZEMProgressEvent OnRepairProgress, OnChangePasswordProgress;
    TZEMOnNeedRepairEvent OnNeedRepair;
    TNotifyEvent BeforeCompact, AfterCompact, BeforeChangeDatabaseSettings,
        AfterChangeDatabaseSettings;
    TZEMProgressEvent OnCompactProgress, OnChangeDatabaseSettingsProgress;

    // ---- state ----
    std::int32_t PageSize = 4096;
    std::int32_t PageCountInExtent = 8;
    std::uint8_t EncryptionAlgorithm = 0;
    // Made by the session for a name no component carries (e.g. "MEMORY" and "TEMP").
    bool Temporary = false;
    bool Repairing = false;
    // Opens made through the session (TZEMSession::OpenDatabase / CloseDatabase).
    std::int32_t RefCount = 0;
    TZEMSession* Session() const { return session_; }
    // The engine session while connected.
    TZEMLocalSession* Handle() const { return handle_.get(); }
    bool HandleIsShared() const { return handleShared_; }

    // ---- operations ----
    void Open();
    void Close();
    void CloseDataSets();
    // A new empty file at DatabaseFileName; the component stays disconnected.
    void CreateDatabase();
    // Deletes DatabaseFileName and its journal; a file that stays raises.
    void DeleteDatabase();
    void TrimDatabase();
    // The table names; every error is swallowed (the list then holds what was filled).
    void GetTableNames(std::vector<std::string>& names);
    // The same, raising the error.
    void GetTableNamesChecked(std::vector<std::string>& names);
    bool TableExists(const std::string& name);
    bool Exists() const;
    void StartTransaction();
    void Commit(bool flush);
    void Rollback();
    bool InTransaction() const;

    // ---- rebuilds (database_rebuild.cpp) ----
    // Rebuilds the file with its own settings, logging problems and going on, then replaces
    // it; a rebuild that answered false leaves the file and says why in log.
    void RepairDatabase(std::string& log);
    // Rebuilds the file with a new password and cipher, then replaces it and keeps both;
    // a failure raises or, stopped by a progress handler, answers in errorText, and leaves
    // the file and Password as they were.
    void ChangePassword(const std::string& newPassword, std::uint8_t algorithm,
                        std::string& errorText);
    // Copies every table into a new file targetFileName with the given settings, the
    // events fired as given (each may be empty). True when the copy is complete (in repair
    // mode: when it ran to its end).
    bool CopyDatabaseTo(const std::string& targetFileName, std::string& log, bool isRepair,
                        const std::string& password, std::uint8_t encryptionAlgorithm,
                        std::int32_t pageSize, std::int32_t pagesPerExtent,
                        std::int32_t maxConnections, const TNotifyEvent& beforeEvent,
                        const TZEMProgressEvent& progressEvent, const TNotifyEvent& afterEvent);

    // The datasets working through this component (not owned).
    void AddDataSet(TZEMSessionDataSet* dataSet);
    void RemoveDataSet(TZEMSessionDataSet* dataSet);
    std::int32_t DataSetCount() const { return static_cast<std::int32_t>(dataSets_.size()); }

    void Loaded() override;

  private:
    friend class TZEMSession;

    void CheckDatabaseName() const;
    // Finds the session of SessionName and moves into it; required: it must exist and is
    // made active.
    void AttachToSession(bool required);
    void CheckNameUnique(const std::string& name);
    void CheckConnected() const;
    void CheckDisconnected() const;
    // A new engine session with the component's settings (step 5 of opening).
    std::shared_ptr<TZEMLocalSession> NewHandle() const;
    // Steps 5 and 6 of opening: the connected engine session, asking for passwords.
    std::shared_ptr<TZEMLocalSession> ConnectHandle();
    // Step 7: the repair of a file that needs it, when not silent.
    void RepairIfNeeded(std::shared_ptr<TZEMLocalSession>& handle);
    void OpenUnderLock();
    // Steps 5 to 7 of CopyDatabaseTo, on this component open exclusively: every table into
    // the target file; false when a progress handler stopped it.
    bool CopyTablesTo(const std::string& targetFileName, std::string& log, bool isRepair,
                      const std::string& password, const TZEMProgressEvent& progressEvent);
    // CopyDatabaseTo with the settings kept but password and cipher, the events dispatched
    // to the handlers or the wait window with `waitText`; the target is removed when it
    // raises. `hold` keeps others from opening the file from its exclusive open on, for
    // the replace that follows.
    bool Rebuild(const std::string& targetFileName, std::string& log, bool isRepair,
                 const std::string& password, std::uint8_t encryptionAlgorithm,
                 const std::string& waitText, const TNotifyEvent& before,
                 const TZEMProgressEvent& progress, const TNotifyEvent& after,
                 TZEMReplaceHoldPtr& hold);
    // Puts the complete rebuild targetFileName in place of the file; when that fails the
    // file stays, the target is removed and the failure raised.
    void ReplaceWithRebuild(const std::string& targetFileName);

    std::string databaseFileName_;
    std::string databaseName_;
    std::string sessionName_;
    bool readOnly_ = false;
    bool flushEveryCommit_ = false;
    // During a rebuild that replaces the file: where its exclusive open puts the hold.
    TZEMReplaceHoldPtr* replaceHold_ = nullptr;
    bool keepConnection_ = true;
    bool streamedConnected_ = false;
    bool handleShared_ = false;
    TZEMSession* session_ = nullptr;
    std::shared_ptr<TZEMLocalSession> handle_;
    std::vector<TZEMSessionDataSet*> dataSets_;
    // Set for a component the session created (Temporary) and owns.
    bool sessionCreated_ = false;
};

}  // namespace orlo::engine

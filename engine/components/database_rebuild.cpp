// The rebuilds of a database file: every table copied into "<file>.tmp" with the file's
// settings (repair) or a new password and cipher (password change), then that copy renamed
// over the file. Rules:
// (1) the file is opened exclusively for the copy, which plays back its own journal first,
//     and closed before the replace: no journal of the old file can meet the new one;
// (2) the target is complete, closed and synced before the rename; a failed or stopped
//     rebuild removes the target (and its journal) and leaves the file and Password alone;
// (3) Exclusive and SilentMode are given back and the after event fires on every path;
// (4) from the exclusive open of the file to the end of the replace, a hold keeps every
//     other open waiting: no write can reach the old file that the replace would drop.
#include <fmt/printf.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/components/database.h"
#include "engine/components/framework/database_error.h"
#include "engine/components/operation_wait.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/errors/run_then_finish.h"
#include "engine/foundation/text/guid_name.h"
#include "engine/storage/session/local_session.h"

namespace orlo::engine {

namespace {

constexpr char kTargetSuffix[] = ".tmp";

// A rebuild's target and its journal, gone; a missing one is no failure.
void RemoveRebuildTarget(const std::string& targetFileName) {
    TZEMLocalSession::DeleteDatabaseFiles(targetFileName);
}

}  // namespace

void TZEMDatabase::RepairDatabase(std::string& log) {
    log.clear();
    const std::string target = databaseFileName_ + kTargetSuffix;
    CheckDatabaseName();
    AttachToSession(true);
    CheckDisconnected();
    TZEMReplaceHoldPtr hold;
    if (!Rebuild(target, log, true, Password, EncryptionAlgorithm, "Repairing Database...",
                 BeforeRepair, OnRepairProgress, AfterRepair, hold)) {
        if (log.empty()) log = "Unknown error";
        RemoveRebuildTarget(target);
        return;
    }
    ReplaceWithRebuild(target);
}

void TZEMDatabase::ChangePassword(const std::string& newPassword, std::uint8_t algorithm,
                                  std::string& errorText) {
    errorText.clear();
    const std::string target = databaseFileName_ + kTargetSuffix;
    TZEMReplaceHoldPtr hold;
    if (!Rebuild(target, errorText, false, newPassword, algorithm, "Changing Database Password...",
                 BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword, hold)) {
        RemoveRebuildTarget(target);
        return;
    }
    ReplaceWithRebuild(target);
    Password = newPassword;
    EncryptionAlgorithm = algorithm;
}

bool TZEMDatabase::Rebuild(const std::string& targetFileName, std::string& log, bool isRepair,
                           const std::string& password, std::uint8_t encryptionAlgorithm,
                           const std::string& waitText, const TNotifyEvent& before,
                           const TZEMProgressEvent& progress, const TNotifyEvent& after,
                           TZEMReplaceHoldPtr& hold) {
    TZEMOperationWait wait(!SilentMode, waitText);
    const TNotifyEvent beforeEvent = [&](TComponent* sender) {
        if (before) {
            before(sender);
        } else {
            wait.Show();
        }
    };
    const TNotifyEvent afterEvent = [&](TComponent* sender) {
        if (after) {
            after(sender);
        } else {
            wait.Close();
        }
    };
    replaceHold_ = &hold;
    try {
        const bool complete = CopyDatabaseTo(
            targetFileName, log, isRepair, password, encryptionAlgorithm, PageSize,
            PageCountInExtent, MaxConnections, beforeEvent, wait.Progress(progress), afterEvent);
        replaceHold_ = nullptr;
        return complete;
    } catch (...) {
        replaceHold_ = nullptr;
        RemoveRebuildTarget(targetFileName);
        throw;
    }
}

void TZEMDatabase::ReplaceWithRebuild(const std::string& targetFileName) {
    if (TZEMLocalSession::ReplaceDatabaseFile(targetFileName, databaseFileName_)) return;
    const int error = errno;
    RemoveRebuildTarget(targetFileName);
    DatabaseError(fmt::sprintf("Cannot replace database file '%s': %s", databaseFileName_,
                               std::strerror(error)),
                  this);
}

bool TZEMDatabase::CopyDatabaseTo(const std::string& targetFileName, std::string& log,
                                  bool isRepair, const std::string& password,
                                  std::uint8_t encryptionAlgorithm, std::int32_t pageSize,
                                  std::int32_t pagesPerExtent, std::int32_t maxConnections,
                                  const TNotifyEvent& beforeEvent,
                                  const TZEMProgressEvent& progressEvent,
                                  const TNotifyEvent& afterEvent) {
    CheckDatabaseName();
    AttachToSession(true);
    CheckDisconnected();
    if (beforeEvent) beforeEvent(this);
    log.clear();
    const bool exclusive = Exclusive;
    const bool silent = SilentMode;
    std::unique_ptr<TZEMDatabase> target;
    auto finish = [&](bool) {
        target.reset();
        Exclusive = exclusive;
        SilentMode = silent;
        if (afterEvent) afterEvent(this);
    };

    return RunThenFinish(
        [&] {
            target = std::make_unique<TZEMDatabase>();
            target->SetSessionName(sessionName_);
            target->SetDatabaseName(GenerateGuidName("TempDatabase"));
            target->SetDatabaseFileName(targetFileName);
            target->Password = password;
            target->EncryptionAlgorithm = encryptionAlgorithm;
            target->PageSize = pageSize;
            target->PageCountInExtent = pagesPerExtent;
            target->MaxConnections = maxConnections;
            try {
                target->CreateDatabase();
                target->Open();
            } catch (const std::exception& e) {
                const std::string message = fmt::sprintf("Create database error: '%s'", e.what());
                log += message;
                if (!isRepair) throw EZEMException(30449, message);
                return false;
            }

            Exclusive = true;
            SilentMode = true;
            Open();
            SilentMode = silent;
            if (GetReadOnly()) {
                // Its journal, if any, could not be played back into it.
                Close();
                DatabaseError("Cannot rebuild a database opened read-only", this);
            }
            if (replaceHold_ != nullptr) {
                *replaceHold_ = TZEMLocalSession::HoldForReplace(databaseFileName_);
            }
            if (!CopyTablesTo(targetFileName, log, isRepair, password, progressEvent)) {
                return false;
            }
            bool continueWork = true;
            if (progressEvent) progressEvent(this, 100, continueWork);
            target->Close();
            target->TrimDatabase();
            return isRepair || log.empty();
        },
        finish);
}

bool TZEMDatabase::CopyTablesTo(const std::string& targetFileName, std::string& log, bool isRepair,
                                const std::string& password,
                                const TZEMProgressEvent& progressEvent) {
    handle_->SetIgnorePageOwner(true);
    auto restore = [&](bool) {
        if (handle_ != nullptr) handle_->SetIgnorePageOwner(false);
        Close();
    };
    bool continueWork = true;
    RunThenFinish(
        [&] {
            std::vector<std::string> names;
            // A list that cannot be read raises: an empty copy must never replace the file.
            GetTableNamesChecked(names);
            const auto count = static_cast<std::int32_t>(names.size());
            for (std::int32_t i = 0; i < count && continueWork; ++i) {
                const std::string& name = names[static_cast<std::size_t>(i)];
                TZEMTable table;
                table.SetSessionName(sessionName_);
                table.SetDatabaseName(databaseName_);
                table.SetTableName(name);
                try {
                    if (isRepair) table.RepairTable();
                    table.Open();
                    table.Close();
                    table.OnCopyProgress = progressEvent;
                    table.BeforeCopy = [](TDataSet&) {};
                    table.AfterCopy = [](TDataSet&) {};
                    table.CopyTable(name, log, continueWork, targetFileName, password, isRepair,
                                    false, true, i * 100 / count, (i + 1) * 100 / count);
                } catch (const std::exception& e) {
                    const std::string message = fmt::sprintf(
                        "Problem occured while copying table '%s': '%s'", name, e.what());
                    log += message;
                    if (!isRepair) throw EZEMException(20199, message);
                }
            }
        },
        restore);
    return continueWork;
}

}  // namespace orlo::engine

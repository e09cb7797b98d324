// The write lock, table-data lock and implicit change guards of the data-changing
// statements.
#include "engine/sql/statements/sql_write_lock.h"

#include <chrono>
#include <thread>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

constexpr std::uint8_t kWriteLock = 4;
constexpr std::uint8_t kWriteIntentLock = 3;

}  // namespace

void SleepMilliseconds(std::int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TZEMTableDataLock::TZEMTableDataLock(TZEMLocalCursor& cursor) : cursor_(cursor) {
    cursor_.LockTableData();
}

TZEMTableDataLock::~TZEMTableDataLock() {
    try {
        cursor_.UnlockTableData();
    } catch (...) {
        // The statement's own error, if any, is the one to report.
    }
}

TZEMSQLWriteLock::TZEMSQLWriteLock(TZEMLocalCursor& cursor, std::int32_t failCode,
                                   bool dataLockHeld)
    : cursor_(cursor) {
    for (std::int32_t attempt = 1;; ++attempt) {
        if (cursor_.LockTable(kWriteLock, 1, 0)) break;
        if (attempt >= TZEMSQLWriteWaits::LockTries) {
            throw EZEMException(failCode, "Table is locked");
        }
        if (dataLockHeld) cursor_.UnlockTableData();
        SleepMilliseconds(TZEMSQLWriteWaits::LockDelayMs);
        if (dataLockHeld) cursor_.LockTableData();
    }
    shared_ = cursor_.LockTable(kWriteIntentLock, 1, 0);
}

TZEMSQLWriteLock::~TZEMSQLWriteLock() {
    try {
        if (shared_) cursor_.UnlockTable(kWriteIntentLock, true);
        cursor_.UnlockTable(kWriteLock, true);
    } catch (...) {
        // Released with the session at the latest; the statement's result stands.
    }
}

TZEMImplicitChange::TZEMImplicitChange(TZEMLocalCursor& cursor) : cursor_(cursor) {
    cursor_.BeginImplicitChange();
    if (HeaderRunAllowed) {
        cursor_.BeginHeaderRun();
        headerRun_ = true;
    }
}

TZEMImplicitChange::~TZEMImplicitChange() {
    if (!open_) return;
    try {
        // The counters the posts so far left, written as their last post would have.
        if (headerRun_) cursor_.EndHeaderRun();
    } catch (...) {
    }
    try {
        cursor_.RollbackImplicitChange();
    } catch (...) {
        // The error that ended the change is the one the caller sees.
    }
}

void TZEMImplicitChange::Commit() {
    // A failed write of the counters leaves the change open: it is rolled back.
    if (headerRun_) cursor_.EndHeaderRun();
    open_ = false;
    cursor_.CommitImplicitChange();
}

}  // namespace orlo::engine

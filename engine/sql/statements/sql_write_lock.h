// The locks and the implicit change a data-changing statement holds outside a transaction:
// the table's write lock (type 4, and type 3 when it can be had), taken with bounded waits
// that tests shorten, and one implicit change that is rolled back unless committed.
// Invariants: each guard gives back exactly what it took, on every path, and never throws
// from its destructor.
#pragma once

#include <cstdint>

namespace orlo::engine {

class TZEMLocalCursor;

// The statements' waits: the write lock's attempts, and UPDATE's attempts of a whole walk.
struct TZEMSQLWriteWaits {
    static inline std::int32_t LockTries = 1125;
    static inline std::int32_t LockDelayMs = 80;
    static inline std::int32_t UpdateAttempts = 15;
    static inline std::int32_t UpdateDelayMs = 100;
};

// Sleeps for the given milliseconds (0: returns at once).
void SleepMilliseconds(std::int32_t ms);

// Holds the cursor's table-data lock.
class TZEMTableDataLock {
  public:
    explicit TZEMTableDataLock(TZEMLocalCursor& cursor);
    ~TZEMTableDataLock();
    TZEMTableDataLock(const TZEMTableDataLock&) = delete;
    TZEMTableDataLock& operator=(const TZEMTableDataLock&) = delete;

  private:
    TZEMLocalCursor& cursor_;
};

// Holds the table's write lock. Every attempt is one try; between attempts the table-data
// lock is given up for the wait when dataLockHeld says the cursor holds it. All attempts
// failing raises failCode "Table is locked".
class TZEMSQLWriteLock {
  public:
    TZEMSQLWriteLock(TZEMLocalCursor& cursor, std::int32_t failCode, bool dataLockHeld);
    ~TZEMSQLWriteLock();
    TZEMSQLWriteLock(const TZEMSQLWriteLock&) = delete;
    TZEMSQLWriteLock& operator=(const TZEMSQLWriteLock&) = delete;

  private:
    TZEMLocalCursor& cursor_;
    bool shared_ = false;  // lock type 3 was had
};

// One implicit change on the cursor: rolled back at destruction unless Commit ran. The
// cursor's disk table keeps the counters it saves after each post in memory until the
// change ends (a header run, local_cursor.h): each post wrote them to the table's file,
// about a twentieth of a statement over many rows, and only the last write stays.
class TZEMImplicitChange {
  public:
    explicit TZEMImplicitChange(TZEMLocalCursor& cursor);
    ~TZEMImplicitChange();
    TZEMImplicitChange(const TZEMImplicitChange&) = delete;
    TZEMImplicitChange& operator=(const TZEMImplicitChange&) = delete;
    void Commit();

    // Whether the change is a header run; tests turn it off to compare with a write of the
    // counters after every post.
    static inline bool HeaderRunAllowed = true;

  private:
    TZEMLocalCursor& cursor_;
    bool open_ = true;
    bool headerRun_ = false;
};

}  // namespace orlo::engine

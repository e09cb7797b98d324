// Table and record locks between two processes sharing one database file: the parent holds
// locks through its manager, a forked child asks for others through its own, and the answers
// must follow the compatibility of the lock types written out in kMatrix.
#include "engine/storage/tables/database_table_lock_manager.h"

#include "engine/storage/metadata/table_locks_file.h"
#include "tests/engine/storage/storage_test_util.h"
#include "tests/engine/storage/test_database.h"
#include "tests/support/forked_child.h"

namespace orlo::engine {
namespace {

using testing::TestDatabase;

constexpr std::int32_t kSlots = 4;
constexpr std::int32_t kTries = 2;
constexpr std::int32_t kDelay = 2;

// Whether a lock asked for by one session (column) can be had while another session holds
// a lock (row): the expected answers, written out apart from the lock manager's own rules.
constexpr bool kMatrix[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

std::int32_t CreateLocks(const TestDatabase& db) {
    return testing::CreateCommittedFile<TZEMTableLocksFile>(db, kSlots);
}

TZEMRecordID Rid(std::uint8_t n) {
    return TZEMRecordID{n, 0, 0, 0, 1, 0};
}

// One process's view: a multi-user page manager, the locks files of the tables, a manager.
struct Process {
    std::unique_ptr<TZEMDiskPageManager> pm;
    std::vector<std::unique_ptr<TZEMTableLocksFile>> tables;
    TZEMDatabaseTableLockManager manager;

    Process(const TestDatabase& db, std::vector<std::int32_t> firstPages)
        : pm(db.Open(true)), manager(kSlots, pm.get()) {
        for (std::int32_t first : firstPages) {
            tables.push_back(std::make_unique<TZEMTableLocksFile>(pm.get()));
            tables.back()->OpenFile(first);
        }
    }
    TZEMTableLocksFile& T(std::size_t i = 0) { return *tables[i]; }
    bool Lock(std::int32_t slot, std::uint8_t type, std::size_t table = 0, bool relaxed = false) {
        return manager.LockTable(slot, type, T(table), kTries, kDelay, false, relaxed);
    }
    bool Unlock(std::int32_t slot, std::uint8_t type, std::size_t table = 0) {
        return manager.UnlockTable(slot, type, T(table), false, false);
    }
};

// A child on slot 1 that serves requests: 'T' type table relaxed -> lock and answer y/n,
// 'U' type table -> unlock, 'R' n table -> lock record n, 'V' n table -> unlock record n.
class Peer {
  public:
    Peer(const TestDatabase& db, std::vector<std::int32_t> tables)
        : child_([&db, tables](const test::ChildChannel& channel) {
              Process p(db, tables);
              for (;;) {
                  const char op = channel.Receive();
                  if (op == 0 || op == 'Q') return 0;
                  const auto arg = static_cast<std::uint8_t>(channel.Receive());
                  const auto table = static_cast<std::size_t>(channel.Receive());
                  bool ok = false;
                  switch (op) {
                      case 'T':
                      case 'X':
                          ok = p.Lock(1, arg, table, op == 'X');
                          break;
                      case 'U':
                          ok = p.Unlock(1, arg, table);
                          break;
                      case 'R':
                          ok = p.manager.LockRecord(1, p.T(table), Rid(arg), kTries, kDelay);
                          break;
                      case 'V':
                          ok = p.manager.UnlockRecord(1, p.T(table), Rid(arg));
                          break;
                  }
                  channel.Send(ok ? 'y' : 'n');
              }
          }) {}
    ~Peer() {
        child_.Send('Q');
        EXPECT_EQ(child_.Wait(), 0);
    }
    bool Ask(char op, std::uint8_t arg, std::uint8_t table = 0) {
        child_.Send(op);
        child_.Send(static_cast<char>(arg));
        child_.Send(static_cast<char>(table));
        return child_.Receive() == 'y';
    }

  private:
    test::ForkedChild child_;
};

TEST(DatabaseTableLockManager, EveryPairOfLockTypesAcrossProcessesFollowsTheMatrix) {
    TestDatabase db;
    const std::int32_t first = CreateLocks(db);
    Process p(db, {first});
    Peer peer(db, {first});
    for (std::uint8_t held = 0; held < 7; ++held) {
        ASSERT_TRUE(p.Lock(0, held)) << int(held);
        for (std::uint8_t asked = 0; asked < 7; ++asked) {
            const bool granted = peer.Ask('T', asked);
            EXPECT_EQ(granted, kMatrix[held][asked])
                << "held " << int(held) << " by one process, asked " << int(asked) << " by another";
            if (granted) {
                ASSERT_TRUE(peer.Ask('U', asked));
            }
        }
        ASSERT_TRUE(p.Unlock(0, held));
    }
    // Relaxed, a type-3 request passes another session's type-2 lock.
    ASSERT_TRUE(p.Lock(0, 2));
    EXPECT_FALSE(peer.Ask('T', 3));
    EXPECT_TRUE(peer.Ask('X', 3));
    EXPECT_TRUE(peer.Ask('U', 3));
    ASSERT_TRUE(p.Unlock(0, 2));
    p.manager.CheckNoLocks();
}

TEST(DatabaseTableLockManager, CoveredLocksTakeTheirOwnBytesWhenTheCoverGoes) {
    TestDatabase db;
    const std::int32_t a = CreateLocks(db), b = CreateLocks(db);
    Process p(db, {a, b});
    Peer peer(db, {a, b});

    EXPECT_TRUE(p.Lock(0, 0));
    EXPECT_TRUE(p.Lock(0, 0)) << "a second open lock is counted";
    EXPECT_EQ(p.manager.List(0).Entries().front().Count, 2);
    EXPECT_TRUE(p.Lock(0, 2));
    EXPECT_FALSE(p.Lock(0, 2)) << "one edit at a time";

    // Type 6 on table A makes every other type free of bytes; when it goes, the locks
    // that relied on it must hold bytes of their own (type 3 keeps the peer's edit out).
    ASSERT_TRUE(p.Unlock(0, 2));
    ASSERT_TRUE(p.Unlock(0, 0));
    ASSERT_TRUE(p.Unlock(0, 0));
    ASSERT_TRUE(p.Lock(0, 6));
    ASSERT_TRUE(p.Lock(0, 3));
    ASSERT_TRUE(p.Lock(0, 1));
    for (const auto& entry : p.manager.List(0).Entries()) {
        if (entry.LockType != 6) {
            EXPECT_FALSE(entry.ByteLocked) << int(entry.LockType);
        }
    }
    EXPECT_FALSE(peer.Ask('T', 0)) << "the exclusive lock keeps even an open out";
    EXPECT_TRUE(peer.Ask('T', 0, 1)) << "a lock on A does not reach table B";
    EXPECT_TRUE(peer.Ask('U', 0, 1));
    ASSERT_TRUE(p.Unlock(0, 6));
    EXPECT_TRUE(peer.Ask('T', 0)) << "the exclusive lock is gone";
    EXPECT_FALSE(peer.Ask('T', 2)) << "but the type-3 lock took its byte";
    EXPECT_FALSE(peer.Ask('T', 4)) << "and so did the type-1 lock";
    EXPECT_TRUE(peer.Ask('U', 0));

    // Type 3 covers a type-1 lock taken after it; giving 3 back hands 1 a byte.
    ASSERT_TRUE(p.Unlock(0, 1));
    ASSERT_TRUE(p.Lock(0, 1));
    EXPECT_FALSE(p.manager.List(0).Entries().back().ByteLocked);
    ASSERT_TRUE(p.Unlock(0, 3));
    EXPECT_TRUE(peer.Ask('T', 3)) << "3 went";
    EXPECT_TRUE(peer.Ask('U', 3));
    EXPECT_FALSE(peer.Ask('T', 4)) << "1 stays, with its own byte";
    ASSERT_TRUE(p.Unlock(0, 1));
    EXPECT_TRUE(peer.Ask('T', 4));
    EXPECT_TRUE(peer.Ask('U', 4));
    p.manager.CheckNoLocks();
    EXPECT_ENGINE_ERROR(20202, p.Unlock(0, 1));
    EXPECT_TRUE(p.manager.UnlockTable(0, 1, p.T(), true, false)) << "if held: nothing to do";
    EXPECT_ENGINE_ERROR(20200, p.Lock(kSlots, 0));
}

TEST(DatabaseTableLockManager, RecordLocksExcludeTheSameRecordOnly) {
    TestDatabase db;
    const std::int32_t a = CreateLocks(db);
    Process p(db, {a});
    Peer peer(db, {a});
    ASSERT_TRUE(p.manager.LockRecord(0, p.T(), Rid(1), kTries, kDelay));
    EXPECT_FALSE(p.manager.LockRecord(0, p.T(), Rid(2), kTries, kDelay))
        << "one record lock per table and session";
    EXPECT_FALSE(peer.Ask('R', 1));
    EXPECT_TRUE(peer.Ask('R', 2));
    EXPECT_TRUE(peer.Ask('V', 2));
    EXPECT_TRUE(p.manager.UnlockRecord(0, p.T(), Rid(1)));
    EXPECT_FALSE(p.manager.UnlockRecord(0, p.T(), Rid(1))) << "none held";
    EXPECT_TRUE(peer.Ask('R', 1));
    EXPECT_TRUE(peer.Ask('V', 1));
    p.manager.CheckNoLocks();
}

TEST(DatabaseTableLockManager, RecordLocksOutliveTheCommitWithAnEditLock) {
    TestDatabase db;
    const std::int32_t a = CreateLocks(db);
    Process p(db, {a});
    Peer peer(db, {a});
    // Inside a transaction: type 3 (not relaxed) covers the record lock, no record byte yet.
    ASSERT_TRUE(p.Lock(0, 3));
    ASSERT_TRUE(p.manager.LockRecord(0, p.T(), Rid(5), kTries, kDelay));
    ASSERT_TRUE(p.manager.AcquireCommitLocks(0));
    EXPECT_TRUE(p.manager.HoldsCommitLocks(0));
    ASSERT_TRUE(p.manager.ReleaseCommitLocks(0));
    EXPECT_FALSE(p.manager.HoldsCommitLocks(0));
    // Left: type 2 and the record lock, each with its byte and the record id stored.
    const auto& entries = p.manager.List(0).Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.ByteLocked) << int(entry.LockType);
    }
    EXPECT_FALSE(peer.Ask('R', 5)) << "the record stays locked for other processes";
    EXPECT_TRUE(peer.Ask('R', 6));
    EXPECT_TRUE(peer.Ask('V', 6));
    EXPECT_FALSE(peer.Ask('T', 3)) << "the edit lock keeps transactions out";
    EXPECT_TRUE(peer.Ask('T', 4));
    EXPECT_TRUE(peer.Ask('U', 4));
    ASSERT_TRUE(p.manager.UnlockRecord(0, p.T(), Rid(5)));
    ASSERT_TRUE(p.Unlock(0, 2));
    p.manager.CheckNoLocks();
}

TEST(DatabaseTableLockManager, FailedCommitLocksGiveBackWhatTheyTook) {
    TZEMDatabaseTableLockManager::CommitLockTries = 2;
    TZEMDatabaseTableLockManager::CommitLockDelayMs = 2;
    TestDatabase db;
    const std::int32_t a = CreateLocks(db), b = CreateLocks(db);
    Process p(db, {a, b});
    Peer peer(db, {a, b});
    ASSERT_TRUE(p.Lock(0, 3, 0));
    ASSERT_TRUE(p.Lock(0, 3, 1));
    ASSERT_TRUE(peer.Ask('T', 1, 1)) << "a reader on B keeps the commit lock of B out";
    EXPECT_FALSE(p.manager.AcquireCommitLocks(0));
    EXPECT_FALSE(p.manager.HoldsCommitLocks(0));
    EXPECT_TRUE(peer.Ask('T', 1, 0)) << "A's commit lock was given back";
    EXPECT_TRUE(peer.Ask('U', 1, 0));
    EXPECT_TRUE(peer.Ask('U', 1, 1));
    ASSERT_TRUE(p.manager.AcquireCommitLocks(0));
    EXPECT_FALSE(peer.Ask('T', 1, 1));
    ASSERT_TRUE(p.manager.ReleaseCommitLocks(0));
    p.manager.CheckNoLocks();
    EXPECT_TRUE(p.manager.AcquireCommitLocks(-2)) << "the internal session holds none";
    TZEMDatabaseTableLockManager::CommitLockTries = 900;
    TZEMDatabaseTableLockManager::CommitLockDelayMs = 100;
}

TEST(DatabaseTableLockManager, AnExclusiveFileGrantsEveryLockWithoutBytes) {
    TestDatabase db;
    const std::int32_t a = CreateLocks(db);
    auto pm = db.Open(true, true);
    TZEMTableLocksFile locks(pm.get());
    locks.OpenFile(a);
    TZEMDatabaseTableLockManager manager(kSlots, pm.get());
    EXPECT_TRUE(manager.LockTable(0, 2, locks, 1, 1, false, false));
    EXPECT_TRUE(manager.LockTable(0, 2, locks, 1, 1, false, false));
    EXPECT_TRUE(manager.UnlockTable(0, 2, locks, false, false));
    manager.CheckNoLocks();
}

}  // namespace
}  // namespace orlo::engine

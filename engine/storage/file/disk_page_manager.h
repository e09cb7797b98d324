// TZEMDiskPageManager: the page store of a database file. It owns the OS file, the
// copies of the main and crypto headers, the free-space maps, the lock bytes and the
// commit. Rules:
// (1) every change of the main header or the maps, and every commit, runs under the
//     header lock (one byte of the lock area, nested within this process);
// (2) a commit overwrites no byte of the file before the rollback journal holds the old
//     state; FileState reads 1 while pages are written (from a spill's first page on)
//     and 2 once the commit is whole, unless the file was marked for repair: that mark
//     stays until a repair replaces the file;
// (3) on an encrypted file every page body but the map pages is enciphered and carries
//     the CRC-32 of its plain body; a body is never written half enciphered;
// (4) the header is written before the file is cut, and a growth is synced before a
//     header that counts it is written, so the file is never shorter than its header
//     claims, not even after a power cut;
// (5) on a file no other handle has open, one session at a time may spill (the file is
//     held in sole use from its first spilled page to its end, so others wait to open): once its
//     modified pages reach 5/8 of the cache size, the least recently used (down to
//     half of it) are written to the file early, after the journal of its coming commit holds their
//     old images and is synced (unless the file's last commit was not flushed: such commits promise
//     no durability either, and a flushed commit syncs the journal first); that journal stays until
//     the session commits (which goes on with it) or rolls back (which restores from it), and a
//     crash rolls back from it. Other sessions read a spilled page's old image from the journal; a
//     commit of another session first reads the spilled pages back and restores the file.
// Callers hold the database object's lock; the manager takes none of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/ciphers/password.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/database_headers.h"
#include "engine/storage/file/page_manager.h"

namespace orlo::engine {

class TZEMDatabaseFreeSpaceManager;
class TZEMDiskTablePagesCacheManager;
class RollbackJournal;

class TZEMDiskPageManager : public TZEMPageManager {
  public:
    // Bounds of every wait for a lock byte (about 90 seconds); tests may lower them.
    static inline std::int32_t LockRetryTries = 4500;
    static inline std::int32_t LockRetryDelayMs = 20;
    // Test-only: false enciphers spilled pages one by one instead of several chains at once.
    static inline bool GroupedEncipherAllowed = true;
    // Test-only: false makes a commit sort a copy of the session's new page numbers to tell
    // fresh pages and list the spilled page numbers before it walks them, as before one
    // bit a page answered both in place (a transaction of 10^6 records allocates about
    // 400,000 pages: the copy and the list took 5 MB at the commit).
    static inline bool CommitBitmapsAllowed = true;

    TZEMDiskPageManager();
    ~TZEMDiskPageManager() override;

    void CreateDatabaseFile(const std::string& fileName, const TZEMPassword& password,
                            std::uint16_t pageSize, std::uint16_t pagesPerExtent);
    // The algorithm stored in an encrypted file replaces the one given.
    void OpenDatabaseFile(const std::string& fileName, const TZEMPassword& password,
                          bool& multiUser, bool exclusive, bool& repairNeeded, bool& readOnly);
    void CloseDatabaseFile();
    bool IsOpen() const { return file_.IsOpen(); }

    void ReadMainHeader();
    void WriteMainHeader(bool checkExternalChange);
    void ReadCryptoHeader();
    void WriteCryptoHeader();
    void ReadLockArea();
    void WriteLockArea();

    TZEMMainHeader& GetMainHeader() { return mainHeader_; }
    const TZEMPassword& GetPassword() const { return password_; }
    bool IsEncrypted() const { return encrypted_.load(std::memory_order_relaxed); }
    bool Exclusive() const { return exclusive_; }
    TZEMDatabaseFile& File() { return file_; }
    TZEMDatabaseFreeSpaceManager* FreeSpaceManager() { return freeSpace_.get(); }
    // Which cached pages a session may use unchecked on a shared file.
    TZEMDiskTablePagesCacheManager& PagesCache() { return *pagesCache_; }

    std::int64_t GetPageOffset(std::int32_t pageNo) const;
    std::int64_t DatabaseStart() const { return mainHeaderOffset_; }
    std::int32_t GetNextObjectID();
    void TrimDatabase();
    void ExtendFile(std::int32_t count);
    void ShrinkFile(std::int32_t count);

    bool LockHeader();
    bool UnlockHeader();
    bool TryLockTables();
    bool UnlockTables();
    bool LockNextObjectID();
    bool UnlockNextObjectID();
    bool LockPageByte(std::int32_t pageNo, std::int32_t offset);
    bool UnlockPageByte(std::int32_t pageNo, std::int32_t offset);
    bool IsPageByteLocked(std::int32_t pageNo, std::int32_t offset);
    bool IsPageRegionLocked(std::int32_t pageNo, std::int32_t offset, std::int32_t count);

    // Calls `operation` up to `tries` times, sleeping `delayMs` after each failure.
    static bool RetryOperation(std::int32_t tries, std::int32_t delayMs,
                               const std::function<bool()>& operation);

    // Page store.
    std::int32_t GetPageCount() override;
    bool IsPageValidForSession(std::int32_t sessionId, TZEMPage* page) override;
    void RememberPageForSession(std::int32_t sessionId, TZEMPage* page) override;
    void AllocatePage(TZEMPage* page) override;
    void FreePageNo(std::int32_t pageNo) override;
    bool ReadPage(TZEMPage* page) override;
    void WritePage(TZEMPage* page) override;
    void RemovePage(std::int32_t sessionId, std::int32_t pageNo) override;
    void Commit(std::int32_t sessionId) override { Commit(sessionId, false); }
    // A commit; with `flush` it is also durable against power loss when it returns. Map
    // changes held since the last commit go with it, also with no page of the session.
    void Commit(std::int32_t sessionId, bool flush);
    bool InCommit() const { return journal_ != nullptr; }
    // While any session asks for it, every commit to the file is flushed: the session's
    // own, those of statements outside a transaction and the internal ones alike.
    void SetFlushesCommits(std::int32_t sessionId, bool on);
    void Rollback(std::int32_t sessionId) override;
    void RefreshIfChanged(TZEMPage* page) override;

    void ReadPageBytes(void* buffer, std::int32_t pageNo, std::uint16_t count,
                       std::uint16_t offset);
    void WritePageBytes(const void* buffer, std::int32_t pageNo, std::uint16_t count,
                        std::uint16_t offset);
    std::int32_t ReadPageVersion(std::int32_t pageNo);
    void WritePageVersion(std::int32_t pageNo, std::int32_t version);

    // Whether no other handle can change the file: opened exclusively for writing, held
    // open (not in design-time mode).
    bool InSoleUse() const;
    // What is read from internal files is kept by their first page while the file is in
    // sole use: the loaded chain of a direct file (its pages in order and its sizes) and the
    // committed content of a transacted one. This process changes a file's pages only by
    // writing or freeing them, and either drops everything kept that lies on the page, as
    // do a rollback, a journal recovery and the close.
    struct DirectChain {
        std::vector<std::int32_t> pages;
        std::int32_t size = 0;
        std::int32_t storedSize = 0;
    };
    // Tests turn the keeping off to compare with a run that reads every file again.
    static inline bool KeepsInternalFiles = true;
    // Nothing unless the file is in sole use and the chain is kept.
    const DirectChain* KeptDirectChain(std::int32_t firstPage) const;
    // Kept only while the file is in sole use.
    void KeepDirectChain(std::int32_t firstPage, DirectChain chain);
    // The content of the transacted file whose chain starts at firstPage as the session
    // reads it: nothing unless it is kept and the session has changed none of its pages.
    const std::vector<std::uint8_t>* KeptContent(std::int32_t sessionId,
                                                 std::int32_t firstPage) const;
    // Kept only while the file is in sole use and the session, which has just read the
    // content, has changed none of the chain's pages (it read the committed content).
    void KeepContent(std::int32_t sessionId, std::int32_t firstPage,
                     const std::vector<std::int32_t>& chain, std::vector<std::uint8_t> content);
    // Counts the drops of everything kept: what was built from kept content is still
    // what the file holds while the count stands.
    std::uint64_t KeptGeneration() const { return keptGeneration_; }

  protected:
    std::int32_t CleanPageBudget() const override;
    void BeforeSessionGrows(std::int32_t sessionId) override;
    bool IsSpilled(std::int32_t sessionId, std::int32_t pageNo) const override;
    // Map pages are not handed out: 30434.
    void CheckPageNumber(std::int32_t pageNo) const override;

  private:
    class FileAccess;
    // The pages of one session written before its commit, under the journal of it.
    struct Spill {
        std::int32_t sessionId = kNoSession;
        std::unique_ptr<RollbackJournal> journal;  // none once lost: the session must roll back
        std::vector<bool> pages;                   // by page number: one bit a page

        bool Holds(std::int32_t pageNo) const {
            return static_cast<std::size_t>(pageNo) < pages.size() && pages[pageNo];
        }
        void Add(std::int32_t pageNo);
        std::vector<std::int32_t> List() const;  // ascending
        // Calls visit(pageNo) for each spilled page, ascending; visit must not add any.
        template <typename Visit>
        void ForEach(Visit visit) const {
            for (std::size_t pageNo = 0; pageNo < pages.size(); ++pageNo) {
                if (pages[pageNo]) visit(static_cast<std::int32_t>(pageNo));
            }
        }
    };
    bool MaySpill() const;
    // The spill is over (committed, rolled back or lost): other handles may open the file.
    void EndSpill();
    bool HasSpilled(std::int32_t sessionId) const {
        return sessionId != kNoSession && spill_.sessionId == sessionId;
    }
    // Writes the least recently used unused modified pages of the session to the file.
    void SpillPages(SessionRecord& session);
    // Marks each page spilled and writes it, in order; the bodies of encrypted ones are
    // enciphered several at a time first, as the cipher runs independent chains together.
    void WriteSpilledPages(const std::vector<TZEMPage*>& pages);
    // WritePage with the page's body already enciphered in `image` (a page-size copy, or
    // null to encipher it here); its header is copied in after the page's is set.
    void WritePageImage(TZEMPage* page, std::uint8_t* image);
    bool EnciphersOnWrite(const TZEMPage& page) const;
    // Puts every spilled page not held in memory back on its session's list, as read from
    // the file; false when one could not be read.
    bool ReadBackSpilledPages() noexcept;
    // Gives the file back its state from the spill's journal, which ends; under the
    // header lock.
    void RestoreSpilledPages();
    // The file at least as long as the held header counts, after a journal cut it back.
    void RestoreGrownSize();
    // The stored main header reads FileState 1 before a spill's first page is written, so
    // that a damaged journal of the spill is never taken for an untouched file.
    void MarkStoredHeaderWriting();
    void SetGeometry(std::uint16_t pageSize);
    void CheckHeaderValues(std::int64_t fileSize) const;
    void InitNextObjectID();
    // The maps of the file just opened or created. A number the handles hold passed the
    // check of the maps then in force (CheckPageNumber), which these need not share: the
    // handles are forgotten.
    void StartFreeSpace();
    bool RecoverFromJournal();  // true when a damaged journal left the file needing repair
    bool IsMapPage(std::int32_t pageNo) const;
    void ProtectBeforeWrite(std::int32_t pageNo);
    std::vector<std::int32_t> PagesACommitWrites(std::int32_t sessionId) const;
    // Pages the session allocated since its last commit: they need no old image.
    std::vector<std::int32_t> FreshPagesOf(std::int32_t sessionId) const;
    void DropKept() noexcept;
    // A write or a free of the page drops everything kept when the page is one of its.
    void DropKeptOf(std::int32_t pageNo) noexcept;
    // Whether the session holds a changed copy of one of the pages, in memory or spilled.
    bool SessionChangedAny(std::int32_t sessionId, const std::vector<std::int32_t>& pages) const;
    struct KeptContentEntry {
        std::vector<std::int32_t> chain;
        std::vector<std::uint8_t> content;
    };

    TZEMDatabaseFile file_;
    std::unique_ptr<TZEMDatabaseFreeSpaceManager> freeSpace_;
    std::unique_ptr<TZEMDiskTablePagesCacheManager> pagesCache_;
    TZEMMainHeader mainHeader_;
    // mainHeader_.Encrypted, fixed while the file is open, for sessions that ask on
    // other threads while a commit rereads the header.
    std::atomic<bool> encrypted_{false};
    TZEMCryptoHeader cryptoHeader_;
    TZEMPassword password_;
    std::int32_t headerLockDepth_ = 0;
    bool growthUnsynced_ = false;  // the file grew since its last sync (rule 4)
    bool exclusive_ = false;
    bool soleUse_ = false;  // opened exclusively for writing
    std::unordered_map<std::int32_t, DirectChain> directChains_;
    std::unordered_map<std::int32_t, KeptContentEntry> keptContents_;
    std::unordered_set<std::int32_t> keptPages_;
    std::uint64_t keptGeneration_ = 0;
    std::int64_t mainHeaderOffset_ = 0;
    std::int64_t cryptoHeaderOffset_ = kMainHeaderSize;
    std::int64_t lockAreaOffset_ = kMainHeaderSize + kCryptoHeaderSize;
    std::int64_t nextObjectIdOffset_ = kMainHeaderSize + kCryptoHeaderSize + kLockAreaSize;
    std::int64_t pageZeroOffset_ = nextObjectIdOffset_ + 4;
    RollbackJournal* journal_ = nullptr;  // during a commit
    Spill spill_;
    std::set<std::int32_t> flushingSessions_;
    bool flushedCommits_ = true;         // whether the last commit was flushed: spills sync then
    std::vector<std::uint8_t> scratch_;  // a page enciphered for writing
    std::vector<std::uint8_t> spillImages_;  // kChainLanes pages enciphered together
    TPageCipher pageCipher_;                 // keyed once for the pages' code and password
};

}  // namespace orlo::engine

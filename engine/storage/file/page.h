// TZEMPage: one page of a page store as the page cache hands it to a session: its
// number, its buffer (the 40-byte header of a file page, then the body), and the
// cache's bookkeeping. TZEMPageController is a view over one page for the structures
// built on pages. Header fields are read and written at their stored offsets,
// little-endian; a page's buffer comes from the engine memory manager unless the store
// lends its own memory.
#pragma once

#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMPageManager;
class TZEMSortedPageList;

// The sizes a page store gives its pages, in bytes: the page, its stored header and the
// body after it. Every page reads them from its store, so they are inline here.
struct TZEMPageGeometry {
    std::uint16_t PageSize = 0;
    std::uint16_t HeaderSize = 0;
    std::uint16_t DataSize = 0;
};

// Stored page header, 40 bytes, little-endian.
namespace page_header {
inline constexpr int kMagic = 0;          // char[4] "ZEMP"
inline constexpr int kVersion = 4;        // i32 write counter
inline constexpr int kPageType = 8;       // u16
inline constexpr int kNextPage = 10;      // i32, -1 at the end of a chain
inline constexpr int kPageCRC = 14;       // u32 CRC-32 of the plain body (encrypted files)
inline constexpr int kPageCipherID = 20;  // byte, algorithm the body was enciphered with
inline constexpr int kOwnerID = 22;       // i32 table id of a record page
inline constexpr int kSize = 40;
// The version of a page whose read failed or whose number was freed.
inline constexpr std::int32_t kVersionInvalid = 0x7FFFFFFF;
}  // namespace page_header

class TZEMPage {
  public:
    explicit TZEMPage(TZEMPageManager* manager);
    ~TZEMPage();
    TZEMPage(const TZEMPage&) = delete;
    TZEMPage& operator=(const TZEMPage&) = delete;

    // PageSize zero bytes from the memory manager with a fresh header.
    void AllocateBuffer();
    void FreeBuffer();
    // The fresh header: magic, version 0, type 0, next -1, CRC 0, owner -1.
    void InitHeader();
    // Lets the page use memory of the store (not freed with the page).
    void BorrowBuffer(std::uint8_t* buffer);

    std::uint8_t* GetData() const { return Buffer + Geometry->HeaderSize; }
    std::int32_t GetDataSize() const { return Geometry->PageSize - Geometry->HeaderSize; }
    std::uint16_t GetPageSize() const { return Geometry->PageSize; }
    // Makes the buffer newSize bytes (at least the page size); keeps the content.
    void ResizeBuffer(std::int32_t newSize);

    bool GetSessionVersion(std::int32_t sessionId, std::int32_t& version) const;
    void SetSessionVersion(std::int32_t sessionId, std::int32_t version);
    // Rereads the page when another process has written it since (shared files only).
    void RefreshIfChanged();

    // Header fields of a page with a header.
    std::int32_t Version() const;
    void SetVersion(std::int32_t version);
    std::uint16_t PageType() const;
    void SetPageType(std::uint16_t type);
    std::int32_t NextPage() const;
    void SetNextPage(std::int32_t next);
    std::int32_t OwnerID() const;
    void SetOwnerID(std::int32_t owner);

    TZEMPageManager* Manager;
    const TZEMPageGeometry* Geometry;  // the manager's
    std::int32_t PageNo = -1;
    std::uint8_t* Buffer = nullptr;
    bool OwnsBuffer = true;
    bool Modified = false;
    std::int32_t UseCount = 0;
    TZEMSortedPageList* List = nullptr;  // none once a commit replaced it in the cache
    // The page's place in the use order of the list that holds it (kept by that list).
    TZEMSortedPageList* UseOrderList = nullptr;
    TZEMPage* OlderUse = nullptr;
    TZEMPage* NewerUse = nullptr;
    std::int32_t SessionID = -1;
    bool Reloaded = false;
    bool Encrypt = true;

  private:
    struct SessionVersion {
        std::int32_t version = 0;
        bool set = false;
    };
    std::vector<SessionVersion> sessionVersions_;  // indexed by session id + 2
};

class TZEMPageController {
  public:
    explicit TZEMPageController(TZEMPage* page = nullptr) : Page(page) {}

    std::int32_t GetPageNo() const { return Page->PageNo; }
    std::uint16_t GetPageSize() const { return Page->GetPageSize(); }
    void SetModified(bool flag) { Page->Modified = flag; }
    std::uint8_t* GetData() const { return Page->GetData(); }
    std::int32_t GetDataSize() const { return Page->GetDataSize(); }
    void ResizeBuffer(std::int32_t newSize) { Page->ResizeBuffer(newSize); }

    TZEMPage* Page;
};

}  // namespace orlo::engine

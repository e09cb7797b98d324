/*
 * Manages the buffer behind one page and reads or writes the header fields inside it. A page holds
 * either its own allocation or memory lent by the store, and OwnsBuffer decides which release path
 * applies. AllocateBuffer or BorrowBuffer replaces whatever was there before, while the header
 * accessors go straight to Buffer and so need one to be in place. Separately, the page remembers a
 * version number per session for its manager.
 */
#include "engine/storage/file/page.h"

#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/foundation/memory/memory_manager.h"
#include "engine/storage/file/page_manager.h"

namespace orlo::engine {

// Geometry points into the manager rather than copying its sizes, so the manager must outlive the
// page.
TZEMPage::TZEMPage(TZEMPageManager* manager) : Manager(manager), Geometry(manager) {}

TZEMPage::~TZEMPage() {
    if (Buffer != nullptr && OwnsBuffer) {
        try {
            FreeBuffer();
        } catch (const EZEMException&) {
            // A damaged guard is reported by the memory manager's own checks elsewhere;
            // a destructor must not throw.
        }
    }
}

void TZEMPage::AllocateBuffer() {
    if (Buffer != nullptr && OwnsBuffer) FreeBuffer();
    Buffer = static_cast<std::uint8_t*>(MemoryManager().AllocMem(Manager->PageSize));
    OwnsBuffer = true;
    InitHeader();
}

void TZEMPage::FreeBuffer() {
    if (Buffer == nullptr) return;
    // Lent memory still belongs to the store, so the page only drops its pointer.
    if (!OwnsBuffer) {
        Buffer = nullptr;
        return;
    }
    MemoryManager().FreeAndNillMem(Buffer);
}

void TZEMPage::BorrowBuffer(std::uint8_t* buffer) {
    if (Buffer != nullptr && OwnsBuffer) FreeBuffer();
    Buffer = buffer;
    OwnsBuffer = false;
}

void TZEMPage::InitHeader() {
    // 32 bytes, whatever the store's header size; the buffer is at least that long.
    std::memcpy(Buffer + page_header::kMagic, "ZEMP", 4);
    StoreLE<std::int32_t>(Buffer + page_header::kVersion, 0);
    StoreLE<std::uint16_t>(Buffer + page_header::kPageType, 0);
    StoreLE<std::int32_t>(Buffer + page_header::kNextPage, -1);
    StoreLE<std::uint32_t>(Buffer + page_header::kPageCRC, 0);
    // Clears offsets 18 to 21, the gap between the CRC and the owner id, which includes the cipher
    // id at 20.
    std::memset(Buffer + 18, 0, 4);
    StoreLE<std::int32_t>(Buffer + page_header::kOwnerID, -1);
    StoreLE<std::int32_t>(Buffer + 26, -1);
    StoreLE<std::uint16_t>(Buffer + 30, 0);
}

void TZEMPage::ResizeBuffer(std::int32_t newSize) {
    if (Buffer == nullptr) throw EZEMException(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < Manager->PageSize) throw EZEMException(20039, "Invalid page modification");
    if (OwnsBuffer) {
        MemoryManager().ReallocMem(Buffer, newSize, false);
        return;
    }
    // Lent memory cannot be reallocated here, so the content moves to an owned buffer. Later
    // changes then no longer land in the store's memory by themselves.
    auto* owned = static_cast<std::uint8_t*>(MemoryManager().GetMem(newSize));
    std::memcpy(owned, Buffer, Manager->PageSize);
    Buffer = owned;
    OwnsBuffer = true;
}

bool TZEMPage::GetSessionVersion(std::int32_t sessionId, std::int32_t& version) const {
    // Shifted by 2 so that ids from -2 up fit: -2 uses slot 0 and 5 uses slot 7. Lower ids are
    // rejected before the index is used.
    const auto index = static_cast<std::size_t>(sessionId + 2);
    if (sessionId < -2 || index >= sessionVersions_.size() || !sessionVersions_[index].set) {
        return false;
    }
    version = sessionVersions_[index].version;
    return true;
}

void TZEMPage::SetSessionVersion(std::int32_t sessionId, std::int32_t version) {
    if (sessionId < -2) return;
    const auto index = static_cast<std::size_t>(sessionId + 2);
    // Slots skipped by the growth keep set false, so GetSessionVersion reports them as unknown
    // rather than as version 0.
    if (index >= sessionVersions_.size()) sessionVersions_.resize(index + 1);
    sessionVersions_[index] = {version, true};
}

void TZEMPage::RefreshIfChanged() {
    // The base manager does nothing here; only a store that overrides it can reread the page.
    Manager->RefreshIfChanged(this);
}

std::int32_t TZEMPage::Version() const {
    return LoadLE<std::int32_t>(Buffer + page_header::kVersion);
}
void TZEMPage::SetVersion(std::int32_t version) {
    StoreLE<std::int32_t>(Buffer + page_header::kVersion, version);
}
std::uint16_t TZEMPage::PageType() const {
    return LoadLE<std::uint16_t>(Buffer + page_header::kPageType);
}
void TZEMPage::SetPageType(std::uint16_t type) {
    StoreLE<std::uint16_t>(Buffer + page_header::kPageType, type);
}
std::int32_t TZEMPage::NextPage() const {
    return LoadLE<std::int32_t>(Buffer + page_header::kNextPage);
}
void TZEMPage::SetNextPage(std::int32_t next) {
    StoreLE<std::int32_t>(Buffer + page_header::kNextPage, next);
}
std::int32_t TZEMPage::OwnerID() const {
    return LoadLE<std::int32_t>(Buffer + page_header::kOwnerID);
}
void TZEMPage::SetOwnerID(std::int32_t owner) {
    StoreLE<std::int32_t>(Buffer + page_header::kOwnerID, owner);
}

}  // namespace orlo::engine

// Slot bitmap and slots of one record page.
#include "engine/storage/records/small_record_page.h"

#include <bit>
#include <cstring>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/file/page.h"

namespace orlo::engine {

// Keeps fixed-size records in one page's data: a bitmap with one bit per slot, then the slots back
// to back. The bit alone decides whether a slot holds a record, so adding, deleting, stepping,
// counting and lookup by ordinal all work from the bitmap. A record id holds the page number in
// bytes 0 to 3 and the slot in bytes 4 and 5, little-endian. Lookups use only the slot part, so
// the caller must already have chosen the right page. Records never move within the page, which
// keeps their ids valid while others come and go.
TZEMRecordID MakeDiskRecordID(std::int32_t pageNo, std::uint16_t slot) {
    TZEMRecordID id{};
    StoreLE<std::int32_t>(id.data(), pageNo);
    StoreLE<std::uint16_t>(id.data() + 4, slot);
    return id;
}

std::int32_t DiskRecordPageNo(const TZEMRecordID& recordId) {
    return LoadLE<std::int32_t>(recordId.data());
}

std::uint16_t DiskRecordSlot(const TZEMRecordID& recordId) {
    return LoadLE<std::uint16_t>(recordId.data() + 4);
}

// With 100 data bytes and 10-byte records, 8 * 99 / 81 gives 9 records, which take 90 bytes and a
// 2-byte bitmap.
std::int32_t TZEMSmallRecordPage::ComputeRecordsPerPage(std::int32_t dataSize,
                                                        std::int32_t recordSize) {
    if (dataSize < 1 || recordSize < 1) return 0;
    // Each record takes recordSize bytes and one bit of the bitmap; one byte is kept
    // aside so that the rounded-up bitmap always fits.
    std::int64_t n = 8 * (static_cast<std::int64_t>(dataSize) - 1) /
                     (8 * static_cast<std::int64_t>(recordSize) + 1);
    // The cap keeps slot numbers at 65534 or below, so they fit the id's 16 bits and 0xFFFF can
    // serve as a limit past every slot.
    return static_cast<std::int32_t>(n > 65535 ? 65535 : n);
}

TZEMSmallRecordPage::TZEMSmallRecordPage(TZEMPage* page, std::int32_t recordsPerPage,
                                         std::int32_t recordSize)
    : Page(page),
      RecordSize(recordSize),
      RecordsPerPage(recordsPerPage),
      BitmapSize((recordsPerPage + 7) / 8) {
    // Computed in 64 bits so that a large product cannot wrap and pass the check. The other
    // methods rely on this check when they index the bitmap and slots by any number below
    // RecordsPerPage.
    std::int64_t needed = static_cast<std::int64_t>(recordsPerPage) * recordSize + BitmapSize;
    if (recordsPerPage < 0 || recordsPerPage > 65535 || recordSize < 0 ||
        needed > page->GetDataSize()) {
        throw EZEMException(20140, "Invalid number of records on page");
    }
}

bool TZEMSmallRecordPage::IsSlotUsed(std::int32_t slot) const {
    // Answering false for -1 lets callers pass the result of ValidSlot straight in.
    if (slot < 0 || slot >= RecordsPerPage) return false;
    return (Page->GetData()[slot >> 3] >> (slot & 7)) & 1;
}

// The slot is not checked here; callers in this class pass one from FindFreeSlot or one that
// IsSlotUsed accepted.
void TZEMSmallRecordPage::SetSlotUsed(std::int32_t slot, bool used) {
    std::uint8_t& byte = Page->GetData()[slot >> 3];
    auto mask = static_cast<std::uint8_t>(1u << (slot & 7));
    byte = used ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
    Page->Modified = true;
}

std::uint8_t* TZEMSmallRecordPage::SlotData(std::int32_t slot) const {
    return Page->GetData() + BitmapSize + static_cast<std::int64_t>(slot) * RecordSize;
}

std::int32_t TZEMSmallRecordPage::ValidSlot(const TZEMRecordID& recordId) const {
    std::int32_t slot = DiskRecordSlot(recordId);
    // The slot is read as unsigned 16 bits, so only the upper bound needs a test.
    return slot < RecordsPerPage ? slot : -1;
}

// Finds the nearest used slot at or beyond from in the direction of step, or -1. The start itself
// counts, so callers that want a neighbour pass the slot one further on.
std::int32_t TZEMSmallRecordPage::ScanUsed(std::int32_t from, std::int32_t step) const {
    const std::uint8_t* bitmap = Page->GetData();
    std::int32_t s = from;
    if (step > 0) {
        while (s >= 0 && s < RecordsPerPage) {
            // The shift drops the slots below s: with byte 0x24 (slots 2 and 5) and s = 3, binary
            // 100 is left, whose two trailing zeros lead to slot 5.
            unsigned bits = bitmap[s >> 3] >> (s & 7);
            if (bits == 0) {
                s = (s | 7) + 1;
                continue;
            }
            s += std::countr_zero(bits);
            // A bit found past the last record is bitmap padding, and no valid slot can follow it.
            return s < RecordsPerPage ? s : -1;
        }
        return -1;
    }
    // An id's slot can lie beyond this page's range; the backward search then starts at the last
    // slot.
    if (s >= RecordsPerPage) s = RecordsPerPage - 1;
    while (s >= 0) {
        // The mask keeps bits 0 to s & 7. With byte 0x24 and s = 4 it is 0x1F, leaving 4, whose
        // bit width of 3 gives slot 2. For bit 7 the mask is 0xFF.
        unsigned bits = bitmap[s >> 3] & ((2u << (s & 7)) - 1);
        if (bits == 0) {
            s = (s & ~7) - 1;
            continue;
        }
        return (s & ~7) + std::bit_width(bits) - 1;
    }
    return -1;
}

bool TZEMSmallRecordPage::FindFreeSlot(std::int32_t& slot) const {
    const std::uint8_t* bitmap = Page->GetData();
    for (std::int32_t byte = 0; byte < BitmapSize; ++byte) {
        if (bitmap[byte] == 0xFF) continue;
        // The lowest free slot is taken: byte 0x07 has three trailing ones, so its slot 3 is next.
        std::int32_t s = byte * 8 + std::countr_one(static_cast<unsigned>(bitmap[byte]));
        // Only the last byte has padding bits, so a free bit there means the page is full. With 9
        // records, bytes FF 01 give s = 9.
        if (s >= RecordsPerPage) return false;
        slot = s;
        return true;
    }
    return false;
}

std::int64_t TZEMSmallRecordPage::GetRecordCount() const {
    // The limit 0xFFFF is cut to RecordsPerPage, so every slot is counted; the page number 0 is
    // not looked at.
    return CountRecordsBefore(MakeDiskRecordID(0, 0xFFFF));
}

// The result is the zero-based ordinal of a stored record, the reverse of GetRecordByOrdinal. The
// slot itself need not be in use.
std::int32_t TZEMSmallRecordPage::CountRecordsBefore(const TZEMRecordID& recordId) const {
    std::int32_t limit = DiskRecordSlot(recordId);
    if (limit > RecordsPerPage) limit = RecordsPerPage;
    const std::uint8_t* bitmap = Page->GetData();
    std::int32_t count = 0;
    std::int32_t byte = 0;
    // Eight bitmap bytes at a time: the order of the bytes does not change their count.
    for (; byte + 8 <= limit / 8; byte += 8) {
        count += std::popcount(LoadLE<std::uint64_t>(bitmap + byte));
    }
    for (; byte < limit / 8; ++byte) count += std::popcount(bitmap[byte]);
    if (limit % 8 != 0) {
        // The mask counts only the slots below limit: for 11 it is binary 111, slots 8 to 10 of
        // the second byte.
        count +=
            std::popcount(static_cast<unsigned>(bitmap[limit / 8] & ((1u << (limit % 8)) - 1)));
    }
    return count;
}

void TZEMSmallRecordPage::AddRecord(const std::uint8_t* data, TZEMRecordID& recordId) {
    std::int32_t slot = 0;
    if (!FindFreeSlot(slot)) throw EZEMException(20141, "Cannot add record to page. Page is full");
    std::memcpy(SlotData(slot), data, static_cast<std::size_t>(RecordSize));
    // This also marks the page modified, so AddRecord need not do so itself.
    SetSlotUsed(slot, true);
    recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
}

bool TZEMSmallRecordPage::UpdateRecord(const std::uint8_t* data, const TZEMRecordID& recordId) {
    std::int32_t slot = ValidSlot(recordId);
    if (!IsSlotUsed(slot)) return false;
    std::memcpy(SlotData(slot), data, static_cast<std::size_t>(RecordSize));
    Page->Modified = true;
    return true;
}

bool TZEMSmallRecordPage::DeleteRecord(const TZEMRecordID& recordId) {
    std::int32_t slot = ValidSlot(recordId);
    if (!IsSlotUsed(slot)) return false;
    // The record's bytes stay in the slot until an add takes it again; only the bit says they are
    // gone.
    SetSlotUsed(slot, false);
    return true;
}

bool TZEMSmallRecordPage::ReadRecord(const TZEMRecordID& recordId, std::uint8_t* dest) const {
    const std::uint8_t* stored = StoredRecord(recordId);
    if (stored == nullptr) return false;
    std::memcpy(dest, stored, static_cast<std::size_t>(RecordSize));
    return true;
}

const std::uint8_t* TZEMSmallRecordPage::StoredRecord(const TZEMRecordID& recordId) const {
    std::int32_t slot = ValidSlot(recordId);
    // The pointer leads into the page's own bytes, so a later update or reuse of the slot shows
    // through it.
    return IsSlotUsed(slot) ? SlotData(slot) : nullptr;
}

void TZEMSmallRecordPage::GetFirstRecord(TZEMRecordID& recordId) const {
    std::int32_t slot = ScanUsed(0, 1);
    if (slot < 0) {
        throw EZEMException::CreateFmt(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                                       Page->PageNo, GetRecordCount());
    }
    recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
}

void TZEMSmallRecordPage::GetLastRecord(TZEMRecordID& recordId) const {
    std::int32_t slot = ScanUsed(RecordsPerPage - 1, -1);
    if (slot < 0) throw EZEMException(20144, "Record not found");
    recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
}

bool TZEMSmallRecordPage::GetNextRecord(TZEMRecordID& recordId) const {
    // The search depends only on the slot number, so stepping still works after the current record
    // was deleted. When nothing follows, recordId stays unchanged.
    std::int32_t slot = ScanUsed(DiskRecordSlot(recordId) + 1, 1);
    if (slot < 0) return false;
    recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
    return true;
}

bool TZEMSmallRecordPage::GetPriorRecord(TZEMRecordID& recordId) const {
    // From slot 0 the search starts at -1 and ends at once.
    std::int32_t slot = ScanUsed(DiskRecordSlot(recordId) - 1, -1);
    if (slot < 0) return false;
    recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
    return true;
}

void TZEMSmallRecordPage::GetRecordByOrdinal(std::int64_t ordinal, TZEMRecordID& recordId) const {
    const std::uint8_t* bitmap = Page->GetData();
    std::int64_t left = ordinal;
    // A negative ordinal skips the loop and raises 20146.
    for (std::int32_t byte = 0; left >= 0 && byte < BitmapSize; ++byte) {
        unsigned bits = bitmap[byte];
        std::int32_t inByte = std::popcount(bits);
        if (left >= inByte) {
            left -= inByte;
            continue;
        }
        // With bytes 24 03 and ordinal 3, the first byte uses up two, leaving 1; dropping one bit
        // of 03 leaves 02, which is slot 9.
        for (; left > 0; --left) bits &= bits - 1;  // drop the lower set bits
        std::int32_t slot = byte * 8 + std::countr_zero(bits);
        if (slot >= RecordsPerPage) break;
        recordId = MakeDiskRecordID(Page->PageNo, static_cast<std::uint16_t>(slot));
        return;
    }
    throw EZEMException(20146, "Record not found");
}

}  // namespace orlo::engine

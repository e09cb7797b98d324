// TZEMMemoryPageManager: a page store held in memory, for the index pages of in-memory and
// temporary tables: 4096-byte pages without a header, one zero-filled buffer per page slot
// from the memory manager, an allocation bit per slot. A page read from the store works on
// the slot's buffer itself, so changes land in the store at once; a freed slot keeps its
// buffer for reuse (zeroed when handed out again). Buffers never move, and none is freed
// before the store goes. Stream form, little-endian: slot capacity i32, highest page number
// i32, growth step i32, page size u16, header size u16, pages in use i32, the allocation
// bits (bit-array form), then capacity x page size bytes of page buffers, slot 0 first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/memory/bits_array.h"
#include "engine/foundation/streams/stream.h"
#include "engine/storage/file/page_manager.h"

namespace orlo::engine {

class TZEMMemoryPageManager : public TZEMPageManager {
  public:
    static constexpr std::uint16_t kPageSize = 4096;
    static constexpr std::int32_t kGrowthStep = 50;

    TZEMMemoryPageManager();
    ~TZEMMemoryPageManager() override;

    // The lowest free slot, else the next after the highest ever handed out.
    void AllocatePage(TZEMPage* page) override;
    // A slot not in use raises 10392.
    void FreePageNo(std::int32_t pageNo) override;
    // The page works on the slot's buffer; a slot not in use raises 10392.
    bool ReadPage(TZEMPage* page) override;
    // Copies a modified page into its slot; a slot not in use raises 10393.
    void WritePage(TZEMPage* page) override;

    void SaveToStream(TStream& stream);
    // Replaces an empty store's content; a stream that does not hold together raises the
    // read code of the item that is wrong (10369-10375).
    void LoadFromStream(TStream& stream);

    bool InUse(std::int32_t pageNo) const;
    std::int32_t SlotCapacity() const { return slotCapacity_; }
    std::int32_t HighestPageNo() const { return highestPageNo_; }

  private:
    void CheckInUse(std::int32_t pageNo, std::int32_t code) const;
    // Room for the slot in the bits and a buffer for it.
    void Reserve(std::int32_t slot);

    TZEMBitsArray bits_;
    std::int32_t slotCapacity_ = 0;
    std::int32_t highestPageNo_ = 0;
    std::vector<std::uint8_t*> pages_;  // a buffer per slot, made on first use
};

}  // namespace orlo::engine

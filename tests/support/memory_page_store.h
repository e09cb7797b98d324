// A page store in memory for tests and benchmarks of structures built on the page cache:
// pages of a chosen size with the 40-byte header of file pages, kept in a vector by
// number; freed numbers are reused. Everything the cache writes can be read back, so
// committed content survives the cache being emptied, as with a file. A logging variant
// tells which pages the cache read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/file/page.h"
#include "engine/storage/file/page_manager.h"

namespace orlo::test {

class MemoryPageStore : public engine::TZEMPageManager {
  public:
    explicit MemoryPageStore(std::uint16_t pageSize = 4096) {
        PageSize = pageSize;
        HeaderSize = engine::page_header::kSize;
        DataSize = static_cast<std::uint16_t>(pageSize - HeaderSize);
    }

    void AllocatePage(engine::TZEMPage* page) override {
        if (!free_.empty()) {
            page->PageNo = free_.back();
            free_.pop_back();
        } else {
            page->PageNo = static_cast<std::int32_t>(pages_.size());
            pages_.emplace_back();
        }
        page->AllocateBuffer();
    }
    void FreePageNo(std::int32_t pageNo) override {
        pages_[static_cast<std::size_t>(pageNo)].clear();
        free_.push_back(pageNo);
    }
    bool ReadPage(engine::TZEMPage* page) override {
        if (page->Buffer == nullptr) page->AllocateBuffer();
        if (page->PageNo < 0 || static_cast<std::size_t>(page->PageNo) >= pages_.size()) {
            return false;
        }
        const auto& stored = pages_[static_cast<std::size_t>(page->PageNo)];
        if (stored.empty()) return false;
        std::memcpy(page->Buffer, stored.data(), PageSize);
        page->Reloaded = true;
        return true;
    }
    void WritePage(engine::TZEMPage* page) override {
        pages_[static_cast<std::size_t>(page->PageNo)].assign(page->Buffer,
                                                              page->Buffer + PageSize);
    }
    std::int32_t GetPageCount() override { return static_cast<std::int32_t>(pages_.size()); }

    // Pages holding committed content (allocated and not freed).
    std::int32_t LivePages() const {
        std::int32_t live = 0;
        for (const auto& page : pages_) live += page.empty() ? 0 : 1;
        return live;
    }
    // The stored bytes of a committed page, for tests that damage it.
    std::vector<std::uint8_t>& Stored(std::int32_t pageNo) {
        return pages_[static_cast<std::size_t>(pageNo)];
    }

  private:
    std::vector<std::vector<std::uint8_t>> pages_;
    std::vector<std::int32_t> free_;
};

// A memory page store that tells which pages the cache read from it, in order.
class ReadLoggingPageStore : public MemoryPageStore {
  public:
    explicit ReadLoggingPageStore(std::uint16_t pageSize) : MemoryPageStore(pageSize) {}
    bool ReadPage(engine::TZEMPage* page) override {
        reads += " " + std::to_string(page->PageNo);
        return MemoryPageStore::ReadPage(page);
    }

    std::string reads;
};

}  // namespace orlo::test

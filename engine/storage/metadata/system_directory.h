// The system directory: a transacted internal file of page type 4 that always starts at
// page 2 and lists the first pages of the database-wide system files as packed 5-byte
// entries {byte Kind (1 table list, 2 sessions file), i32 FirstPage}, little-endian, in the
// order they were added. It works under the internal session -2.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/internal_db_transacted_access_file.h"

namespace orlo::engine {

class TZEMSystemDirectory {
  public:
    static constexpr std::int32_t kFirstPage = 2;
    static constexpr std::uint16_t kPageType = ptFileSystemDirectory;
    static constexpr std::int32_t kEntrySize = 5;
    static constexpr std::uint8_t kTableListFile = 1;
    static constexpr std::uint8_t kSessionsFile = 2;

    struct Entry {
        std::uint8_t Kind;
        std::int32_t FirstPage;
    };

    explicit TZEMSystemDirectory(TZEMPageManager* pageManager);

    // Creates the file, which must land on page 2 (else 30392).
    void CreateDirectory();
    void Load();
    void Save();
    void AddEntry(std::uint8_t kind, std::int32_t firstPage);
    // The first page of the first entry of that kind, -1 when none.
    std::int32_t FindEntry(std::uint8_t kind) const;

    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    TZEMInternalDBTransactedAccessFile file_;
    std::vector<Entry> entries_;
};

}  // namespace orlo::engine

// The table list: a transacted internal file of page type 6 holding one 272-byte entry per
// table in creation order: a 256-byte name field (length byte, up to 255 characters, zeros
// after), then i32 TableID, and the first pages of the table's metadata, most-updated and
// locks files (little-endian). Names compare with only a-z upper-cased. Changes touch the
// copy in memory; the owner saves it under the tables lock. In multi-user mode a change to
// a copy without unsaved changes first reloads the list from the file, so that another
// process's change is not undone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/file/page_types.h"
#include "engine/storage/metadata/internal_db_transacted_access_file.h"

namespace orlo::engine {

class TZEMTableListFile {
  public:
    static constexpr std::uint16_t kPageType = ptTableList;
    static constexpr std::int32_t kEntrySize = 272;
    static constexpr std::int32_t kNameFieldSize = 256;

    struct Entry {
        std::string Name;
        std::int32_t TableID = 0;
        std::int32_t MetadataPage = -1;
        std::int32_t MostUpdatedPage = -1;
        std::int32_t LocksPage = -1;
    };

    explicit TZEMTableListFile(TZEMPageManager* pageManager);

    // A new empty list file under session -2; returns its first page, object closed.
    std::int32_t CreateFile();
    // 30393 when a file is open already.
    void OpenFile(std::int32_t firstPage);
    void CloseFile();
    void Load();
    void Save();

    // 30395 for a listed name; a longer name is cut to 255 characters.
    void AddTable(std::int32_t tableId, std::string_view name, std::int32_t metadataPage,
                  std::int32_t mostUpdatedPage, std::int32_t locksPage);
    // 30396 for an unknown name.
    Entry GetTableInfo(std::string_view name) const;
    // 30405 for an unknown name; the later entries move down.
    void DeleteTable(std::string_view name);
    // 30397 for an unknown name.
    void RenameTable(std::string_view name, std::string_view newName);
    bool TableExists(std::string_view name) const { return FindTable(name) >= 0; }
    std::int32_t FindTable(std::string_view name) const;
    // Off: each listed name is upper-cased into a copy to be compared (tests compare both
    // ways).
    static inline bool NamesComparedInPlaceAllowed = true;
    // Reloads the list, then the names in stored order.
    void GetTableNames(std::vector<std::string>& list);

    const std::vector<Entry>& Entries() const { return entries_; }
    // Another process may have changed the list since it was loaded; a copy with changes
    // not yet saved is kept.
    void ReloadIfShared();

  private:
    TZEMInternalDBTransactedAccessFile& OpenedFile() const;
    [[noreturn]] static void RaiseUnknown(std::int32_t code, std::string_view name);

    TZEMPageManager* pageManager_;
    std::unique_ptr<TZEMInternalDBTransactedAccessFile> file_;
    std::vector<Entry> entries_;
    bool unsaved_ = false;  // the copy holds changes that Save has not written
};

}  // namespace orlo::engine

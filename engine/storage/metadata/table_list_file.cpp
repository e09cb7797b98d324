/*
 * Keeps the list of tables in memory and converts it to and from fixed-size entries of an internal
 * file. OpenFile comes first, since Load and Save work through the opened file; lookups and
 * changes need only the copy in memory. Adding, deleting and renaming first go through
 * ReloadIfShared, then look the name up, change the copy and mark it unsaved. Save and Load both
 * clear that mark, because after either one the copy and the file agree.
 */
#include "engine/storage/metadata/table_list_file.h"

#include <algorithm>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"
#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

namespace {

constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;
// Offsets within an entry.
constexpr int kTableIDAt = 256;
constexpr int kMetadataAt = 260;
constexpr int kMostUpdatedAt = 264;
// The last field ends at 268 + 4 = 272, which is kEntrySize; a field added here needs a larger
// entry and changes the stored format.
constexpr int kLocksAt = 268;

// One byte of the name field holds the length, which leaves 255 for the text and keeps the length
// within that byte.
std::string_view CutName(std::string_view name) {
    return name.substr(0, TZEMTableListFile::kNameFieldSize - 1);
}

// Whether AsciiUpperCase(a) == AsciiUpperCase(b), without copies: two bytes match when equal
// or when they are the two cases of one letter a to z (apart only in bit 5).
bool SameAsciiUpperCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Bit 5 alone is not enough: '@' (0x40) and '`' (0x60) also differ only there, but
               // lower is then 0x60, just below 'a', so they stay different.
               const char lower = static_cast<char>(x | 0x20);
               return x == y || ((x ^ y) == 0x20 && lower >= 'a' && lower <= 'z');
           });
}

}  // namespace

TZEMTableListFile::TZEMTableListFile(TZEMPageManager* pageManager) : pageManager_(pageManager) {}

// Works through a local file object, so a list already open in file_ is left as it is; the caller
// has to keep the returned page for OpenFile.
std::int32_t TZEMTableListFile::CreateFile() {
    TZEMInternalDBTransactedAccessFile file(pageManager_, kPageType);
    file.CreateFile(kSession);
    return file.GetFirstPage();
}

void TZEMTableListFile::OpenFile(std::int32_t firstPage) {
    if (file_) throw EZEMException(30393, "Table list file already opened.");
    file_ = std::make_unique<TZEMInternalDBTransactedAccessFile>(pageManager_, kPageType);
    file_->OpenFile(firstPage);
}

// Entries and the unsaved mark outlive the file object; only Load replaces them from a file.
void TZEMTableListFile::CloseFile() {
    file_.reset();
}

TZEMInternalDBTransactedAccessFile& TZEMTableListFile::OpenedFile() const {
    if (!file_) {
        throw EZEMException(30389, "Cannot perform this operation on closed table list file");
    }
    return *file_;
}

// Replaces the copy in memory, changes not yet saved included; that is why ReloadIfShared looks at
// unsaved_ before calling it. The entries are built in a local list first, so an exception while
// reading leaves the old copy and its mark untouched.
void TZEMTableListFile::Load() {
    const std::vector<std::uint8_t> content = OpenedFile().ReadContent(kSession, true);
    std::vector<Entry> entries;
    for (std::size_t at = 0; at + kEntrySize <= content.size(); at += kEntrySize) {
        const std::uint8_t* entry = &content[at];
        Entry e;
        // The length byte can be at most 255, so the name read here ends before kTableIDAt
        // whatever the entry holds.
        e.Name.assign(reinterpret_cast<const char*>(entry + 1), entry[0]);
        e.TableID = LoadLE<std::int32_t>(entry + kTableIDAt);
        e.MetadataPage = LoadLE<std::int32_t>(entry + kMetadataAt);
        e.MostUpdatedPage = LoadLE<std::int32_t>(entry + kMostUpdatedAt);
        e.LocksPage = LoadLE<std::int32_t>(entry + kLocksAt);
        entries.push_back(std::move(e));
    }
    entries_ = std::move(entries);
    unsaved_ = false;
}

void TZEMTableListFile::Save() {
    // Starting from zeros leaves the rest of each name field zero after a short name.
    std::vector<std::uint8_t> content(entries_.size() * kEntrySize, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::uint8_t* entry = &content[i * kEntrySize];
        const std::string_view name = CutName(entries_[i].Name);
        entry[0] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), entry + 1);
        StoreLE<std::int32_t>(entry + kTableIDAt, entries_[i].TableID);
        StoreLE<std::int32_t>(entry + kMetadataAt, entries_[i].MetadataPage);
        StoreLE<std::int32_t>(entry + kMostUpdatedAt, entries_[i].MostUpdatedPage);
        StoreLE<std::int32_t>(entry + kLocksAt, entries_[i].LocksPage);
    }
    OpenedFile().WriteFile(kSession, content.data(), 0, 0,
                           static_cast<std::int32_t>(content.size()));
    // Cleared only once the write has returned: if it throws, the changes still count as unsaved
    // and the next ReloadIfShared does not discard them.
    unsaved_ = false;
}

void TZEMTableListFile::ReloadIfShared() {
    if (pageManager_->MultiUser && !unsaved_) Load();
}

void TZEMTableListFile::RaiseUnknown(std::int32_t code, std::string_view name) {
    throw EZEMException::CreateFmt(code, "Table '%s' not exists.", std::string(name));
}

// Stored names were cut to 255 bytes, so the wanted name is cut the same way; a 300-byte name
// finds the table listed under its first 255 bytes. Both branches return the first match and must
// agree on what counts as equal. The position holds only until the list is next changed or
// reloaded.
std::int32_t TZEMTableListFile::FindTable(std::string_view name) const {
    if (NamesComparedInPlaceAllowed) {
        const std::string_view wanted = CutName(name);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (SameAsciiUpperCase(entries_[i].Name, wanted)) return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    const std::string wanted = AsciiUpperCase(CutName(name));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (AsciiUpperCase(entries_[i].Name) == wanted) return static_cast<std::int32_t>(i);
    }
    return -1;
}

void TZEMTableListFile::AddTable(std::int32_t tableId, std::string_view name,
                                 std::int32_t metadataPage, std::int32_t mostUpdatedPage,
                                 std::int32_t locksPage) {
    // The reload has to come before the check, so that a table added by another process is seen as
    // existing.
    ReloadIfShared();
    if (TableExists(name)) {
        throw EZEMException::CreateFmt(30395, "Cannot create table. Table '%s' already exists",
                                       std::string(name));
    }
    entries_.push_back(
        {std::string(CutName(name)), tableId, metadataPage, mostUpdatedPage, locksPage});
    unsaved_ = true;
}

// Answers from the copy as it stands, without a reload, and returns the entry by value, so later
// changes to the list do not reach it.
TZEMTableListFile::Entry TZEMTableListFile::GetTableInfo(std::string_view name) const {
    const std::int32_t i = FindTable(name);
    if (i < 0) RaiseUnknown(30396, name);
    return entries_[static_cast<std::size_t>(i)];
}

void TZEMTableListFile::DeleteTable(std::string_view name) {
    ReloadIfShared();
    // Looked up after the reload, because a reload may move entries and an earlier position could
    // then name another table.
    const std::int32_t i = FindTable(name);
    if (i < 0) RaiseUnknown(30405, name);
    entries_.erase(entries_.begin() + i);
    unsaved_ = true;
}

void TZEMTableListFile::RenameTable(std::string_view name, std::string_view newName) {
    ReloadIfShared();
    const std::int32_t i = FindTable(name);
    if (i < 0) RaiseUnknown(30397, name);
    entries_[static_cast<std::size_t>(i)].Name = std::string(CutName(newName));
    unsaved_ = true;
}

void TZEMTableListFile::GetTableNames(std::vector<std::string>& list) {
    Load();
    list.clear();
    for (const Entry& entry : entries_) list.push_back(entry.Name);
}

}  // namespace orlo::engine

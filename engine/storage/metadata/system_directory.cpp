/*
 * Keeps a list of file kinds with their first pages in memory and copies it to and from an
 * internal file at a fixed page. AddEntry changes only the list, so an addition reaches the file
 * with the next Save. Load replaces the whole list with what the file holds.
 */
#include "engine/storage/metadata/system_directory.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/memory/little_endian.h"

namespace orlo::engine {

namespace {
constexpr std::int32_t kSession = TZEMPageManager::kInternalSession;
}

TZEMSystemDirectory::TZEMSystemDirectory(TZEMPageManager* pageManager)
    : file_(pageManager, kPageType) {}

void TZEMSystemDirectory::CreateDirectory() {
    file_.CreateFile(kSession);
    // Load opens kFirstPage without looking elsewhere, so a directory created on another page
    // would not be found again.
    if (file_.GetFirstPage() != kFirstPage) {
        throw EZEMException::CreateFmt(30392,
                                       "Error Creating SystemDirectory. "
                                       "SystemDirectoryPageNo=%d. Real PageNo=%d.",
                                       file_.GetFirstPage(), kFirstPage);
    }
}

void TZEMSystemDirectory::Load() {
    file_.OpenFile(kFirstPage);
    const std::vector<std::uint8_t> content = file_.ReadContent(kSession, true);
    entries_.clear();
    // A tail shorter than one entry is ignored: 12 bytes give the entries at 0 and 5, and the last
    // 2 bytes are skipped.
    for (std::size_t at = 0; at + kEntrySize <= content.size(); at += kEntrySize) {
        entries_.push_back({content[at], LoadLE<std::int32_t>(&content[at + 1])});
    }
}

void TZEMSystemDirectory::Save() {
    std::vector<std::uint8_t> content(entries_.size() * kEntrySize);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        content[i * kEntrySize] = entries_[i].Kind;
        // The page number starts at an odd offset within the packed entry, so it is stored
        // bytewise after the kind rather than by copying the Entry struct, whose layout may hold
        // padding.
        StoreLE<std::int32_t>(&content[i * kEntrySize + 1], entries_[i].FirstPage);
    }
    file_.WriteFile(kSession, content.data(), 0, 0, static_cast<std::int32_t>(content.size()));
}

void TZEMSystemDirectory::AddEntry(std::uint8_t kind, std::int32_t firstPage) {
    entries_.push_back({kind, firstPage});
}

std::int32_t TZEMSystemDirectory::FindEntry(std::uint8_t kind) const {
    for (const Entry& entry : entries_) {
        if (entry.Kind == kind) return entry.FirstPage;
    }
    return -1;
}

}  // namespace orlo::engine

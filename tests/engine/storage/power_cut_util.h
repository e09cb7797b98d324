// Power cuts for the storage tests: the file layer's change hook wired to the power-cut
// disk model, and a walk over cuts after every recorded event, a few seeds each.
// One run of a program is recorded; every cut is then replayed from the record, which
// is valid because the program does the same up to any cut point whether cut or not.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file/database_file.h"
#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/page_types.h"
#include "tests/support/power_cut_disk.h"

namespace orlo::engine::testing {

// Test folders made while it lives are memory-backed (/dev/shm, when it can be written):
// the model simulates every sync, so real ones would only cost time.
class MemoryBackedTempFolders {
  public:
    MemoryBackedTempFolders() {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        if (access("/dev/shm", W_OK | X_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    }
    ~MemoryBackedTempFolders() {
        if (saved_) {
            setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    MemoryBackedTempFolders(const MemoryBackedTempFolders&) = delete;
    MemoryBackedTempFolders& operator=(const MemoryBackedTempFolders&) = delete;

  private:
    std::optional<std::string> saved_;
};

// Records every change of the file layer into `disk` while it lives.
class PowerCutRecording {
  public:
    explicit PowerCutRecording(test::PowerCutDisk& disk) {
        current_ = &disk;
        SetFileChangeHook(&Forward);
    }
    ~PowerCutRecording() {
        SetFileChangeHook(nullptr);
        current_ = nullptr;
    }
    PowerCutRecording(const PowerCutRecording&) = delete;
    PowerCutRecording& operator=(const PowerCutRecording&) = delete;

  private:
    static void Forward(const FileChange& change) {
        using Kind = test::PowerCutDisk::Kind;
        static constexpr Kind kKinds[] = {Kind::Create, Kind::Write,  Kind::Truncate,
                                          Kind::Sync,   Kind::Delete, Kind::SyncFolder};
        test::PowerCutDisk::Event event{
            kKinds[static_cast<int>(change.kind)], change.fileName, change.offset, {}};
        if (change.kind == FileChangeKind::Write) {
            const auto* bytes = static_cast<const std::uint8_t*>(change.data);
            event.bytes.assign(bytes, bytes + change.count);
        }
        current_->Record(std::move(event));
    }
    static inline test::PowerCutDisk* current_ = nullptr;
};

// Puts the files of a cut after each number of events from 0 to the last on disk,
// `seeds` times with fixed seeds, and runs `check` on them (it gets the number of
// events before the cut and says what is wrong, or nothing). The failures name their
// cut and seed, so that one can be replayed alone.
inline std::vector<std::string> CheckEveryCut(
    const test::PowerCutDisk& disk, std::uint32_t seeds,
    const std::function<std::string(std::size_t)>& check) {
    std::vector<std::string> failures;
    for (std::size_t events = 0; events <= disk.Count(); ++events) {
        for (std::uint32_t s = 1; s <= seeds; ++s) {
            const std::uint32_t seed = static_cast<std::uint32_t>(events) * 7919u + s;
            test::PowerCutDisk::Restore(disk.CutAfter(events, seed));
            const std::string fault = check(events);
            if (!fault.empty()) {
                failures.push_back("cut after event " + std::to_string(events) + ", seed " +
                                   std::to_string(seed) + ": " + fault);
            }
        }
    }
    return failures;
}

// The free pages below the end of the file that allocation passes over before it grows
// the file (in an extent marked full, say). Allocates for session 0 and rolls it back.
inline std::size_t FreePagesPassedOver(TZEMDiskPageManager& pm) {
    auto* maps = pm.FreeSpaceManager();
    const std::int32_t total = pm.GetMainHeader().TotalPages;
    std::set<std::int32_t> free;
    for (std::int32_t pageNo = 0; pageNo < total; ++pageNo) {
        if (!maps->IsMapPage(pageNo) && !maps->IsPageUsed(pageNo)) free.insert(pageNo);
    }
    for (std::size_t n = free.size(); n > 0; --n) {
        PageGuard page(pm, pm.AddNewPage(0, ptTableRecord));
        if (page->PageNo >= total) break;
        free.erase(page->PageNo);
    }
    pm.Rollback(0);
    return free.size();
}

// The count of failing cuts and the first few, for a test's message.
inline std::string DescribeCutFailures(const std::vector<std::string>& failures) {
    std::string text = std::to_string(failures.size()) + " failing cuts";
    for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 5); ++i) {
        text += "\n  " + failures[i];
    }
    return text;
}

}  // namespace orlo::engine::testing

// The byte ranges that this process holds locked, per file identity (device and
// inode). Open-file-description locks exclude other processes and other descriptors
// but never the description itself; this table adds the missing rule, so that a
// range overlapping any range already held in this process fails, whatever handle
// asks. Ranges are not counted: each is held once and released by one exact unlock.
// It also lists the open descriptors, so that a forked child lets go of them: a child
// must not keep the parent's database open, nor its locks alive.
// Ranges are never empty and never overlap one another, so those of a file are also
// ordered by offset: a range overlaps one held exactly when it overlaps the held range
// that starts at or before it, or the one that starts next after it.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace orlo::engine {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

struct LockedRange {
    const void* owner;  // the handle object that holds it
    std::int64_t offset;
    std::int64_t count;
};

class FileLockTable {
  public:
    static FileLockTable& Instance();

    // Records the range for `owner`; false when any range of the file overlaps it.
    bool TryAdd(FileIdentity file, const void* owner, std::int64_t offset, std::int64_t count);
    // Forgets exactly this range of `owner`; false when it is not held.
    bool Remove(FileIdentity file, const void* owner, std::int64_t offset, std::int64_t count);
    // Forgets and returns every range of `owner` (the handle is being closed).
    std::vector<LockedRange> RemoveAll(FileIdentity file, const void* owner);
    std::vector<LockedRange> RangesOf(FileIdentity file, const void* owner) const;

    void AddDescriptor(int fd);
    void RemoveDescriptor(int fd);

    // Whether TryAdd asks the two neighbours in offset order and Remove looks from the
    // latest range back; tests turn it off to compare with a look at every range.
    static inline bool OrderedLookupsAllowed = true;

  private:
    FileLockTable();
    // In a forked child: forget the ranges and point every listed descriptor at
    // /dev/null, which drops the child's share of the parent's open file descriptions
    // while the numbers stay taken (later use fails instead of reaching another file).
    void ReleaseInChild();

    struct Ranges {
        std::vector<LockedRange> held;              // in the order they were taken
        std::map<std::int64_t, std::int64_t> ends;  // the end of each by its offset
    };

    mutable std::mutex mutex_;
    std::map<FileIdentity, Ranges> files_;
    std::vector<int> descriptors_;
};

}  // namespace orlo::engine

#include "engine/storage/file/file_lock_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>

namespace orlo::engine {

namespace {

bool Overlaps(const LockedRange& r, std::int64_t offset, std::int64_t count) {
    return r.offset < offset + count && offset < r.offset + r.count;
}

}  // namespace

FileLockTable& FileLockTable::Instance() {
    static FileLockTable table;
    return table;
}

FileLockTable::FileLockTable() {
    // The mutex is held across fork so that the child never inherits it locked by a
    // thread that does not exist there.
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] {
                       Instance().mutex_.unlock();
                       Instance().ReleaseInChild();
                   });
}

bool FileLockTable::TryAdd(FileIdentity file, const void* owner, std::int64_t offset,
                           std::int64_t count) {
    std::lock_guard lock(mutex_);
    auto& ranges = files_[file];
    if (std::any_of(ranges.begin(), ranges.end(),
                    [&](const LockedRange& r) { return Overlaps(r, offset, count); })) {
        return false;
    }
    ranges.push_back({owner, offset, count});
    return true;
}

bool FileLockTable::Remove(FileIdentity file, const void* owner, std::int64_t offset,
                           std::int64_t count) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(file);
    if (it == files_.end()) return false;
    auto& ranges = it->second;
    auto at = std::find_if(ranges.begin(), ranges.end(), [&](const LockedRange& r) {
        return r.owner == owner && r.offset == offset && r.count == count;
    });
    if (at == ranges.end()) return false;
    ranges.erase(at);
    if (ranges.empty()) files_.erase(it);
    return true;
}

std::vector<LockedRange> FileLockTable::RemoveAll(FileIdentity file, const void* owner) {
    std::lock_guard lock(mutex_);
    std::vector<LockedRange> removed;
    auto it = files_.find(file);
    if (it == files_.end()) return removed;
    auto& ranges = it->second;
    for (const auto& r : ranges) {
        if (r.owner == owner) removed.push_back(r);
    }
    std::erase_if(ranges, [&](const LockedRange& r) { return r.owner == owner; });
    if (ranges.empty()) files_.erase(it);
    return removed;
}

std::vector<LockedRange> FileLockTable::RangesOf(FileIdentity file, const void* owner) const {
    std::lock_guard lock(mutex_);
    std::vector<LockedRange> result;
    auto it = files_.find(file);
    if (it == files_.end()) return result;
    for (const auto& r : it->second) {
        if (r.owner == owner) result.push_back(r);
    }
    return result;
}

void FileLockTable::AddDescriptor(int fd) {
    std::lock_guard lock(mutex_);
    descriptors_.push_back(fd);
}

void FileLockTable::RemoveDescriptor(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(descriptors_, fd);
}

void FileLockTable::ReleaseInChild() {
    std::lock_guard lock(mutex_);
    files_.clear();
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return;
    for (int fd : descriptors_) dup3(nothing, fd, O_CLOEXEC);
    close(nothing);
}

}  // namespace orlo::engine

/*
 * Keeps one process-wide record of locked ranges and open descriptors behind a single mutex. Each
 * file's ranges are stored twice, as a list and as a map from start to end offset, and adding or
 * removing a range changes both together; a file whose last range goes loses its entry. Fork
 * handlers, registered when the singleton is first used, hold the mutex across a fork and then
 * clear the child's copy.
 */
#include "engine/storage/file/file_lock_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace orlo::engine {

namespace {

// Ranges are half open and the comparisons strict, so neighbours may touch: 10 bytes at 0 and 5
// bytes at 10 do not overlap, but 11 bytes at 0 and 5 at 10 do.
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
                       // ReleaseInChild takes the mutex itself and std::mutex is not recursive, so
                       // the child has to unlock first.
                       Instance().mutex_.unlock();
                       Instance().ReleaseInChild();
                   });
}

bool FileLockTable::TryAdd(FileIdentity file, const void* owner, std::int64_t offset,
                           std::int64_t count) {
    std::lock_guard lock(mutex_);
    // This may create the file's entry, yet a refusal leaves no empty one behind, since an overlap
    // means that the file had ranges already.
    Ranges& ranges = files_[file];
    bool overlaps;
    if (OrderedLookupsAllowed) {
        // This is the first range starting after the offset; the one before it starts at or before
        // the offset. With 0-10 and 20-30 held, 10 bytes at 10 pass both tests, while 11 bytes
        // fail because 20 < 21.
        const auto after = ranges.ends.upper_bound(offset);
        overlaps = (after != ranges.ends.end() && after->first < offset + count) ||
                   (after != ranges.ends.begin() && std::prev(after)->second > offset);
    } else {
        overlaps = std::any_of(ranges.held.begin(), ranges.held.end(),
                               [&](const LockedRange& r) { return Overlaps(r, offset, count); });
    }
    if (overlaps) return false;
    // Both containers are filled whichever lookup is in use, so either lookup finds complete data.
    ranges.held.push_back({owner, offset, count});
    ranges.ends.emplace(offset, offset + count);
    return true;
}

bool FileLockTable::Remove(FileIdentity file, const void* owner, std::int64_t offset,
                           std::int64_t count) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(file);
    if (it == files_.end()) return false;
    auto& held = it->second.held;
    auto same = [&](const LockedRange& r) {
        return r.owner == owner && r.offset == offset && r.count == count;
    };
    // No two ranges start at one offset: the match, if any, is the only one.
    auto at = held.end();
    if (OrderedLookupsAllowed) {
        const auto latest = std::find_if(held.rbegin(), held.rend(), same);
        // base() of a reverse iterator refers to the element after the match, hence the step back:
        // for a match at index 2 it gives index 3.
        if (latest != held.rend()) at = std::prev(latest.base());
    } else {
        at = std::find_if(held.begin(), held.end(), same);
    }
    if (at == held.end()) return false;
    held.erase(at);
    it->second.ends.erase(offset);
    if (held.empty()) files_.erase(it);
    return true;
}

std::vector<LockedRange> FileLockTable::RemoveAll(FileIdentity file, const void* owner) {
    std::lock_guard lock(mutex_);
    std::vector<LockedRange> removed;
    auto it = files_.find(file);
    if (it == files_.end()) return removed;
    auto& [held, ends] = it->second;
    for (const auto& r : held) {
        if (r.owner != owner) continue;
        removed.push_back(r);
        ends.erase(r.offset);
    }
    // Erasing inside the loop above would invalidate its iteration over held, so the list is cut
    // only afterwards.
    std::erase_if(held, [&](const LockedRange& r) { return r.owner == owner; });
    if (held.empty()) files_.erase(it);
    return removed;
}

std::vector<LockedRange> FileLockTable::RangesOf(FileIdentity file, const void* owner) const {
    std::lock_guard lock(mutex_);
    std::vector<LockedRange> result;
    auto it = files_.find(file);
    if (it == files_.end()) return result;
    for (const auto& r : it->second.held) {
        if (r.owner == owner) result.push_back(r);
    }
    return result;
}

void FileLockTable::AddDescriptor(int fd) {
    std::lock_guard lock(mutex_);
    descriptors_.push_back(fd);
}

void FileLockTable::RemoveDescriptor(int fd) {
    // A number left listed after its descriptor is closed could be reused for another file, which
    // a forked child would then replace with /dev/null.
    std::lock_guard lock(mutex_);
    std::erase(descriptors_, fd);
}

// Nothing is unlocked explicitly here: parent and child share the open file descriptions, so an
// unlock in the child would take the parent's locks away too.
void FileLockTable::ReleaseInChild() {
    std::lock_guard lock(mutex_);
    files_.clear();
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return;
    // dup3 closes the inherited descriptor and reuses its number in one step. The close-on-exec
    // flag is given again because a duplicate does not take it over from the source.
    for (int fd : descriptors_) dup3(nothing, fd, O_CLOEXEC);
    close(nothing);
}

}  // namespace orlo::engine

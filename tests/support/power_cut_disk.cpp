/*
 * Records file events and replays a prefix of them to work out what a disk could hold after a
 * power cut. Track and Record build the starting contents and the event list; CutAfter replays the
 * first events into a fresh Replay, then settles whatever is not yet durable with a seeded
 * generator, so the same events and seed give the same images. Restore writes such images to real
 * files. Contents belong to inodes and names only point to them, so syncing a file and syncing its
 * folder are separate steps towards surviving a cut.
 */
#include "tests/support/power_cut_disk.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace orlo::test {

namespace {

std::string FolderOf(const std::string& file) {
    const auto slash = file.find_last_of('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

void Apply(std::vector<std::uint8_t>& content, const PowerCutDisk::Event& change, std::int64_t from,
           std::int64_t to) {
    if (change.kind == PowerCutDisk::Kind::Truncate) {
        // A size change applies whole, whatever the range; only writes can be applied in part.
        content.resize(static_cast<std::size_t>(change.offset));
        return;
    }
    const auto end = static_cast<std::size_t>(change.offset + to);
    // When an earlier part of a torn write was lost, the growth here leaves zeros in its place.
    if (content.size() < end) content.resize(end);
    std::memcpy(content.data() + change.offset + from, change.bytes.data() + from,
                static_cast<std::size_t>(to - from));
}

// The replayed state of the disk: files by inode, names durable and pending.
struct Replay {
    struct Inode {
        std::vector<std::uint8_t> durable;
        // These point into the disk's event list, which must not change while the replay is in
        // use.
        std::vector<const PowerCutDisk::Event*> pending;  // writes and size changes
    };
    std::vector<Inode> inodes;
    std::map<std::string, int> live;                        // what the program sees
    std::map<std::string, int> durable;                     // what a cut keeps for sure
    std::vector<std::pair<std::string, int>> pendingNames;  // -1: removed

    void Run(const PowerCutDisk::Event& e) {
        using Kind = PowerCutDisk::Kind;
        const auto found = live.find(e.file);
        switch (e.kind) {
            case Kind::Create:
                // Creating a name again makes a new inode, so a durable older name still leads to
                // the old content until the folder is synced.
                inodes.push_back({});
                live[e.file] = static_cast<int>(inodes.size() - 1);
                pendingNames.emplace_back(e.file, live[e.file]);
                break;
            case Kind::Delete:
                live.erase(e.file);
                // The inode stays in the list, because a cut can bring the deleted name back with
                // its content.
                pendingNames.emplace_back(e.file, -1);
                break;
            case Kind::Write:
            case Kind::Truncate:
                if (found != live.end()) inodes[found->second].pending.push_back(&e);
                break;
            case Kind::Sync:
                if (found == live.end()) break;
                for (const auto* change : inodes[found->second].pending) {
                    Apply(inodes[found->second].durable, *change, 0,
                          static_cast<std::int64_t>(change->bytes.size()));
                }
                inodes[found->second].pending.clear();
                break;
            case Kind::SyncFolder: {
                // The event carries the name of a file in the folder, not of the folder itself:
                // "d/a.db" stands for "d".
                const std::string folder = FolderOf(e.file);
                std::vector<std::pair<std::string, int>> other;
                for (const auto& [name, inode] : pendingNames) {
                    if (FolderOf(name) != folder) {
                        other.emplace_back(name, inode);
                    } else if (inode < 0) {
                        durable.erase(name);
                    } else {
                        durable[name] = inode;
                    }
                }
                pendingNames = std::move(other);
                break;
            }
        }
    }
};

}  // namespace

void PowerCutDisk::Track(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (in) {
        initial_[file] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A file that does not exist is followed too, so its absence shows in the images.
    if (std::find(names_.begin(), names_.end(), file) == names_.end()) names_.push_back(file);
}

void PowerCutDisk::Record(Event event) {
    if (event.kind == Kind::Create &&
        std::find(names_.begin(), names_.end(), event.file) == names_.end()) {
        names_.push_back(event.file);
    }
    events_.push_back(std::move(event));
}

void PowerCutDisk::DelaySyncsOf(const std::string& file) {
    // From the last to the first, so that every sync moves once, also two before one write.
    for (std::size_t i = events_.size(); i-- > 0;) {
        if (events_[i].kind != Kind::Sync || events_[i].file != file) continue;
        std::size_t j = i + 1;
        // Looks for the next write to another file; without one the sync stays where it is.
        while (j < events_.size() && (events_[j].kind != Kind::Write || events_[j].file == file)) {
            ++j;
        }
        if (j == events_.size()) continue;
        Event sync = std::move(events_[i]);
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
        // Erasing the sync shifted that write from j to j - 1, so inserting at j puts the sync
        // directly behind it.
        events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(j), std::move(sync));
    }
}

PowerCutDisk::Images PowerCutDisk::CutAfter(std::size_t events, std::uint32_t seed) const {
    Replay replay;
    for (const auto& [name, content] : initial_) {
        replay.inodes.push_back({content, {}});
        // Tracked files start with both name and content durable, so they outlast a cut at 0
        // events.
        replay.live[name] = replay.durable[name] = static_cast<int>(replay.inodes.size() - 1);
    }
    events = std::min(events, events_.size());
    for (std::size_t i = 0; i < events; ++i) replay.Run(events_[i]);

    std::mt19937 coin(seed);
    auto heads = [&] { return (coin() & 1) != 0; };
    std::map<std::string, int> names = replay.durable;
    // Picks a prefix length from 0 to the number of pending changes: with two pending, none, the
    // first or both survive, but never the second alone.
    const std::size_t kept = coin() % (replay.pendingNames.size() + 1);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto& [name, inode] = replay.pendingNames[i];
        if (inode < 0) {
            names.erase(name);
        } else {
            names[name] = inode;
        }
    }
    // Compared by address below, so a write is torn only if it is the very last event replayed;
    // after a closing sync nothing is torn.
    const Event* last = events > 0 ? &events_[events - 1] : nullptr;
    Images images;
    // Names start as absent, including those created only after the cut, so that Restore removes
    // their files.
    for (const std::string& name : names_) images[name] = std::nullopt;
    for (const auto& [name, inode] : names) {
        const Replay::Inode& file = replay.inodes[static_cast<std::size_t>(inode)];
        std::vector<std::uint8_t> content = file.durable;
        for (const Event* change : file.pending) {
            const auto size = static_cast<std::int64_t>(change->bytes.size());
            if (change != last || change->kind != Kind::Write) {
                if (heads()) Apply(content, *change, 0, size);
                continue;
            }
            // Torn: sectors are counted from the start of the file.
            for (std::int64_t from = 0; from < size;) {
                // The end of the current sector, relative to the write's start. A write of 1000
                // bytes at offset 700 splits into 0-324, 324-836 and 836-1000, because the file's
                // sector borders lie at 1024 and 1536.
                const std::int64_t sectorEnd = (change->offset + from) / kSectorSize * kSectorSize +
                                               kSectorSize - change->offset;
                const std::int64_t to = std::min(size, sectorEnd);
                // Each piece gets its own toss, so a later sector may survive while an earlier one
                // is lost.
                if (heads()) Apply(content, *change, from, to);
                from = to;
            }
        }
        images[name] = std::move(content);
    }
    return images;
}

void PowerCutDisk::Restore(const Images& images) {
    for (const auto& [name, content] : images) {
        // No value means the name is gone, unlike an empty vector, which is written as an empty
        // file.
        if (!content) {
            unlink(name.c_str());
            continue;
        }
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content->data()),
                  static_cast<std::streamsize>(content->size()));
    }
}

}  // namespace orlo::test

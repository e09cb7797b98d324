// A model of a disk that loses power. It follows the changes a program makes to files
// and gives the files as a power cut after any of them would leave them. Rules:
// (1) a sync of a file makes its content and size durable; a sync of a folder, the
//     names created and removed in it;
// (2) until then each write and each size change of a file is kept or lost on its own
//     (a seeded coin), in their order where they overlap;
// (3) the latest write before the cut is torn: each 512-byte sector of it is kept or not;
// (4) name changes not yet durable survive as a prefix of their order (a journalled
//     file system keeps its metadata in order).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlo::test {

class PowerCutDisk {
  public:
    enum class Kind { Create, Write, Truncate, Sync, Delete, SyncFolder };
    struct Event {
        Kind kind;
        std::string file;
        std::int64_t offset = 0;  // of a write; the new size of a truncate
        std::vector<std::uint8_t> bytes;
    };
    // Every followed name and its content after a cut; nullopt for a name that is absent.
    using Images = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

    static constexpr std::int64_t kSectorSize = 512;

    // Takes the file as it is now (or its absence) as durable and follows its name.
    void Track(const std::string& file);
    void Record(Event event);
    std::size_t Count() const { return events_.size(); }
    const std::vector<Event>& Events() const { return events_; }

    // Plants a fault for tests of a test: every sync of `file` moves after the next write
    // to another file, as if the program synced after the write it should guard.
    void DelaySyncsOf(const std::string& file);

    // The files after a power cut that follows the first `events` events.
    Images CutAfter(std::size_t events, std::uint32_t seed) const;
    // Puts the images on the real disk: writes each file whole or removes it.
    static void Restore(const Images& images);

  private:
    std::map<std::string, std::vector<std::uint8_t>> initial_;  // tracked files that exist
    std::vector<std::string> names_;                            // every name followed
    std::vector<Event> events_;
};

}  // namespace orlo::test

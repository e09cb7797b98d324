/*
 * Takes the smallest of up to three figures: the machine-wide MemAvailable and the room left under
 * the cgroup limits in the v2 and the v1 layout. A source whose file is missing or unreadable
 * yields nothing and drops out, so both layouts are tried without finding out which one is
 * mounted.
 */
#include "platform/os/memory_status.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace orlo::platform {

namespace {

// Limits at or above this are the kernel's way of saying "no limit".
constexpr std::int64_t kNoLimit = std::int64_t{1} << 60;

// Only a whole, non-negative number counts: "max", "12kB", a negative value and one too large for
// stoll all give nothing.
std::optional<std::int64_t> ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") return std::nullopt;
    try {
        std::size_t used = 0;
        long long value = std::stoll(word, &used);
        if (used != word.size() || value < 0) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> MemAvailableBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    long long kib = 0;
    while (in >> key >> kib) {
        // Takes the unit off the line, and copes with lines that have none, so that the next key
        // starts cleanly.
        std::getline(in, unit);
        // The bound is tested before the multiplication, which therefore cannot overflow.
        if (key == "MemAvailable:") return kib > kNoLimit / 1024 ? kNoLimit : kib * 1024;
    }
    return std::nullopt;
}

// The cgroup path of this process for one hierarchy ("" for v2, else a v1 controller).
std::string OwnCgroupPath(const std::string& controller) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        // The added commas make whole names match: "memory" is found in "cpu,memory" but not in
        // "memory2".
        bool match = controller.empty() ? controllers.empty()
                                        : ("," + controllers + ",").find("," + controller + ",") !=
                                              std::string::npos;
        if (match) return line.substr(second + 1);
    }
    return "/";
}

// Smallest limit - usage over the folders from the process's own cgroup up to the mount root.
std::optional<std::int64_t> CgroupHeadroom(const std::string& mount, const std::string& own,
                                           const char* limitFile, const char* usageFile) {
    std::optional<std::int64_t> best;
    std::string path = own;
    // A limit on a parent binds its children too. For /a/b with 500 - 200 = 300 left and /a with
    // 400 - 350 = 50 left, the result is 50.
    for (;;) {
        std::string dir = mount + (path == "/" ? "" : path);
        auto limit = ReadNumber(dir + "/" + limitFile);
        if (limit && *limit < kNoLimit) {
            std::int64_t usage = ReadNumber(dir + "/" + usageFile).value_or(0);
            // Usage can stand above a limit that was lowered later; that counts as no room, not as
            // a negative amount.
            std::int64_t room = std::max<std::int64_t>(*limit - usage, 0);
            best = best ? std::min(*best, room) : room;
        }
        if (path.empty() || path == "/") break;
        auto slash = path.find_last_of('/');
        // "/a" becomes "/", so the mount root is looked at once before the loop ends.
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return best;
}

}  // namespace

std::int64_t AvailablePhysicalMemory() {
    std::optional<std::int64_t> avail = MemAvailableBytes();
    for (auto room :
         {CgroupHeadroom("/sys/fs/cgroup", OwnCgroupPath(""), "memory.max", "memory.current"),
          CgroupHeadroom("/sys/fs/cgroup/memory", OwnCgroupPath("memory"), "memory.limit_in_bytes",
                         "memory.usage_in_bytes")}) {
        if (room) avail = avail ? std::min(*avail, *room) : *room;
    }
    return avail.value_or(0);
}

}  // namespace orlo::platform

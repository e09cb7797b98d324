/*
 * Works out the data folder from an override or, failing that, from the environment, on each call.
 * The override is shared by all threads and touched only under overrideLock.
 */
#include "common/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace orlo::common {
namespace {

std::mutex overrideLock;
std::string overrideFolder;

std::string WithSlash(std::string folder) {
    // An empty folder becomes "/", so the result is never a relative path by accident.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// $HOME, else the password database's entry of the real user.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

}  // namespace

std::string DataFolderFor(std::string_view xdgDataHome, std::string_view home) {
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/') {
        return WithSlash(std::string(xdgDataHome)) + "orlo/";
    }
    return WithSlash(std::string(home)) + ".local/share/orlo/";
}

std::string DataFolder() {
    {
        // The lock covers only the test and the copy of the override; the environment is read
        // after it is released.
        std::lock_guard lock(overrideLock);
        if (!overrideFolder.empty()) return overrideFolder;
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return DataFolderFor(xdg != nullptr ? xdg : "", HomeFolder());
}

void SetDataFolderOverride(std::string folder) {
    std::lock_guard lock(overrideLock);
    // Empty must stay empty, since WithSlash would turn it into "/" and DataFolder would take that
    // for an override.
    overrideFolder = folder.empty() ? std::string() : WithSlash(std::move(folder));
}

}  // namespace orlo::common

/*
 * Turns an access mask into mode bits for others and adds them to a path, then to the entries
 * below it when it is a folder. A failed entry makes the result false, but the walk goes on to the
 * rest.
 */
#include "platform/os/access_rights.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace orlo::platform {
namespace {

namespace fs = std::filesystem;

// Adds the bits to one regular file or folder, never through a link.
bool AddOthersBits(const fs::path& path, std::uint32_t mask) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return false;
    if (fs::is_symlink(status)) return true;  // links carry no mode of their own
    const bool folder = fs::is_directory(status);
    if (!folder && !fs::is_regular_file(status)) return false;
    const unsigned bits = OthersModeOfMask(mask, folder);
    // No chmod when the bits are there already: only the owner may change a mode, yet such a file
    // counts as granted.
    if ((static_cast<unsigned>(status.permissions()) & bits) == bits) return true;
    return chmod(path.c_str(), (static_cast<unsigned>(status.permissions()) | bits) & 07777) == 0;
}

}  // namespace

// Execute alone gives 5 on a file; read gives 4 on a file but 5 on a folder.
unsigned OthersModeOfMask(std::uint32_t mask, bool folder) {
    const bool read = (mask & kGenericRead) != 0;
    const bool execute = (mask & (kGenericExecute | kGenericAll)) != 0;
    if (folder) return read || execute ? S_IROTH | S_IXOTH : 0;
    return (read || execute ? S_IROTH : 0) | (execute ? S_IXOTH : 0);
}

bool GrantAccess(const std::string& path, std::uint32_t mask, bool /*inherited*/) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return false;
    // AddOthersBits passes over links, so a link given as the path is resolved first.
    const fs::path top = fs::canonical(path, error);
    if (error || !AddOthersBits(top, mask)) return false;
    if (!fs::is_directory(status)) return true;
    bool all = true;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end;
         it.increment(error)) {
        // The call stands before all, so an earlier failure does not skip it.
        all = AddOthersBits(it->path(), mask) && all;
    }
    return all && !error;
}

bool GrantAccessToEveryone(const std::string& path, std::uint32_t mask) {
    return GrantAccess(path, mask, false);
}

}  // namespace orlo::platform

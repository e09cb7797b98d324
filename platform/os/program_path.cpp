/*
 * Returns the stored override if there is one, else reads the kernel's link to the running program
 * anew at each call.
 */
#include "platform/os/program_path.h"

#include <filesystem>
#include <mutex>

namespace orlo::platform {
namespace {

std::mutex override_mutex;
std::string override_path;

}  // namespace

std::string ProgramFilePath() {
    {
        std::lock_guard lock(override_mutex);
        if (!override_path.empty()) return override_path;
    }
    // With an error code read_symlink does not throw for a failed read; the caller gets an empty
    // path.
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void OverrideProgramFilePath(std::string path) {
    std::lock_guard lock(override_mutex);
    override_path = std::move(path);
}

}  // namespace orlo::platform

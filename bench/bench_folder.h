// The benchmarks' scratch folder: one fresh folder under the system's temporary folder per
// benchmark program, made on first use and removed when the program that made it exits
// normally (a forked child leaves it to its parent).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class BenchScratchFolder {
  public:
    BenchScratchFolder() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/orlo-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path_ = pattern;
    }
    ~BenchScratchFolder() {
        std::error_code ignored;
        if (getpid() == owner_) std::filesystem::remove_all(path_, ignored);
    }
    BenchScratchFolder(const BenchScratchFolder&) = delete;
    BenchScratchFolder& operator=(const BenchScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    pid_t owner_ = getpid();
};

inline std::string BenchFolder() {
    static BenchScratchFolder folder;
    return folder.Path();
}

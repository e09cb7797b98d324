// The benchmarks' scratch folder: one fresh folder under the system's temporary folder per
// benchmark program, made on first use.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::string BenchFolder() {
    static std::string folder = [] {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/orlo-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern;
    }();
    return folder;
}

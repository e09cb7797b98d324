// Sizes of this process from /proc/self/status, for peak memory figures measured in a fresh
// child process (a fork alone would start from the parent's resident pages).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlo::bench {

// A size line of /proc/self/status ("VmRSS:", "VmHWM:"), in KB. The peak (VmHWM) belongs to
// the process image: unlike getrusage's, it does not carry the parent's size over exec.
inline long StatusKB(const char* field) {
    long kb = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, field, length) == 0) {
                kb = std::atol(line + length);
                break;
            }
        }
        std::fclose(status);
    }
    return kb;
}

}  // namespace orlo::bench

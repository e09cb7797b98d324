// Helpers of the storage tests: the fault seam of the file layer wired to the shared
// fault injector, expectations on engine error codes, and raw file access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/file/database_file.h"
#include "tests/support/fault_injector.h"

namespace orlo::engine::testing {

// Routes the file layer's mutating operations through FaultInjector.
inline FileFault InjectedFileFault(FileOperation operation, std::int64_t size) {
    if (operation == FileOperation::Stat) return {};
    switch (test::FaultInjector::Next()) {
        case test::FaultAction::Fail:
            return {EIO, -1};
        case test::FaultAction::TornExit:
            return {EIO, size / 2};
        default:
            return {};
    }
}

// Runs `body` and expects an EZEMException with `code`.
#define EXPECT_ENGINE_ERROR(code, ...)                                                     \
    do {                                                                                   \
        try {                                                                              \
            __VA_ARGS__;                                                                   \
            ADD_FAILURE() << "expected engine error " << (code) << ", nothing was raised"; \
        } catch (const ::orlo::engine::EZEMException& e) {                                 \
            EXPECT_EQ(e.NativeError(), (code)) << e.what();                                \
        }                                                                                  \
    } while (0)

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orlo::engine::testing

// The record identifier: 6 bytes whose meaning belongs to the record manager that issued
// it; everybody else only copies it (always 6 bytes) and compares it through that record
// manager.
#pragma once

#include <array>
#include <cstdint>

namespace orlo::engine {

constexpr std::int32_t kRecordIDSize = 6;
using TZEMRecordID = std::array<std::uint8_t, kRecordIDSize>;

}  // namespace orlo::engine

// Kinds of database page (the u16 PageType of the page header) and their display
// names, used in messages about pages of the wrong kind.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::engine {

enum TZEMPageType : std::uint16_t {
    ptUnknown = 0,
    ptEmpty = 1,
    ptEAM = 2,
    ptPFS = 3,
    ptFileSystemDirectory = 4,
    ptActiveSessionList = 5,
    ptTableList = 6,
    ptTableLocks = 7,
    ptTableMetaData = 8,
    ptTableMostUpdated = 9,
    ptTableRecord = 10,
    ptTableBlob = 11,
    ptTableIndex = 12,
};

// Raises `code` naming both types when they differ.
void CheckPageType(std::uint16_t found, std::uint16_t expected, std::int32_t code);

}  // namespace orlo::engine

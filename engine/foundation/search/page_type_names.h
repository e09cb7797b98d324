// Display names of the thirteen kinds of database page, indexed by the page type code of
// the page header (0 to 12); a larger code is the caller's error to report.
#pragma once

#include <array>
#include <string_view>

namespace orlo::engine {

inline constexpr std::array<std::string_view, 13> kPageTypeNames = {
    "Unknown Page",
    "Empty Page",
    "EAM Page",
    "PFS Page",
    "FileSystemDirectory Page",
    "ActiveSessionList Page",
    "TableList Page",
    "TableLocks Page",
    "TableMetaData Page",
    "TableMostUpdated Page",
    "TableRecord Page",
    "TableBlob Page",
    "TableIndex Page",
};

}  // namespace orlo::engine

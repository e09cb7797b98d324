/*
 * Translates page type codes into names and checks that a page has the type its reader expects.
 * Both public functions draw on one table of names, but they treat a code outside it differently:
 * asking for its name is an error, while a mismatch report spells out the number.
 */
#include "engine/storage/page_types.h"

#include <array>

#include "engine/foundation/engine_exception.h"

namespace orlo::engine {

namespace {

// The position in the table is the page type code, for instance 4 for the system directory and 6
// for the table list, so the order must not change and a new type goes at the end.
constexpr std::array<const char*, 13> kNames = {"Unknown Page",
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
                                                "TableIndex Page"};

// A damaged page may carry any type; its name must not raise a second error.
std::string NameForMessage(std::uint16_t pageType) {
    return pageType < kNames.size() ? kNames[pageType]
                                    : "Unknown Page Type: (" + std::to_string(pageType) + ")";
}

}  // namespace

std::string GetPageTypeName(std::uint16_t pageType) {
    // Codes 0 to 12 have names; 13 is the first to raise the error.
    if (pageType >= kNames.size()) {
        throw EZEMException::CreateFmt(30382, "Unknown Page Type: (%d)", pageType);
    }
    return kNames[pageType];
}

// The caller supplies the error code, so the same mismatch can be told apart by where it was
// found.
void CheckPageType(std::uint16_t found, std::uint16_t expected, std::int32_t code) {
    if (found == expected) return;
    throw EZEMException::CreateFmt(code, "Wrong page type. Found '%s', but expecting: '%s'",
                                   NameForMessage(found), NameForMessage(expected));
}

}  // namespace orlo::engine

#include "engine/storage/file/page_types.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/search/page_type_names.h"

namespace orlo::engine {

namespace {

// A damaged page may carry any type; its name must not raise a second error.
std::string NameForMessage(std::uint16_t pageType) {
    if (pageType < kPageTypeNames.size()) return std::string(kPageTypeNames[pageType]);
    return "Unknown Page Type: (" + std::to_string(pageType) + ")";
}

}  // namespace

void CheckPageType(std::uint16_t found, std::uint16_t expected, std::int32_t code) {
    if (found == expected) return;
    throw EZEMException::CreateFmt(code, "Wrong page type. Found '%s', but expecting: '%s'",
                                   NameForMessage(found), NameForMessage(expected));
}

}  // namespace orlo::engine

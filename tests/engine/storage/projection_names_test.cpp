// A cursor's projection finds its fields and numbers clashing aliases through the names'
// upper-case hashes (TZEMLocalCursor::HashedProjectionNamesAllowed) as it does by comparing
// each name with every column's: the visible columns (names, physical numbers, types) or the
// error, for random column lists with repeated names in other cases and letters beyond ASCII
// that upper-case alike in windows-1250, and projections with missing fields, repeated
// fields and aliases that clash with each other and with their numbered forms.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/session/local_cursor.h"
#include "tests/support/engine_error.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"

namespace orlo::engine::testing {
namespace {

constexpr std::uint32_t kSeed = 20261215;

// Names that upper-case alike in groups: ASCII cases, "\xE8" and "\xC8" (c and C with caron),
// "\xB9" and "\xA9" (s and S with caron), and names whose numbered forms are names too.
const char* const kNames[] = {"Ab",       "AB",       "ab",     "A",       "a",
                              "\xE8islo", "\xC8ISLO", "\xB9um", "\xA9UM",  "X",
                              "X_1",      "x_2",      "Price",  "PRICE_1", "name"};

std::string Projected(const std::shared_ptr<const TZEMFieldDefs>& columns,
                      const std::vector<std::string>& fields,
                      const std::vector<std::string>& aliases) {
    TZEMLocalCursor cursor;
    cursor.FieldDefs = columns;
    try {
        cursor.SetProjection(fields, aliases);
    } catch (const EZEMException& error) {
        return "error " + std::to_string(error.NativeError()) + ": " + error.what();
    }
    std::ostringstream shown;
    for (std::int32_t i = 0; i < cursor.VisibleFieldDefs->GetCount(); ++i) {
        const TZEMFieldDef& column = *cursor.VisibleFieldDefs->GetFieldDef(i);
        shown << column.Name << ' ' << column.PhysicalFieldNo << ' '
              << static_cast<int>(column.AdvancedType) << ';';
    }
    return shown.str();
}

TEST(ProjectionNames, HashedLookupsShowWhatComparingEveryNameShows) {
    const test::LocaleScope czech("cs_CZ", "windows-1250");
    std::mt19937 random(kSeed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto name = [&] { return std::string(kNames[pick(std::size(kNames))]); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(kSeed));
        // Names may repeat (a table's copy of its columns refuses that, this list is made
        // by hand), so that the first column a name denotes counts.
        auto columns = std::make_shared<TZEMFieldDefs>();
        for (std::size_t n = 1 + pick(8); n > 0; --n) {
            TZEMFieldDef* column = columns->AddFieldDef();
            column->Name = name();
            column->SetDataType(pick(2) == 0 ? aftInteger : aftString, 10);
        }
        std::vector<std::string> fields, aliases;
        for (std::size_t n = 1 + pick(6); n > 0; --n) {
            fields.push_back(pick(10) == 0 ? "Missing" : name());
            aliases.push_back(pick(3) == 0 ? "" : name());
        }
        const std::string compared = [&] {
            const test::ScopedSwitch off(TZEMLocalCursor::HashedProjectionNamesAllowed, false);
            return Projected(columns, fields, aliases);
        }();
        EXPECT_EQ(Projected(columns, fields, aliases), compared);
    }
}

}  // namespace
}  // namespace orlo::engine::testing

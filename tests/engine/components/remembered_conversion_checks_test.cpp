// The remembered answer to whether a cursor's shared lists convert against the answer worked
// out afresh: random asks over pairs of lists that are released and made again (where the
// allocator may put a new list where a released one lay), more pairs than a thread
// remembers, and one constraint list asked with column lists that differ.
#include "engine/components/remembered_conversion_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "engine/components/definition_conversions.h"

namespace orlo::engine {
namespace {

// Columns 11 and 12, or 11 alone.
std::shared_ptr<const TZEMFieldDefs> Columns(bool withTwelve) {
    auto defs = std::make_shared<TZEMFieldDefs>();
    for (std::int32_t id = 11; id <= (withTwelve ? 12 : 11); ++id) {
        TZEMFieldDef* field = defs->AddFieldDef();
        field->Name = "C" + std::to_string(id);
        field->SetDataType(aftInteger, 0);
        field->ObjectID = id;
        field->PhysicalFieldNo = defs->GetCount() - 1;
    }
    return defs;
}

// A primary key on no column (never looked at), then NOT NULL or CHECK on column 11 or 12.
std::shared_ptr<const TZEMConstraintDefs> Constraints(bool check, bool onTwelve) {
    auto defs = std::make_shared<TZEMConstraintDefs>();
    defs->AddPrimaryKey()->TargetID = 99;
    TZEMConstraintDef* constraint =
        check ? static_cast<TZEMConstraintDef*>(defs->AddCheck()) : defs->AddNotNull();
    constraint->TargetID = onTwelve ? 12 : 11;
    return defs;
}

TEST(RememberedConversionChecks, AnswerAsTheCheckOfThePairAskedAbout) {
    const std::uint32_t seed = 20261217;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto coin = [&] { return random() % 2 == 0; };
    // More of each than a thread remembers pairs of.
    std::array<std::shared_ptr<const TZEMFieldDefs>, 5> columns;
    std::array<std::shared_ptr<const TZEMConstraintDefs>, 5> constraints;
    for (auto& list : columns) list = Columns(coin());
    for (auto& list : constraints) list = Constraints(coin(), coin());
    for (int step = 0; step < 2000; ++step) {
        const std::size_t c = random() % columns.size(), k = random() % constraints.size();
        switch (random() % 8) {
            case 0:
                columns[c].reset();
                columns[c] = Columns(coin());
                break;
            case 1:
                constraints[k].reset();
                constraints[k] = Constraints(coin(), coin());
                break;
            default:
                break;
        }
        const bool fresh =
            EngineDefsConvertToAdvFieldDefs(*columns[c], *columns[c], *constraints[k]);
        ASSERT_EQ(SharedDefsConvertToAdvFieldDefs(columns[c], constraints[k]), fresh)
            << "step " << step;
    }
}

}  // namespace
}  // namespace orlo::engine

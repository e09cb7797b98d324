// A few answers per thread in a ring, each with its pair of lists held weakly: while a weak
// pointer lives, its control block does, so no other list can be owned through the same
// block, and owning the same block is being the same list.
#include "engine/components/remembered_conversion_checks.h"

#include <array>
#include <cstddef>

#include "engine/components/definition_conversions.h"
#include "engine/components/same_list_owner.h"

namespace orlo::engine {
namespace {

struct Answer {
    std::weak_ptr<const TZEMFieldDefs> storedDefs;
    std::weak_ptr<const TZEMConstraintDefs> constraintDefs;
    bool converts = false;
};

// A statement's tables and the few a program alternates between.
constexpr std::size_t kAnswers = 4;

struct Answers {
    std::array<Answer, kAnswers> ring;
    std::size_t next = 0;
};

}  // namespace

bool SharedDefsConvertToAdvFieldDefs(
    const std::shared_ptr<const TZEMFieldDefs>& storedDefs,
    const std::shared_ptr<const TZEMConstraintDefs>& constraintDefs) {
    thread_local Answers answers;
    for (const Answer& answer : answers.ring) {
        if (SameOwner(answer.storedDefs, storedDefs) &&
            SameOwner(answer.constraintDefs, constraintDefs)) {
            return answer.converts;
        }
    }
    // The stored columns shown as they are stand for any visible ones.
    const bool converts =
        EngineDefsConvertToAdvFieldDefs(*storedDefs, *storedDefs, *constraintDefs);
    answers.ring[answers.next] = {storedDefs, constraintDefs, converts};
    answers.next = (answers.next + 1) % kAnswers;
    return converts;
}

}  // namespace orlo::engine

// The message form of the framework's database error.
#include "engine/components/framework/database_error.h"

#include "engine/components/framework/component.h"

namespace orlo::engine {

void DatabaseError(std::string_view message, const TComponent* component) {
    if (component != nullptr && !component->GetName().empty()) {
        throw EDatabaseError(component->GetName() + ": " + std::string(message));
    }
    throw EDatabaseError(std::string(message));
}

}  // namespace orlo::engine

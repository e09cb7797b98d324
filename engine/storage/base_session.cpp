// Named objects of a session.
#include "engine/storage/base_session.h"

#include <algorithm>

namespace orlo::engine {

// Keeps the session's named objects in an owning list with at most one object per ID, searched
// linearly. Adding destroys the earlier holder of the ID first, so pointers obtained from
// FindNamedObjectByID for it dangle afterwards. The object must not be null.
void TZEMBaseSession::AddNamedObject(std::unique_ptr<TZEMSessionNamedObject> object) {
    DeleteNamedObject(object->ObjectID);
    NamedObjects.push_back(std::move(object));
}

TZEMSessionNamedObject* TZEMBaseSession::FindNamedObjectByID(std::int32_t id) const {
    for (const auto& object : NamedObjects) {
        if (object->ObjectID == id) return object.get();
    }
    return nullptr;
}

void TZEMBaseSession::DeleteNamedObject(std::int32_t id) {
    auto found = std::find_if(NamedObjects.begin(), NamedObjects.end(),
                              [id](const auto& object) { return object->ObjectID == id; });
    if (found != NamedObjects.end()) NamedObjects.erase(found);
}

}  // namespace orlo::engine

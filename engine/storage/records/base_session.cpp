// Named objects of a session.
#include "engine/storage/records/base_session.h"

#include <algorithm>

#include "engine/storage/metadata/meta_object_def.h"

namespace orlo::engine {

// The earlier object is looked up before the new one is stored; afterwards the search could not
// tell the two apart by key.
void TZEMBaseSession::AddNamedObject(std::unique_ptr<TZEMSessionNamedObject> object) {
    const TZEMSessionNamedObject* earlier = object->ObjectID == -1
                                                ? FindNamedObject(object->Name)
                                                : FindNamedObjectByID(object->ObjectID);
    // Removal goes by address, so other objects with the same name or number stay. When nothing
    // was found, earlier is null and matches no held object.
    std::erase_if(NamedObjects, [earlier](const auto& held) { return held.get() == earlier; });
    NamedObjects.push_back(std::move(object));
}

TZEMSessionNamedObject* TZEMBaseSession::FindNamedObject(const std::string& name) const {
    for (const auto& object : NamedObjects) {
        if (SameMetaName(object->Name, name)) return object.get();
    }
    return nullptr;
}

// Objects known by name may all have ObjectID -1, so searching for -1 gives just the first of
// them.
TZEMSessionNamedObject* TZEMBaseSession::FindNamedObjectByID(std::int32_t id) const {
    for (const auto& object : NamedObjects) {
        if (object->ObjectID == id) return object.get();
    }
    return nullptr;
}

void TZEMBaseSession::DeleteNamedObject(std::int32_t id) {
    auto found = std::find_if(NamedObjects.begin(), NamedObjects.end(),
                              [id](const auto& object) { return object->ObjectID == id; });
    // Erasing destroys the object, so pointers to it obtained from the Find methods must not be
    // used afterwards.
    if (found != NamedObjects.end()) NamedObjects.erase(found);
}

}  // namespace orlo::engine

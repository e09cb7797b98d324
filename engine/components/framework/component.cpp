// Ownership and free notifications of TComponent.
#include "engine/components/framework/component.h"

#include <algorithm>

#include "engine/components/framework/names.h"

namespace orlo::engine {

namespace {

// Keeps the ownership tree and the notification links between components. A component joins its
// owner's list in its constructor and leaves it in its destructor, which first tells its
// notification partners and then frees its own children. Notification links are stored on both
// sides, so either partner can clear the other's entry when it dies.
void Erase(std::vector<TComponent*>& list, TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Everyone that asked is told first, while this object is still whole.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        // The back link goes before the call, so the partner no longer points here whatever its
        // Notification does. The destructors of derived classes have already run, so a receiver
        // may compare the pointer but not use derived members.
        Erase(other->freeNotifies_, this);
        other->Notification(this, opRemove);
    }
    while (!components_.empty()) {
        TComponent* child = components_.back();
        // Detaching the child first clears its owner_, so its destructor does not come back to
        // this list.
        RemoveComponent(child);
        delete child;
    }
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
    name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* child : components_) {
        if (!name.empty() && SameText(child->name_, name)) return child;
    }
    return nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
        freeNotifies_.push_back(component);
        // The link is mutual: whichever of the two dies first tells the other, not just the one
        // that asked.
        component->freeNotifies_.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component == nullptr) return;
    Erase(freeNotifies_, component);
    Erase(component->freeNotifies_, this);
}

void TComponent::Loaded() {
    loading_ = false;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove) Erase(components_, component);
}

void TComponent::InsertComponent(TComponent* component) {
    components_.push_back(component);
    component->owner_ = this;
    // Reached from the new component's base constructor, so an override of Notification sees an
    // object whose derived part does not exist yet.
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    Notification(component, opRemove);
    // Repeats what the base Notification does, so the entry goes even when an override does not
    // call the base.
    Erase(components_, component);
    component->owner_ = nullptr;
}

}  // namespace orlo::engine

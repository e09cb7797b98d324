// TComponent: the base of every data-access component. A component may own others (it frees
// them when it dies), knows its name and its owner, and tells the components that asked for
// it (FreeNotification) when it goes away. Components are built in code, never read from a
// form: `Loading` is true from BeginLoading to Loaded, as a caller that restores properties
// in bulk wants it. Rules: (1) an owned component leaves its owner's list before it is freed;
// (2) every component holding a free notification on another is told before that one dies.
#pragma once

#include <string>
#include <vector>

namespace orlo::engine {

enum TOperation { opInsert, opRemove };

class TComponent {
  public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& GetName() const { return name_; }
    virtual void SetName(const std::string& name);
    TComponent* GetOwner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    std::int32_t ComponentCount() const { return static_cast<std::int32_t>(components_.size()); }
    // The owned component of that name (compared without regard to case), or nil.
    TComponent* FindComponent(const std::string& name) const;

    // Asks to be told (Notification opRemove) when `component` is freed.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    bool Loading() const { return loading_; }
    // Designing is never set by the programs; a caller may mark a component as designed.
    bool Designing() const { return designing_; }
    void SetDesigning(bool value) { designing_ = value; }
    void BeginLoading() { loading_ = true; }
    // Closes the loading phase; descendants finish deferred work here.
    virtual void Loaded();

  protected:
    // `component` was inserted into or is being removed from this one's world.
    virtual void Notification(TComponent* component, TOperation operation);
    // Room for `more` components beyond those owned now, so that adding them moves the list
    // at most once.
    void ReserveComponents(std::size_t more) { components_.reserve(components_.size() + more); }

  private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    std::string name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    bool loading_ = false;
    bool designing_ = false;
};

}  // namespace orlo::engine

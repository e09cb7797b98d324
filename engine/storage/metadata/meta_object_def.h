// The base of every metadata definition (a name and an engine-wide object id) and of
// the lists that own them. A list owns its definitions in insertion order, holds only
// definitions of its own kind, and frees a definition when it is deleted, replaced,
// cleared or destroyed. Names compare after upper-casing in the system locale. The stream
// form starts every definition with its name (length byte, characters) and its id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TZEMMetaObjectDef {
  public:
    TZEMMetaObjectDef() = default;
    virtual ~TZEMMetaObjectDef() = default;
    TZEMMetaObjectDef(const TZEMMetaObjectDef&) = delete;
    TZEMMetaObjectDef& operator=(const TZEMMetaObjectDef&) = delete;

    // Copies every field of the definition's kind that source has, deep-copying values.
    virtual void Assign(const TZEMMetaObjectDef& source);
    // Leaves the definition as Assign leaves a copy of it: the base carries every field.
    virtual void BecomeOwnCopy() {}
    virtual void LoadFromStream(TStream& stream);
    // Refuses (CheckStorable) before it writes the first byte.
    virtual void SaveToStream(TStream& stream) const;
    // Raises the write code of the first name that its stored form cannot hold.
    virtual void CheckStorable() const;

    std::string Name;
    std::int32_t ObjectID = -1;
};

class TZEMMetaObjectDefs {
  public:
    TZEMMetaObjectDefs() = default;
    virtual ~TZEMMetaObjectDefs() = default;
    TZEMMetaObjectDefs(const TZEMMetaObjectDefs&) = delete;
    TZEMMetaObjectDefs& operator=(const TZEMMetaObjectDefs&) = delete;

    virtual std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // Appends and returns the position.
    virtual std::int32_t Add(std::unique_ptr<TZEMMetaObjectDef> definition);
    // A new empty definition of the list's kind, appended. The base has no kind: 30339.
    virtual TZEMMetaObjectDef* AddNew();
    // Clears the list, then appends each definition as it is read; a failure keeps those
    // read so far.
    virtual void LoadFromStream(TStream& stream);
    // Every definition is checked before the first byte is written.
    virtual void SaveToStream(TStream& stream) const;
    // Raises for the first definition that its stored form cannot hold.
    void CheckAllStorable() const;
    // A copy of source; a name met twice raises 10424. Assigning a list to itself keeps it.
    virtual void Assign(const TZEMMetaObjectDefs& source);
    // The same copy of a list known to hold no name twice (a copy Assign made): no name is
    // looked up.
    void AssignDistinct(const TZEMMetaObjectDefs& source);
    // What Assign would leave in a copy of the list, made in place: a name met twice raises
    // 10424 at the same definition, and each definition before it becomes its own copy.
    void BecomeOwnCopy();
    // Takes source's definitions in place of its own, without copies or checks, leaving
    // source empty: source is a list of the same class.
    void TakeItems(TZEMMetaObjectDefs& source) noexcept { items_ = std::move(source.items_); }
    virtual void Delete(std::int32_t position);
    virtual void Insert(std::int32_t position, std::unique_ptr<TZEMMetaObjectDef> definition);
    virtual void Move(std::int32_t from, std::int32_t to);
    virtual void Clear();

    TZEMMetaObjectDef* GetItem(std::int32_t position) const {
        if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) {
            RaisePositionOutOfRange();
        }
        return items_[static_cast<std::size_t>(position)].get();
    }
    // Replaces (and frees) the definition at position.
    void SetItem(std::int32_t position, std::unique_ptr<TZEMMetaObjectDef> definition);
    std::int32_t IndexOfName(std::string_view name) const;
    TZEMMetaObjectDef* FindByName(std::string_view name) const;
    std::int32_t IndexOfObjectID(std::int32_t id) const;
    TZEMMetaObjectDef* FindByObjectID(std::int32_t id) const;

  protected:
    [[noreturn]] static void RaisePositionOutOfRange();
    // Whether the list may hold the definition (every kind in the base).
    virtual bool HoldsKind(const TZEMMetaObjectDef& definition) const;
    // The class name that error messages show.
    virtual const char* ClassName() const { return "TZEMMetaObjectDefs"; }
    // AddNew of a list of Definition: a new empty one appended, without the kind check of Add.
    template <typename Definition>
    Definition* AddOwnKind() {
        auto definition = std::make_unique<Definition>();
        Definition* added = definition.get();
        items_.push_back(std::move(definition));
        return added;
    }

  private:
    TZEMMetaObjectDef* CheckedKind(std::unique_ptr<TZEMMetaObjectDef>& definition) const;
    // Assign, checking the names only when asked.
    void Copy(const TZEMMetaObjectDefs& source, bool checkNames);

    std::vector<std::unique_ptr<TZEMMetaObjectDef>> items_;
};

// Upper-cases the letters a to z only.
std::string AsciiUpperCase(std::string_view text);
// Upper-cases single-byte text of the system code page by the system locale's rules.
std::string AnsiUpperCase(std::string_view text);

// Whether AnsiUpperCase(a) == AnsiUpperCase(b), without copies where both are ASCII.
bool SameUpperCase(std::string_view a, std::string_view b);
// Test-only switch of SameUpperCase: off, both texts are checked for ASCII and compared
// byte by byte instead of eight bytes at a time.
struct UpperCaseNames {
    static inline bool WordsAllowed = true;
};
// Whether two names are equal after upper-casing both by the system locale.
bool SameMetaName(std::string_view a, std::string_view b);

}  // namespace orlo::engine

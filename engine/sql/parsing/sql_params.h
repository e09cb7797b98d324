// The parameters handed in beside a statement's text: an ordered list of named engine
// values that owns its items. The lexer copies each value it binds into its token, so
// changes to the list after a lexer is built never reach that lexer's statements; a list
// handed over shared is read in place instead, and no one changes its items after that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/values/variant.h"

namespace orlo::engine {

class TZEMSQLParam : public TZEMVariant {
  public:
    std::string Name;
};

class TZEMSQLParams {
  public:
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    // Raises std::out_of_range ("List index out of bounds (n)") outside 0 to Count - 1.
    TZEMSQLParam& GetItem(std::int32_t index) const;
    // A new null item without a name at the end of the list.
    TZEMSQLParam& Add();
    // Empties the list; its items, made null and nameless, serve the next Adds.
    void Clear();
    // The first item whose whole name equals name, compared after upper-casing both by the
    // system locale; nil when there is none.
    TZEMSQLParam* FindParam(std::string_view name) const;

    // Test switch: false frees the items as the list is emptied and makes each one new.
    static inline bool SpareItemsAllowed = true;

  private:
    std::vector<std::unique_ptr<TZEMSQLParam>> items_;
    std::vector<std::unique_ptr<TZEMSQLParam>> spare_;  // null and nameless, as Add makes them
};

// Where a lexer takes its parameter values: a list it copies each value out of, or a shared
// list whose items it reads in place, holding the list while a value it handed out lives.
struct TZEMParamSource {
    TZEMParamSource(const TZEMSQLParams* list) : List(list) {}
    TZEMParamSource(std::shared_ptr<const TZEMSQLParams> shared)
        : List(shared.get()), Shared(std::move(shared)) {}

    const TZEMSQLParams* List = nullptr;
    std::shared_ptr<const TZEMSQLParams> Shared;
};

}  // namespace orlo::engine

// TParam / TParams: named values handed to a statement or a range: a name, a field type,
// a direction and a value in the foundation's variant form (unbound means never set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {

// Scoped: the storage engine's page types use the same short names.
enum class TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
  public:
    std::string Name;
    TFieldType DataType = ftUnknown;
    TParamType ParamType = TParamType::ptInput;
    bool Bound = false;

    const TVariantValue& GetValue() const { return value_; }
    // Binds the value; the field type follows the value's kind when none was given.
    void SetValue(const TVariantValue& value);
    bool IsNull() const { return value_.VType == varEmpty || value_.VType == varNull; }
    void Clear();
    void Assign(const TParam& source);

  private:
    TVariantValue value_;
};

class TParams {
  public:
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TParam& operator[](std::int32_t index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
    void Clear() { items_.clear(); }
    TParam* FindParam(const std::string& name) const;
    // Raises EDatabaseError "Parameter '%s' not found" when there is none.
    TParam& ParamByName(const std::string& name) const;
    void Assign(const TParams& source);
    // Values of `source` into the parameters of the same names.
    void AssignValues(const TParams& source);

  private:
    std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace orlo::engine

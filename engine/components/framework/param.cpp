// Parameters and parameter lists.
#include "engine/components/framework/param.h"

#include "engine/components/framework/database_error.h"
#include "engine/components/framework/names.h"

namespace orlo::engine {

namespace {

// Keeps named parameter values and derives a field type from a value's variant kind when none was
// given. SetValue stores the value and marks it bound, while the list owns its parameters and
// finds them by name. Copying a list rebuilds it; AssignValues only updates the parameters already
// there.
TFieldType FieldTypeOfVariant(std::uint16_t kind) {
    switch (kind) {
        case varSmallint:
        case varShortInt:
        case varByte:
            return ftSmallint;
        case varInteger:
            return ftInteger;
        case varWord:
            return ftWord;
        case varLongWord:
        case varInt64:
            // An unsigned 32-bit value can reach 4294967295, beyond a signed 32-bit integer, so it
            // takes the 64-bit type.
            return ftLargeint;
        case varSingle:
        case varDouble:
            return ftFloat;
        case varCurrency:
            return ftCurrency;
        case varDate:
            return ftDateTime;
        case varBoolean:
            return ftBoolean;
        case varOleStr:
            return ftWideString;
        case varString:
            return ftString;
        default:
            return ftUnknown;
    }
}

}  // namespace

void TParam::SetValue(const TVariantValue& value) {
    value_ = value;
    // A type once set stays, even if a later value is of another kind. A null leaves it unknown,
    // so the next value can still decide it.
    if (DataType == ftUnknown) DataType = FieldTypeOfVariant(value.VType);
    Bound = true;
}

// Only the value becomes null: DataType and Bound stay as they were.
void TParam::Clear() {
    value_ = TVariantValue{};
    value_.VType = varNull;
}

void TParam::Assign(const TParam& source) {
    Name = source.Name;
    DataType = source.DataType;
    ParamType = source.ParamType;
    Bound = source.Bound;
    value_ = source.value_;
}

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType) {
    auto param = std::make_unique<TParam>();
    param->Name = name;
    param->DataType = dataType;
    param->ParamType = paramType;
    items_.push_back(std::move(param));
    return *items_.back();
}

TParam* TParams::FindParam(const std::string& name) const {
    for (const auto& param : items_) {
        // With duplicate names the first one is returned.
        if (SameText(param->Name, name)) return param.get();
    }
    return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
    TParam* param = FindParam(name);
    if (param == nullptr) DatabaseError("Parameter '" + name + "' not found");
    return *param;
}

void TParams::Assign(const TParams& source) {
    if (&source == this) return;
    items_.clear();
    for (const auto& param : source.items_) {
        // The arguments are placeholders, since Assign overwrites name, type and direction along
        // with the value.
        CreateParam(ftUnknown, "", TParamType::ptUnknown).Assign(*param);
    }
}

void TParams::AssignValues(const TParams& source) {
    for (const auto& param : source.items_) {
        // Names missing here are skipped. Assign carries over type, direction and Bound too, so an
        // unbound source parameter makes its match unbound.
        if (TParam* own = FindParam(param->Name)) own->Assign(*param);
    }
}

}  // namespace orlo::engine

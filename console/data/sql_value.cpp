/*
 * Builds typed variant values and binds them to a query's named parameters. Each builder pairs a
 * type tag with the member that holds the content, and the two must agree.
 */
#include "console/data/sql_value.h"

#include <utility>

#include "engine/components/query.h"

namespace orlo::console {

using engine::TVariantValue;

namespace {

template <typename T>
TVariantValue Value(std::uint16_t type, T TVariantValue::*member, T content) {
    TVariantValue value;
    value.VType = type;
    value.*member = std::move(content);
    return value;
}

}  // namespace

TVariantValue SqlText(const std::string& text) {
    return Value(engine::varString, &TVariantValue::Ansi, text);
}

TVariantValue SqlInt(std::int64_t number) {
    // The narrower tag is used wherever it fits: 2147483647 goes as varInteger, 3000000000 as
    // varInt64.
    const bool fits = number >= INT32_MIN && number <= INT32_MAX;
    return Value(fits ? engine::varInteger : engine::varInt64, &TVariantValue::Integer, number);
}

TVariantValue SqlFloat(double number) {
    return Value(engine::varDouble, &TVariantValue::Real, number);
}

TVariantValue SqlDateTime(engine::TDateTime moment) {
    // Shares the Real member with SqlFloat; only the tag marks it as a date.
    return Value(engine::varDate, &TVariantValue::Real, moment);
}

TVariantValue SqlBool(bool flag) {
    return Value(engine::varBoolean, &TVariantValue::Boolean, flag);
}

TVariantValue SqlNull() {
    TVariantValue value;
    value.VType = engine::varNull;
    return value;
}

void BindParams(engine::TZEMQuery& query, const SqlParams& params) {
    // Parameters of the text that the list does not name are left untouched.
    for (const SqlParam& param : params) query.ParamByName(param.name).SetValue(param.value);
}

}  // namespace orlo::console

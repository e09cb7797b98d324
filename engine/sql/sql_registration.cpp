// The storage engine's expression parser, answered by TZEMExpression.
#include "engine/sql/sql_registration.h"

#include "engine/foundation/engine_exception.h"
#include "engine/sql/default_value_expression.h"
#include "engine/sql/expression.h"
#include "engine/storage/session/local_cursor.h"

namespace orlo::engine {
namespace {

TZEMLocalCursor* LocalCursor(TZEMCursor* cursor) {
    auto* local = dynamic_cast<TZEMLocalCursor*>(cursor);
    if (local == nullptr) throw EZEMException(30202, "Value is Null");
    return local;
}

class TSqlExpressionParser final : public TZEMExpressionParser {
  public:
    // A fresh parse of an expression default, so that nothing evaluated by the test
    // (ROWNUM, say) is carried into the first record.
    std::unique_ptr<TZEMCursorExpression> ParseDefault(const TZEMVariant& value) override {
        if (!IsDefaultValueExpression(value)) return nullptr;
        auto expression = std::make_unique<TZEMExpression>();
        expression->TryParse(value.GetAsString());
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> ParseFilter(TZEMCursor* cursor, const std::string& text,
                                                      bool caseInsensitive,
                                                      bool partialCompare) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->ParseFilter(LocalCursor(cursor), text, partialCompare, caseInsensitive);
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> BuildLocateCondition(
        TZEMCursor* cursor, const std::string& fieldNames, bool caseInsensitive, bool partialKey,
        const std::vector<TZEMVariant*>& keyValues) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->BuildLocateCondition(LocalCursor(cursor), fieldNames, keyValues,
                                         caseInsensitive, partialKey);
        return expression;
    }

    std::unique_ptr<TZEMCursorExpression> BuildComparison(
        TZEMCursor* cursor, const std::string& fieldName, const TZEMVariant& value,
        std::uint8_t comparisonOperator) override {
        auto expression = std::make_unique<TZEMExpression>();
        expression->BuildComparison(LocalCursor(cursor), fieldName, comparisonOperator, value);
        return expression;
    }
};

}  // namespace

void RegisterSqlExpressionParser() {
    static TSqlExpressionParser parser;
    RegisterExpressionParser(&parser);
}

}  // namespace orlo::engine

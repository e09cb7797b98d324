// Stand-in for the parts of the expression interface that the storage engine calls
// while the SQL processor that parses expressions is not part of the build: no text is
// taken as an expression, so every column default is a plain constant. This file goes
// away when the real parser provides these definitions.
#include "engine/foundation/engine_exception.h"
#include "engine/sql/expression.h"

namespace orlo::engine {

TZEMExpression::TZEMExpression() = default;

TZEMExpression::~TZEMExpression() = default;

bool TZEMExpression::TryParse(std::string_view) {
    return false;
}

// No expression is ever parsed, so there is never a tree to evaluate.
TZEMVariant* TZEMExpression::GetValue(bool) {
    return nullptr;
}

// Without a tree an expression has no condition and gives no index conditions.
bool TZEMExpression::IsEmpty() const {
    return true;
}

bool TZEMExpression::GetBooleanValue() {
    throw EZEMException(30110, "Value is Null");
}

void TZEMExpression::SetRecordBuffer(std::uint8_t*, bool) {}

void TZEMExpression::CollectScanConditions(TZEMIndexDefs*, TZEMScanSearchConditionArray*,
                                           std::int32_t) {}

bool TZEMExpression::ExtendScanCondition(TZEMScanSearchCondition*, TZEMIndexDef*) {
    return false;
}

void TZEMExpression::RemoveScanConditionNodes(TZEMScanSearchConditionArray*, std::int32_t,
                                              std::int32_t) {}

void TZEMExpression::AddToRoot(TZEMExpressionNode*) {}

bool IsDefaultValueExpression(const TZEMVariant&) {
    return false;
}

}  // namespace orlo::engine

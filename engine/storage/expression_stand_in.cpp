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

// Filters and search conditions need the parser: a blank filter is refused as the parser
// refuses it, anything else is not available yet.
void TZEMExpression::ParseFilter(TZEMCursor*, const std::string& text, bool, bool) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw EZEMException(30119, "Blank SQL command");
    }
    throw EZEMException(30040, "Not implemented yet");
}

void TZEMExpression::BuildLocateCondition(TZEMCursor*, const std::string& fieldNames, bool, bool,
                                          const std::vector<TZEMVariant*>& keyValues) {
    std::int32_t names = 1;
    for (const char c : fieldNames) names += c == ';' ? 1 : 0;
    if (names != static_cast<std::int32_t>(keyValues.size())) {
        throw EZEMException::CreateFmt(
            30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)", names,
            static_cast<std::int32_t>(keyValues.size()));
    }
    throw EZEMException(30040, "Not implemented yet");
}

void TZEMExpression::BuildComparison(TZEMCursor*, const std::string&, const TZEMVariant&,
                                     std::uint8_t) {
    throw EZEMException(30040, "Not implemented yet");
}

// Without a tree there is no column reference to bind.
void TZEMExpression::BindToCursor(TZEMExpression*, TZEMCursor*, std::uint8_t, TZEMCursor*) {}

bool IsDefaultValueExpression(const TZEMVariant&) {
    return false;
}

}  // namespace orlo::engine

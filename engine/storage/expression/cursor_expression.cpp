// The registration point of the expression parser and the default that serves until the
// SQL processor registers: every default is a constant, a blank filter is refused as the
// parser refuses it, and any other filter or search by expression raises 30040.
#include "engine/storage/expression/cursor_expression.h"

#include <atomic>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {
namespace {

class TConstantsOnlyParser final : public TZEMExpressionParser {
  public:
    std::unique_ptr<TZEMCursorExpression> ParseDefault(const TZEMVariant&) override {
        return nullptr;
    }

    std::unique_ptr<TZEMCursorExpression> ParseFilter(TZEMCursor*, const std::string& text, bool,
                                                      bool) override {
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
            throw EZEMException(30119, "Blank SQL command");
        }
        throw EZEMException(30040, "Not implemented yet");
    }

    std::unique_ptr<TZEMCursorExpression> BuildLocateCondition(
        TZEMCursor*, const std::string& fieldNames, bool, bool,
        const std::vector<TZEMVariant*>& keyValues) override {
        std::int32_t names = 1;
        for (const char c : fieldNames) names += c == ';' ? 1 : 0;
        if (names != static_cast<std::int32_t>(keyValues.size())) {
            throw EZEMException::CreateFmt(
                30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)", names,
                static_cast<std::int32_t>(keyValues.size()));
        }
        throw EZEMException(30040, "Not implemented yet");
    }

    std::unique_ptr<TZEMCursorExpression> BuildComparison(TZEMCursor*, const std::string&,
                                                          const TZEMVariant&,
                                                          std::uint8_t) override {
        throw EZEMException(30040, "Not implemented yet");
    }
};

TConstantsOnlyParser constantsOnly;
std::atomic<TZEMExpressionParser*> registered{nullptr};

}  // namespace

void RegisterExpressionParser(TZEMExpressionParser* parser) {
    registered.store(parser, std::memory_order_release);
}

TZEMExpressionParser& ExpressionParser() {
    TZEMExpressionParser* parser = registered.load(std::memory_order_acquire);
    return parser != nullptr ? *parser : constantsOnly;
}

}  // namespace orlo::engine

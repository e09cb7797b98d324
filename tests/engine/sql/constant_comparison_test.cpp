// Comparisons of two constants answering from the code they kept
// (TZEMExprNodeComparison::ConstantAnswersKeptAllowed), against comparing the values at every
// evaluation: operands changed between evaluations (texts differing in case or length only,
// numbers, texts that convert and do not, NULLs), under each operator; the user's collation
// changed between evaluations; and the console's reports, whose parameters are compared with
// a constant, for several users, against SQLite. Fixed seed, printed with a mismatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/variant.h"
#include "engine/sql/expressions/expr_node_comparison.h"
#include "engine/sql/expressions/expression.h"
#include "setup/schema/console_schema.h"
#include "tests/engine/sql/ddl_test_database.h"
#include "tests/engine/sql/expression_dump.h"
#include "tests/engine/sql/report_span.h"
#include "tests/engine/sql/switched_selects.h"
#include "tests/support/locale_scope.h"
#include "tests/support/scoped_switch.h"
#include "tests/support/sqlite_oracle.h"

namespace orlo::engine {
namespace {

constexpr std::uint32_t kSeed = 20261215;
bool& kKept = TZEMExprNodeComparison::ConstantAnswersKeptAllowed;

// The condition's answer, or its error's code.
std::string Answer(TZEMExpression& condition) {
    try {
        return condition.GetBooleanValue() ? "T" : "F";
    } catch (const EZEMException& e) {
        return "error " + std::to_string(e.NativeError());
    }
}

// Puts value into the constant operand i of the condition's comparison, as a parameter's
// new value or a kept parse's new constant does.
void SetOperand(TZEMExpression& condition, std::int32_t i, const TZEMVariant& value) {
    TZEMVariant& operand = *condition.Root->Child(i)->GetValue();
    if (value.IsNull()) {
        operand.Clear(value.DataType());
        operand.SetNull();
        return;
    }
    operand.SetData(value.Data(), value.DataSize(), value.DataType(), true);
}

TEST(ConstantComparisons, KeptAnswersFollowTheOperandsAsComparingEachTime) {
    const std::vector<std::function<void(TZEMVariant&)>> values = {
        [](TZEMVariant& v) { v.SetAsString("*"); },
        [](TZEMVariant& v) { v.SetAsString("ann"); },
        [](TZEMVariant& v) { v.SetAsString("Ann"); },
        [](TZEMVariant& v) { v.SetAsString("ann "); },
        [](TZEMVariant& v) { v.SetAsString("an"); },
        [](TZEMVariant& v) { v.SetAsString("12"); },
        [](TZEMVariant& v) { v.SetAsString("x1"); },
        [](TZEMVariant& v) { v.SetAsInteger(12); },
        [](TZEMVariant& v) { v.SetAsInteger(-3); },
        [](TZEMVariant& v) { v.SetAsLargeInt(12); },
        [](TZEMVariant& v) { v.SetAsFloat(12.0); },
        [](TZEMVariant& v) { v.SetAsFloat(-0.5); },
        [](TZEMVariant& v) {
            v.Clear(dtString);
            v.SetNull();
        },
        [](TZEMVariant& v) {
            v.Clear(dtInteger);
            v.SetNull();
        }};
    std::mt19937 random(kSeed);
    for (const char* const op : {"=", "<>", "<", ">", "<=", ">="}) {
        const std::string text = std::string("'a' ") + op + " 'b'";
        const std::unique_ptr<TZEMExpression> kept = testing::ParseConditionText(text);
        const std::unique_ptr<TZEMExpression> fresh = testing::ParseConditionText(text);
        std::size_t leftNo = 0, rightNo = 0;
        for (int step = 0; step < 300; ++step) {
            // Often the same operands again, as every row of a scan asks.
            if (step == 0 || random() % 3 == 0) {
                leftNo = random() % values.size();
                rightNo = random() % values.size();
            }
            TZEMVariant left, right;
            values[leftNo](left);
            values[rightNo](right);
            for (TZEMExpression* condition : {kept.get(), fresh.get()}) {
                SetOperand(*condition, 0, left);
                SetOperand(*condition, 1, right);
            }
            std::string keptAnswer, freshAnswer;
            {
                const test::ScopedSwitch on(kKept, true);
                keptAnswer = Answer(*kept);
            }
            {
                const test::ScopedSwitch off(kKept, false);
                freshAnswer = Answer(*fresh);
            }
            ASSERT_EQ(keptAnswer, freshAnswer)
                << text << " step " << step << " with values " << leftNo << " and " << rightNo
                << " (seed " << kSeed << ")";
        }
    }
}

TEST(ConstantComparisons, KeptAnswersFollowTheUsersCollation) {
    // "ch" sorts after "h" in Czech, before it in English.
    const std::unique_ptr<TZEMExpression> condition = testing::ParseConditionText("'ch' > 'h'");
    for (const bool kept : {true, false}) {
        const test::ScopedSwitch path(kKept, kept);
        {
            const test::LocaleScope czech("cs_CZ", "windows-1250");
            EXPECT_EQ(Answer(*condition), "T");
            EXPECT_EQ(Answer(*condition), "T");
        }
        const test::LocaleScope english("en_US", "windows-1252");
        EXPECT_EQ(Answer(*condition), "F");
    }
}

TEST(ConstantComparisons, ReportsForEachUserGiveTheOldPathsAndSqlitesRows) {
    testing::SqlDatabase db;
    test::SqliteOracle oracle;
    db.Run(std::string(setup::ConsoleSchemaScript()));
    oracle.Execute(testing::kConsoleSqliteSchema);
    std::mt19937 random(kSeed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    testing::AddReportBills(
        60, pick, [&] { return pick(2) == 0 ? "ann" : "bob"; },
        [&] { return std::to_string(pick(90)) + ".5"; },
        [&](const std::string& insert, const std::string& engine, const std::string& sqlite) {
            db.Run(insert + engine + ")");
            oracle.Execute(insert + sqlite + ")");
        });
    for (const char* const user : {"*", "ann", "*", "bob", "nobody", "*"}) {
        const testing::ReportSpan span{"November", 0, 30, user};
        for (const testing::SwitchedSelect& select : testing::ReportSelects(span)) {
            SCOPED_TRACE(select.engine + " for " + user + " (seed " + std::to_string(kSeed) + ")");
            testing::ExpectRowsOfBothPathsAndSqlite(kKept, select, span, oracle,
                                                    "compares every time");
        }
    }
}

}  // namespace
}  // namespace orlo::engine

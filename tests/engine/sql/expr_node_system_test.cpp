// LASTAUTOINC over a real table: the session's last counter value after appends, its
// field's type, and a field or table that is not there.
#include "engine/sql/functions/expr_node_system.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/data_types.h"
#include "tests/engine/sql/operator_tables.h"
#include "tests/support/engine_error.h"

namespace orlo::engine::testing {
namespace {

// Builds small tables with the inherited MakeTable and points a system node with the eoLastAutoinc
// operator straight at them, so no SQL text is parsed. The counter value, or the error code, then
// comes out of the node's GetValue.
class LastAutoinc : public OperatorTables {};

TEST_F(LastAutoinc, GivesTheSessionsLastCounterValue) {
    MakeTable("T", {{"Id", false, ftAutoInc}, {"V", true}}, {{nullptr, "a"}, {nullptr, "b"}});
    // The column is declared "Id" and asked for as "id", so the lookup has to ignore case.
    TZEMExprNodeSystem node(eoLastAutoinc, false, "T", "id", "db", "");
    TZEMVariant* value = node.GetValue();
    EXPECT_EQ(node.GetDataType(), aftAutoInc);
    EXPECT_EQ(value->DataType(), dtLargeInt);
    EXPECT_EQ(value->GetAsLargeInt(), 2);
    MakeTable("U", {{"Id", false, ftAutoInc}}, {{nullptr}, {nullptr}, {nullptr}});
    TZEMExprNodeSystem other(eoLastAutoinc, false, "U", "Id", "db", "");
    // U counts for itself: three appends give 3, whatever T reached before.
    EXPECT_EQ(other.GetValue()->GetAsLargeInt(), 3);
}

TEST_F(LastAutoinc, AMissingFieldOrTable) {
    MakeTable("T", {{"Id", false, ftAutoInc}}, {});
    const struct {
        const char* table;
        const char* field;
        std::int32_t code;
    } cases[] = {{"T", "Nope", 30337}, {"Missing", "Id", 10303}};
    for (const auto& c : cases) {
        // The node is built outside the checked call, so a wrong name must raise from GetValue and
        // not from the constructor.
        TZEMExprNodeSystem node(eoLastAutoinc, false, c.table, c.field, "db", "");
        EXPECT_EQ(test::RaisedEngineError([&] { node.GetValue(); }).NativeError(), c.code)
            << c.table << "." << c.field;
    }
}

}  // namespace
}  // namespace orlo::engine::testing

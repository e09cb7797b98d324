// TZEMTableReference: turning a reference into a left-deep join.
#include "engine/sql/statements/table_reference.h"

#include <utility>

#include "engine/sql/statements/sql_union.h"

namespace orlo::engine {

// Builds the left-deep tree of a FROM clause in place: each MakeJoin pushes the node's present
// content one level down, so A, then B, then C gives ((A, B), C) with the root object's address
// unchanged. Constructor and destructor are defined here because the owned TZEMSQLUnion is only
// forward-declared in the header.
TZEMTableReference::TZEMTableReference() = default;
TZEMTableReference::~TZEMTableReference() = default;

// Must cover every field: one left out would stay on the join node instead of moving down into
// Left.
void TZEMTableReference::SwapContent(TZEMTableReference& other) {
    std::swap(Kind, other.Kind);
    std::swap(DatabaseFileName, other.DatabaseFileName);
    std::swap(TableName, other.TableName);
    std::swap(Alias, other.Alias);
    std::swap(Password, other.Password);
    std::swap(InMemory, other.InMemory);
    std::swap(Natural, other.Natural);
    std::swap(JoinKind, other.JoinKind);
    std::swap(Left, other.Left);
    std::swap(Right, other.Right);
    std::swap(UsingFields, other.UsingFields);
    std::swap(OnCondition, other.OnCondition);
    std::swap(Subquery, other.Subquery);
    std::swap(Database, other.Database);
}

void TZEMTableReference::MakeJoin(std::unique_ptr<TZEMTableReference> right, std::uint8_t joinKind,
                                  bool natural) {
    auto left = std::make_unique<TZEMTableReference>();
    // The new node holds defaults, so after the swap this one has no alias, conditions or sides
    // left over.
    SwapContent(*left);
    Kind = TZEMTableReferenceKind::Join;
    JoinKind = joinKind;
    Natural = natural;
    Left = std::move(left);
    Right = std::move(right);
}

}  // namespace orlo::engine

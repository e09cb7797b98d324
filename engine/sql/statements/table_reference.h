// TZEMTableReference: one FROM entry of a SELECT, or one side of a join - a table, a join
// of two references, or a derived table. Joins stay left-deep: adding a join moves the
// reference's content into Left and the newly parsed reference into Right. The reference
// owns its sides, its conditions, its subquery and the database component that opens it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/sql/expressions/expression.h"

namespace orlo::engine {

class TZEMSQLUnion;

enum class TZEMTableReferenceKind : std::uint8_t { Table = 0, Join = 1, Derived = 2 };

class TZEMTableReference {
  public:
    TZEMTableReference();
    ~TZEMTableReference();
    TZEMTableReference(const TZEMTableReference&) = delete;
    TZEMTableReference& operator=(const TZEMTableReference&) = delete;

    // The content moves into a new Left; right becomes Right; this becomes the join.
    void MakeJoin(std::unique_ptr<TZEMTableReference> right, std::uint8_t joinKind, bool natural);
    void SwapContent(TZEMTableReference& other);
    // The alias the reference answers to: its alias, else its table name.
    const std::string& Name() const { return Alias.empty() ? TableName : Alias; }

    TZEMTableReferenceKind Kind = TZEMTableReferenceKind::Table;
    std::string DatabaseFileName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    bool InMemory = false;
    bool Natural = false;
    std::uint8_t JoinKind = 0;  // the join operator's numbering: CROSS 0 ... FULL 4
    std::unique_ptr<TZEMTableReference> Left;
    std::unique_ptr<TZEMTableReference> Right;
    std::vector<std::string> UsingFields;
    std::unique_ptr<TZEMExpression> OnCondition;
    std::unique_ptr<TZEMSQLUnion> Subquery;
    std::unique_ptr<TZEMDatabase> Database;
};

}  // namespace orlo::engine

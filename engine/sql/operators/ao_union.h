// TZEMAOUnion: UNION, INTERSECT and EXCEPT of two query results. Invariants: (1) both
// inputs are prepared (materialised, or a scan) while the union is created, under the read
// locks of their tables; (2) each union column reads one paired field of the current side's
// result table, counted among its shown fields; (3) every form but UNION ALL merges inputs
// sorted on the paired fields, and every form without ALL removes duplicates by a unique
// index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/ao.h"

namespace orlo::engine {

class TZEMAOUnion final : public TZEMAO {
  public:
    enum : std::uint8_t { ukUnion = 0, ukIntersect = 1, ukExcept = 2 };

    // fields: the CORRESPONDING BY list, or none; corresponding pairs by name, else by
    // position; distinct for the forms without ALL. bind1 and bind2 reach the inputs'
    // Prepare. Raises 10336 (kind), 10337 (empty BY list), 10339 (no pair), 20225/20226.
    TZEMAOUnion(std::unique_ptr<TZEMAO> left, std::unique_ptr<TZEMAO> right, std::uint8_t unionKind,
                TZEMAO* bind1, TZEMLocalCursor* bind2, bool corresponding, bool distinct,
                const TZEMFields* fields);

    // "*" denotes every column (a set operation shows all it pairs); a name as for every
    // operator.
    std::int32_t ResolveSelectListAgain(const std::string& fieldName, const std::string& tableName,
                                        bool onlyShown, bool keepHidden,
                                        std::vector<std::int32_t>* result, bool reveal) override;
    void FirstRaw() override;
    void NextRaw() override;
    bool EofRaw() override;

    bool AtEnd = false;
    std::uint8_t UnionKind = ukUnion;
    // Paired field numbers, among the shown fields of each input's result table.
    std::vector<std::int32_t> LeftColumns;
    std::vector<std::int32_t> RightColumns;
    // Last row comparison: 0 equal, 1 left lower, 2 left higher.
    std::uint8_t Comparison = 0;
    bool Restart = false;
    bool FromLeft = true;

  protected:
    // Until materialised the columns read the inputs' shown fields.
    bool ReadsByPhysicalNo() const override;

  private:
    void PrepareInputs(TZEMAO* bind1, TZEMLocalCursor* bind2);
    [[noreturn]] void RaiseCompare(std::size_t pair, const std::exception& error) const;
    void PairColumns(bool corresponding, const TZEMFields* fields);
    void AddUnionColumn(std::int32_t leftNo, std::int32_t rightNo);
    // Each input reads through an index over its paired fields.
    void OrderInputs();
    void CompareRows();
    void UseLeftRow();
    void UseRightRow();
    void NextUnionAll();
    void NextUnionDistinct();
    void NextIntersect();
    void NextExcept();
    TZEMVariant leftValue_;
    TZEMVariant rightValue_;
};

}  // namespace orlo::engine

// TZEMScanRecordReads: the column references inside the aggregates of an operator over one
// table scan that read an integer or FLOAT column of the scanned table. For one row at a time
// they read the column from the record the scan's dataset stands on instead of through the
// operators between, as the dataset's own read would: the same record, bytes and NULL.
// Outside a row every reference reads through its operator again. A grouping that reads the
// scan's cursor itself has them read the record the cursor reads into instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMAO;
class TZEMExprNode;
class TZEMExprNodeField;
class TZEMExpression;
class TZEMFieldDef;
class TZEMTable;

class TZEMScanRecordReads {
  public:
    // The references bound to owner inside the aggregates of the expressions, where owner's
    // input is a table scan; none otherwise.
    void Collect(TZEMAO& owner, const std::vector<TZEMExpression*>& expressions);
    void Clear();
    // Whether every column reference inside the aggregates is one of these reads.
    bool ReadsEveryField() const { return collected_ && reads_.size() == fields_; }
    // Rows read record, the record of the scan's cursor, instead of the dataset's (nil: the
    // dataset's again).
    void ReadCursorRecord(std::uint8_t* record) { cursorRecord_ = record; }

    // While it lasts, the references read the scan's current record (where the dataset
    // stands on one).
    class Row {
      public:
        explicit Row(TZEMScanRecordReads& reads);
        ~Row();
        Row(const Row&) = delete;
        Row& operator=(const Row&) = delete;

      private:
        TZEMScanRecordReads& reads_;
        bool reading_ = false;
    };

    // Off: the references always read through their operators (tests compare both ways).
    static inline bool Allowed = true;

  private:
    void CollectNode(TZEMAO& owner, TZEMExprNode& node, bool inAggregate);
    struct Read {
        TZEMExprNodeField* Node;
        const TZEMFieldDef* Layout;
        std::int32_t PhysicalNo;
    };
    std::vector<Read> reads_;
    // Column references inside the aggregates, read here or not.
    std::size_t fields_ = 0;
    bool collected_ = false;
    TZEMTable* table_ = nullptr;
    std::uint8_t* cursorRecord_ = nullptr;
};

}  // namespace orlo::engine

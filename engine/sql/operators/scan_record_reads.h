// TZEMScanRecordReads: the column references inside the aggregates of an operator over one
// table scan, or over an inner or cross join of table scans that streams its rows, that read
// an integer or FLOAT column of a scanned table. For one row at a time they read the column
// from the record the scan's dataset stands on instead of through the operators between, as
// the dataset's own read would: the same record, bytes and NULL (a streamed inner join's row
// is the rows its inputs' datasets stand on, never a NULL filling). Outside a row every
// reference reads through its operator again. A grouping that reads the scan's cursor itself
// has them read the record the cursor reads into instead.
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
struct TZEMFieldLink;
class TZEMTable;

class TZEMScanRecordReads {
  public:
    // The references bound to owner inside the aggregates of the expressions, where owner's
    // input is a table scan, or with joined (and JoinedScansAllowed) a streamed inner or cross
    // join of table scans; none otherwise. A join's are cleared before it stops streaming.
    void Collect(TZEMAO& owner, const std::vector<TZEMExpression*>& expressions,
                 bool joined = false);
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
    // Off: only the references of an operator over one table scan read its record, those
    // through a join read through the operators (tests compare both ways).
    static inline bool JoinedScansAllowed = true;

  private:
    void CollectNode(TZEMAO& owner, TZEMExprNode& node, bool inAggregate);
    // The table scan that owner's input reads the column from, and the column's number there;
    // nil where it reads otherwise.
    static TZEMAO* ScanOf(TZEMAO& owner, const TZEMFieldLink& column, std::int32_t& scanNo);
    struct Read {
        TZEMExprNodeField* Node;
        // In tables_ and records_.
        std::size_t TableNo;
        const TZEMFieldDef* Layout;
        std::int32_t PhysicalNo;
    };
    std::vector<Read> reads_;
    // Column references inside the aggregates, read here or not.
    std::size_t fields_ = 0;
    bool collected_ = false;
    // The scans' tables the reads read, each once, and within a row the record each stands
    // on.
    std::vector<TZEMTable*> tables_;
    std::vector<std::uint8_t*> records_;
    std::uint8_t* cursorRecord_ = nullptr;
};

}  // namespace orlo::engine

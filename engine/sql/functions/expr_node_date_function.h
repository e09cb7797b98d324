// TZEMExprNodeDateFunction: the date functions. NOW (SYSDATE, CURRENT_TIMESTAMP),
// CURRENT_DATE and CURRENT_TIME read the local clock at each evaluation, through a clock
// that tests may replace; TODATE and TOSTRING own the compiled format string of their
// constant format; EXTRACT takes one part of a date or time. Children: [argument], none for
// the clock functions.
#pragma once

#include <ctime>
#include <memory>
#include <string_view>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/functions/date_formater.h"

namespace orlo::engine {

// The parts EXTRACT reads.
enum : std::uint8_t { epYear, epMonth, epDay, epHour, epMinute, epSecond };

class TZEMExprNodeDateFunction final : public TZEMExprNode {
  public:
    // The clock functions.
    explicit TZEMExprNodeDateFunction(std::uint8_t op)
        : TZEMExprNode(TZEMExprNodeKind::Other, op) {}
    // TODATE and TOSTRING with their format (engine code page).
    TZEMExprNodeDateFunction(std::uint8_t op, std::string_view format);
    // EXTRACT of a part (epYear ... epSecond).
    TZEMExprNodeDateFunction(std::uint8_t op, std::uint8_t part);

    TZEMVariant* GetValue() override;
    // DATETIME, DATE or TIME; STRING for TOSTRING, WORD for EXTRACT.
    std::uint8_t GetDataType() override;
    // TOSTRING: the longest text of its format; the others 0.
    std::int32_t GetDataSize() override;

    // The clock of NOW and its kin: wall-clock time, read as local time with localtime_r.
    // Nil puts back clock_gettime(CLOCK_REALTIME).
    using Clock = timespec (*)();
    static void SetClock(Clock clock);

    std::unique_ptr<TDateFormater> Formatter;
    std::uint8_t Part = epYear;
};

}  // namespace orlo::engine

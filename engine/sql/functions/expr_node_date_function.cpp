// The date functions. The clock is one process-wide function pointer, read atomically; the
// local time of its reading is taken once per evaluation, so the date and time parts agree.
#include "engine/sql/functions/expr_node_date_function.h"

#include <atomic>
#include <ctime>
#include <stdexcept>

#include "engine/components/framework/database_error.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/date_time.h"

namespace orlo::engine {
namespace {

// Evaluates the date operators of a SQL expression node into the node's own Value and returns its
// address, so the next evaluation overwrites the last result. The three clock operators finish in
// a first switch, before child 0 is touched, because their nodes have no child. The other
// operators evaluate child 0 and branch on its value; a null argument leaves Value cleared to the
// result type with nothing set. TODATE and TOSTRING work through Formatter, which only the
// constructor taking a format fills, and EXTRACT through Part, so operator and constructor must
// match.
timespec SystemClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::atomic<TZEMExprNodeDateFunction::Clock> gClock{&SystemClock};

// The local date (stored day number) and time (milliseconds since midnight).
TZEMStoredDateTime LocalNow() {
    // The pointer is loaded once and then called, so a clock swapped in by SetClock meanwhile
    // takes effect at the next reading.
    const timespec now = gClock.load()();
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    TZEMStoredDateTime stamp{};
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 are encoded as year 2024, month 1.
    stamp.Date = EncodeStoredDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A leap second reads as the last second of the minute.
    stamp.Time =
        EncodeStoredTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                         static_cast<int>(now.tv_nsec / 1000000));
    return stamp;
}

// The caller passes the error code, so the same text tells a failed evaluation (30130) from a
// failed type question (30287).
[[noreturn]] void UnknownOperator(std::int32_t code, std::uint8_t op) {
    throw EZEMException::CreateFmt(code, "Unknown operator: '%s'",
                                   std::string(GetOperatorName(op)));
}

}  // namespace

TZEMExprNodeDateFunction::TZEMExprNodeDateFunction(std::uint8_t op, std::string_view format)
    : TZEMExprNode(TZEMExprNodeKind::Other, op),
      Formatter(std::make_unique<TDateFormater>(format)) {}

TZEMExprNodeDateFunction::TZEMExprNodeDateFunction(std::uint8_t op, std::uint8_t part)
    : TZEMExprNode(TZEMExprNodeKind::Other, op), Part(part) {}

void TZEMExprNodeDateFunction::SetClock(Clock clock) {
    gClock.store(clock != nullptr ? clock : &SystemClock);
}

TZEMVariant* TZEMExprNodeDateFunction::GetValue() {
    switch (Operator) {
        case eoNow:
            Value.Clear(dtDateTime);
            Value.SetAsStoredDateTime(LocalNow());
            return &Value;
        case eoCurrentDate:
            Value.Clear(dtDate);
            // Each clock operator takes a reading of its own, so CURRENT_DATE and CURRENT_TIME
            // evaluated on either side of midnight can belong to different days.
            Value.SetAsStoredDate(LocalNow().Date);
            return &Value;
        case eoCurrentTime:
            Value.Clear(dtTime);
            Value.SetAsStoredTime(LocalNow().Time);
            return &Value;
        default:
            break;
    }
    const TZEMVariant* argument = Child(0)->GetValue();
    switch (Operator) {
        case eoToDate: {
            if (argument->IsNull()) {
                Value.Clear(dtDateTime);
                return &Value;
            }
            // A text that is no date under the format raises the framework's conversion
            // error, as a field given such a text does.
            TZEMStoredDateTime stamp{};
            try {
                stamp = Formatter->ParseDateTime(argument->GetAsString());
            } catch (const std::invalid_argument& e) {
                throw EConvertError(e.what());
            }
            // A date part of 1899-12-30 gives a TIME, then a time of 0 a DATE.
            if (stamp.Date == DateDelta) {
                Value.Clear(dtTime);
                Value.SetAsStoredTime(stamp.Time);
            } else if (stamp.Time == 0) {
                Value.Clear(dtDate);
                Value.SetAsStoredDate(stamp.Date);
            } else {
                Value.Clear(dtDateTime);
                Value.SetAsStoredDateTime(stamp);
            }
            return &Value;
        }
        case eoToString:
            if (argument->IsNull()) {
                Value.Clear(dtString);
                return &Value;
            }
            {
                const std::string text = Formatter->FormatDateTime(argument->GetAsStoredDateTime());
                Value.Clear(dtString);
                Value.SetAsString(text);
            }
            return &Value;
        case eoExtract: {
            if (argument->IsNull()) {
                Value.Clear(dtWord);
                return &Value;
            }
            int parts[6] = {};
            // Relies on the order of the ep constants: year, month and day index parts 0 to 2,
            // hour, minute and second 3 to 5. Only the half that holds Part is decoded; the other
            // slots stay 0.
            if (Part <= epDay) {
                DecodeStoredDate(argument->GetAsStoredDate(), parts[0], parts[1], parts[2]);
            } else {
                // Milliseconds are cut off first: 45,296,789 ms is 45,296 s, which gives hour 12,
                // minute 754 % 60 = 34 and second 56.
                const std::int32_t seconds = argument->GetAsStoredTime() / 1000;
                parts[3] = seconds / 3600, parts[4] = seconds / 60 % 60, parts[5] = seconds % 60;
            }
            Value.Clear(dtWord);
            Value.SetAsWord(static_cast<std::uint16_t>(parts[Part]));
            return &Value;
        }
        default:
            UnknownOperator(30130, Operator);
    }
}

std::uint8_t TZEMExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case eoNow:
            return aftDateTime;
        case eoCurrentDate:
            return aftDate;
        case eoCurrentTime:
            return aftTime;
        case eoToDate:
            // This type follows from the format alone, while GetValue picks the type from each
            // parsed value, so a text whose time is midnight still arrives as a DATE.
            return Formatter->GetResultDataType();
        case eoToString:
            return aftString;
        case eoExtract:
            return aftWord;
        default:
            UnknownOperator(30287, Operator);
    }
}

std::int32_t TZEMExprNodeDateFunction::GetDataSize() {
    // Formatter is read for eoToString alone, since clock and EXTRACT nodes have none.
    return Operator == eoToString ? Formatter->GetResultLength() : 0;
}

}  // namespace orlo::engine

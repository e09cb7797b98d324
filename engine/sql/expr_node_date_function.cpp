// The clock functions.
#include "engine/sql/expr_node_date_function.h"

#include <chrono>
#include <ctime>

#include "engine/foundation/data_types.h"
#include "engine/foundation/date_time.h"
#include "engine/foundation/engine_exception.h"

namespace orlo::engine {
namespace {

// The local date (stored day number) and time (milliseconds since midnight).
TZEMStoredDateTime LocalNow() {
    // Date and time both derive from this single reading, so they cannot fall on different sides
    // of midnight: at 23:59:59.999 the stamp keeps the date that belongs to that time.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The broken-down time stops at whole seconds, so the fraction comes from the epoch count:
    // 1700000000123 % 1000 gives 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // Fills the caller's own struct; plain localtime would share one static buffer between
    // threads.
    localtime_r(&seconds, &local);
    TZEMStoredDateTime stamp{};
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 arrives as 124, 2, 5 and is encoded
    // as 2024, 3, 5.
    stamp.Date = EncodeStoredDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    stamp.Time =
        EncodeStoredTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return stamp;
}

}  // namespace

TZEMVariant* TZEMExprNodeDateFunction::GetValue() {
    const TZEMStoredDateTime now = LocalNow();
    switch (Operator) {
        case eoNow:
            Value.Clear(dtDateTime);
            Value.SetAsStoredDateTime(now);
            break;
        case eoCurrentDate:
            Value.Clear(dtDate);
            Value.SetAsStoredDate(now.Date);
            break;
        case eoCurrentTime:
            Value.Clear(dtTime);
            Value.SetAsStoredTime(now.Time);
            break;
        default:
            throw EZEMException::CreateFmt(30338, "Unknown operator: '%s'",
                                           std::string(GetOperatorName(Operator)));
    }
    // Points into the node itself, so the next evaluation overwrites this result.
    return &Value;
}

std::uint8_t TZEMExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case eoCurrentDate:
            return aftDate;
        case eoCurrentTime:
            return aftTime;
        // eoNow takes this branch, matching the dtDateTime value that GetValue builds.
        default:
            return aftDateTime;
    }
}

}  // namespace orlo::engine

// Cancelling a paid bill from the sales review: only a paid bill (number above 0) that is
// not cancelled yet, and only after the password and the operator's yes to the question;
// anything else does nothing and says nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orlo::console {

class Bills;
class ServerMessages;

struct ReviewBillCancel {
    Bills& bills;
    ServerMessages& messages;
    std::function<bool()> askPassword;  // true when the operator typed the password
};

// True when the bill was cancelled (the review then runs again).
bool CancelReviewBill(const ReviewBillCancel& parts, std::int32_t billNo,
                      const std::string& billName);

}  // namespace orlo::console

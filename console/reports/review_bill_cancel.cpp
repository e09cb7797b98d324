/*
 * Cancels a bill from the review once the password and a confirmation are given.
 */
#include "console/reports/review_bill_cancel.h"

#include "console/bills/bills.h"
#include "console/data/server_messages.h"

namespace orlo::console {

bool CancelReviewBill(const ReviewBillCancel& parts, std::int32_t billNo,
                      const std::string& billName) {
    // The order matters: the password is asked only for a positive, uncancelled bill number.
    if (billNo <= 0 || parts.bills.IsCancelled(billNo) || !parts.askPassword()) return false;
    if (!parts.messages.ConfirmationBox(
            "Do you really want to cancel the bill \"" + billName + "\"?", false))
        return false;
    parts.bills.CancelBill(billNo);
    return true;
}

}  // namespace orlo::console

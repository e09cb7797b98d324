// What the bill logic needs from the windows and the printer: the bill windows
// (made hidden, shown, repainted, released), the main window's bill grid, the
// operator's answer to "Enter bill name", and the receipt printer. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlo::console {

struct OpenBill;

class BillWindows {
  public:
    virtual ~BillWindows() = default;
    // Makes the bill's window, hidden.
    virtual void Open(OpenBill& bill) = 0;
    // Shows it when hidden, gives it the focus and brings it to the front.
    virtual void Show(OpenBill& bill) = 0;
    // Repaints its items, labels and cards from the bill.
    virtual void Refresh(OpenBill& bill) = 0;
    // Detaches the window from the bill at once and destroys it after its pending
    // messages; the bill record goes right after this call.
    virtual void Release(OpenBill& bill) = 0;
    // The main window's bill grid: one row per open bill; bills came or went.
    virtual void BillsChanged() = 0;
    // Only this bill's row changed (its total, say): repaints that row alone.
    virtual void BillChanged(const OpenBill&) { BillsChanged(); }
    // The input box "Enter bill name"; none when the operator cancels.
    virtual std::optional<std::string> AskBillName() = 0;
};

class ReceiptPrinter {
  public:
    virtual ~ReceiptPrinter() = default;
    // Prints the receipt of paid bill n; failures are swallowed.
    virtual void PrintReceipt(std::int32_t bill_number) = 0;
};

}  // namespace orlo::console

// The open bills: BILL rows with negative numbers, each with its window, in the
// program-wide open-bill list; their items, merging, payment and cancellation. Rules:
// (1) a computer's bill number equals its bill's number while the bill exists;
// (2) a bill item is identified by its bill and ITEM text, and one ITEM text names one
//     kind of item on a bill (a card never lands on the row of a goods item);
// (3) merging, paying and cancelling are each one transaction; paying also writes the
//     computer's freed state in it, so a console killed at any moment restarts with the
//     bill either open and unchanged or paid and its computer free;
// (4) nothing is sent to a client ("PAY", "ONPAY") before the payment is committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/money.h"
#include "console/bills/bill.h"
#include "console/bills/bill_seams.h"
#include "console/data/console_config.h"
#include "console/data/sql_value.h"
#include "console/sessions/session_seams.h"

namespace orlo::console {

class Sessions;
class ServerMessages;
class Tdata;

class Bills final : public BillDesk {
  public:
    struct Seams {
        Tdata& data;
        const ConsoleConfig& config;
        SessionClock& clock;
        CommandSender& sender;
        ServerMessages& messages;
        BillWindows& windows;
        ReceiptPrinter* printer = nullptr;  // none: receipts are not printed
        std::string user{};                 // the user shown in the main window
    };

    explicit Bills(Seams seams);
    ~Bills() override;
    // The sessions whose computers the bills pay (made after the bills).
    void Bind(Sessions& sessions) { sessions_ = &sessions; }

    // ---- BillDesk, for the sessions ----
    void NewBill(tcomputer& computer) override;
    bool HasBillWindow(const tcomputer& computer) override;
    void ShowBill(tcomputer& computer) override;
    void UpdateBillWindow(tcomputer& computer) override;
    void ShowBillCards(tcomputer& computer) override;
    void RestoreOpenBills() override;

    // A new bill, named after the computer, or for the counter under a name asked from
    // the operator (none when cancelled or empty). Its window is not shown.
    OpenBill* NewBill(tcomputer* computer);
    const std::vector<std::unique_ptr<OpenBill>>& OpenBills() const { return bills_; }
    OpenBill* FindBillByName(std::string_view name) const;
    OpenBill* FindBillOfComputer(const tcomputer& computer) const;
    void ShowBill(OpenBill& bill);

    // Re-reads the items; failures are swallowed and the window refreshed in every case.
    void ReloadItems(OpenBill& bill);
    void UpdateBillWindow(OpenBill& bill);
    // The session's price and figures brought up to date, then the window repainted.
    void UpdateCards(OpenBill& bill);
    // Items, plus for a computer's bill its session price and page prices.
    common::Money BillTotal(const OpenBill& bill) const;

    // Adds `change` of the item (a negative change takes away; 0 or less left removes
    // it). An item held under the name as another type is refused with an error box.
    void ChangeItemCount(OpenBill& bill, const std::string& item, std::int32_t itemtype,
                         std::int32_t vat, common::Money price, std::int32_t change);
    // A number of 0 or less deletes the item.
    void SetItemQuantity(std::int32_t bill_number, const std::string& item, std::int32_t number);
    void DeleteItem(std::int32_t bill_number, const std::string& item);
    void SaveBillName(const OpenBill& bill);

    // The session buttons of a computer's bill: the bill is not shown again.
    void LogoutComputer(tcomputer& computer);
    void UndoLogout(tcomputer& computer);

    // Page corrections of a computer's bill: +1 or -1 of the black-and-white or colour
    // correction; a step down only while pages plus correction stay above 0.
    void CorrectPages(OpenBill& bill, bool color, std::int32_t step);

    // The bills the merge dialog offers for `bill`: every other open bill, for a
    // computer's bill only those without a computer.
    std::vector<OpenBill*> MergeCandidates(const OpenBill& bill) const;
    // Moves the source's items into the target (a computer's bill always receives them)
    // and deletes the source; the source's window is released.
    void MergeBills(OpenBill& target, OpenBill& source);

    bool IsCancelled(std::int32_t bill_number);
    void CancelBill(std::int32_t bill_number);

    // Pays the bill in one transaction, then frees its computer and releases the bill;
    // a failure rolls everything back, changes nothing in memory and propagates.
    void PayAndClose(OpenBill& bill, bool print);

    // Tests: runs before every statement that writes (a throw fails that statement).
    std::function<void()> before_write;

  private:
    OpenBill& OpenWindow(std::int32_t number, tcomputer* computer, std::string name);
    void Forget(OpenBill& bill);
    std::string AskCounterBillName();
    void Write(const std::string& text, const SqlParams& params);
    void InsertItem(std::int32_t bill_number, const std::string& item, std::int32_t itemtype,
                    std::int32_t number, const engine::TVariantValue& price,
                    const engine::TVariantValue& vat);
    std::int32_t NextBillNo(bool upwards);
    // The bill's ITEMTYPE of the item, or -1 when it holds none.
    std::int32_t StoredItemType(std::int32_t bill_number, const std::string& item);
    void InsertComputerItems(const OpenBill& bill, std::vector<std::string>& names);
    void RecordSession(const OpenBill& bill, std::int32_t paid_number);

    Seams seams_;
    Sessions* sessions_ = nullptr;
    std::vector<std::unique_ptr<OpenBill>> bills_;
};

}  // namespace orlo::console

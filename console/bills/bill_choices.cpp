/*
 * Lets the card sale and the session move work on open bills while holding only a bill's number. A
 * call given a number looks the bill up again through Find, so one closed in the meantime is
 * noticed: ChangeItemCount then throws, while FollowSession and SaveBillName do nothing.
 */
#include "console/bills/bill_choices.h"

#include <stdexcept>

#include "console/bills/bill.h"
#include "console/bills/bills.h"
#include "console/sessions/computer.h"

namespace orlo::console {
namespace {

std::int32_t CountOf(const OpenBill& bill, const std::string& item) {
    for (const BillItemRow& row : bill.items) {
        if (row.item == item) return row.number;
    }
    return 0;
}

}  // namespace

OpenBill* BillChoices::Find(std::int32_t number) const {
    for (const auto& bill : bills_.OpenBills()) {
        if (bill->number == number) return bill.get();
    }
    return nullptr;
}

std::vector<BillChoice> BillChoices::OpenBills() {
    std::vector<BillChoice> choices;
    for (const auto& bill : bills_.OpenBills()) choices.push_back({bill->number, bill->name});
    return choices;
}

std::optional<std::int32_t> BillChoices::NewCounterBill() {
    const OpenBill* bill = bills_.NewBill(nullptr);
    if (bill == nullptr) return std::nullopt;
    return bill->number;
}

void BillChoices::ChangeItemCount(std::int32_t number, const BillItemChange& change) {
    OpenBill* bill = Find(number);
    if (bill == nullptr) throw std::runtime_error("The bill is no longer open");
    const std::int32_t before = CountOf(*bill, change.item);
    bills_.ChangeItemCount(*bill, change.item, change.item_type, change.vat_class, change.price,
                           change.count);
    // Bills::ChangeItemCount answers an item of another kind with an error box and returns
    // normally, so the count is compared: 2 on the bill and a change of 1 must give 3. A reload
    // that failed leaves the old count and throws here too.
    if (CountOf(*bill, change.item) != before + change.count) {
        throw std::runtime_error("\"" + change.item + "\" could not be added to the bill");
    }
}

std::optional<std::string> BillChoices::FollowSession(std::int32_t number, tcomputer& computer) {
    OpenBill* bill = Find(number);
    if (bill == nullptr) return std::nullopt;
    // Only the record and the window change here; the new name reaches the BILL row through
    // SaveBillName.
    bill->computer = &computer;
    bill->name = computer.name;
    bills_.UpdateBillWindow(*bill);
    return bill->name;
}

void BillChoices::SaveBillName(std::int32_t number, const std::string& name) {
    OpenBill* bill = Find(number);
    if (bill == nullptr) return;
    bill->name = name;
    bills_.SaveBillName(*bill);
}

}  // namespace orlo::console

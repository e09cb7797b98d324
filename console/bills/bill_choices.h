// The open bills as the new-card dialog and a moved session use them, over the bills:
// the bills offered for a card, a new counter bill, the card's item (refused unless it
// lands on the bill, so the sale's transaction rolls back), and a bill that follows its
// session to another computer and takes that computer's name.
#pragma once

#include "console/cards/card_sale.h"
#include "console/sessions/session_move.h"

namespace orlo::console {

class Bills;
struct OpenBill;

class BillChoices final : public CounterBills, public SessionBills {
  public:
    explicit BillChoices(Bills& bills) : bills_(bills) {}

    std::vector<BillChoice> OpenBills() override;
    std::optional<std::int32_t> NewCounterBill() override;
    void ChangeItemCount(std::int32_t bill, const BillItemChange& change) override;
    std::optional<std::string> FollowSession(std::int32_t bill_number,
                                             tcomputer& computer) override;
    void SaveBillName(std::int32_t bill_number, const std::string& name) override;

  private:
    OpenBill* Find(std::int32_t number) const;
    Bills& bills_;
};

}  // namespace orlo::console

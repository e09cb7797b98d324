// What the new-card dialog does, without the window: the card type and bill choices, and
// the sale. A sale is one transaction: the next CID, the CARD row and the bill's item go
// in together or not at all, so a failure leaves neither a loaded card nobody paid for
// nor an item for a card that does not exist. Once a card is sold the dialog cannot be
// cancelled; the next OK closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/money.h"
#include "console/data/card.h"

namespace orlo::console {

class Tdata;
class SessionClock;
class ServerMessages;

// An open bill as the new-card dialog lists it.
struct BillChoice {
    std::int32_t number = 0;  // negative while open
    std::string name;
};

// One line for a bill: what ChangeItemCount adds.
struct BillItemChange {
    std::string item;
    std::int32_t item_type = 0;  // 2: prepaid card
    std::int32_t vat_class = 0;
    common::Money price;
    std::int32_t count = 0;
};

// The open bills' side of the console, as the card sale needs it.
class CounterBills {
  public:
    virtual ~CounterBills() = default;
    // The open bills in the order of the open-bill list.
    virtual std::vector<BillChoice> OpenBills() = 0;
    // A new bill without a computer, after asking the operator for its name; nothing
    // when the operator cancelled.
    virtual std::optional<std::int32_t> NewCounterBill() = 0;
    // Adds the item to the bill's rows and window inside the caller's transaction: it
    // must not start or end one of its own.
    virtual void ChangeItemCount(std::int32_t bill, const BillItemChange& change) = 0;
};

class CardSale {
  public:
    static constexpr char kNoCardText[] = "**********";

    struct Parts {
        Tdata& data;
        SessionClock& clock;
        CounterBills& bills;
        ServerMessages& messages;
        const tcards& types;
        std::int32_t computer_vat = 2;  // CONFIG "ComputerVAT"
    };

    explicit CardSale(Parts parts);

    // "%d min. - %s" per card type; "*Create new bill*" and the open bills' names.
    std::vector<std::string> TypeItems() const;
    std::vector<std::string> BillItems() const;

    // The selected card type (-1: none) and bill item (0: a new bill).
    int type = -1;
    int bill = 0;
    std::string holder;
    std::string note;

    bool OkEnabled() const { return type >= 0 && type < static_cast<int>(parts_.types.size()); }
    bool Sold() const { return sold_; }
    bool CanCancel() const { return !sold_; }
    const std::string& CardNumberShown() const { return shown_; }

    // OK: before a sale sells the card and keeps the dialog open (false); after it,
    // closes the dialog (true).
    bool Ok();

  private:
    void Sell();

    Parts parts_;
    std::vector<BillChoice> open_bills_;
    std::string shown_ = kNoCardText;
    bool sold_ = false;
};

// The card list's "New card": false, after saying so, while no card type is defined.
bool CardTypesDefined(const tcards& types, ServerMessages& messages);

}  // namespace orlo::console

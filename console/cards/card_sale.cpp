/*
 * Turns the dialog's choices into a sold card. The open bills are read once, at construction, and
 * both the listed names and the sale index that same copy, so a selected position keeps its
 * meaning while the dialog is open. Ok runs Sell until one sale has been committed; from then on
 * it only reports that the dialog may close.
 */
#include "console/cards/card_sale.h"

#include <exception>

#include "console/cards/card_types.h"
#include "console/data/card_number.h"
#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "console/data/server_messages.h"
#include "console/sessions/session_seams.h"
#include "engine/components/database.h"
#include "engine/components/query.h"

namespace orlo::console {

// open_bills_ is filled through parts_, which works because parts_ is declared first in the class
// and members are initialised in declaration order.
CardSale::CardSale(Parts parts) : parts_(parts), open_bills_(parts_.bills.OpenBills()) {}

std::vector<std::string> CardSale::TypeItems() const {
    std::vector<std::string> items;
    for (const tcard& card : parts_.types) {
        items.push_back(std::to_string(card.amount) + " min. - " + card.description);
    }
    return items;
}

std::vector<std::string> CardSale::BillItems() const {
    // The fixed entry takes position 0, so the open bill at index i is listed at i + 1, and Sell
    // subtracts 1 again.
    std::vector<std::string> items{"*Create new bill*"};
    for (const BillChoice& open : open_bills_) items.push_back(open.name);
    return items;
}

bool CardSale::Ok() {
    // Tested first, so that a second OK cannot sell a second card.
    if (sold_) return true;
    if (OkEnabled()) Sell();
    return false;
}

void CardSale::Sell() {
    std::optional<std::int32_t> number;
    // Selection 2 picks open_bills_[1]; 0 or a position outside the list leads to a new bill.
    if (bill > 0 && bill <= static_cast<int>(open_bills_.size())) {
        number = open_bills_[bill - 1].number;
    } else {
        number = parts_.bills.NewCounterBill();
    }
    // The operator cancelled the new bill: nothing has been written and the dialog stays open.
    if (!number) return;
    const tcard& card = parts_.types[type];
    engine::TZEMDatabase& database = parts_.data.database();
    try {
        DataChange change(database);
        const std::int32_t cid = parts_.data.NextGeneratorValue("CARD", "CID", true);
        InsertCard(parts_.data, parts_.clock.Now(), cid, card.amount, card.description, note,
                   holder);
        parts_.bills.ChangeItemCount(*number,
                                     {card.description, 2, parts_.computer_vat, card.price, 1});
        change.Commit();
        // Reached only after the commit, so a failed sale leaves sold_ false and OK can try again.
        shown_ = CardNumberText(cid);
        sold_ = true;
    } catch (const std::exception& error) {
        shown_ = kNoCardText;
        parts_.messages.ErrorBox(error.what());
    }
    // Runs after a failed sale too; an inactive card list is left alone.
    if (parts_.data.qcards().GetActive()) Tdata::RefreshQuery(parts_.data.qcards());
}

bool CardTypesDefined(const tcards& types, ServerMessages& messages) {
    if (!types.empty()) return true;
    messages.ErrorBox("First you must define some prepaid card in Configuration");
    return false;
}

}  // namespace orlo::console

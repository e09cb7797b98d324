/*
 * Holds the state of the session dialog and turns the operator's entries into a
 * SessionDialogResult. ShowSessionDialog prepares the fields, runs the view modally and converts
 * the fields once the view accepts. In between, the view works on the same public fields:
 * ComputerChange reloads them for the selected computer, AddCard and RemoveCard edit the card
 * list, and CanClose validates. The selections are indexes: computer counts from 0 in the name
 * list, discount counts from 1 with 0 for none, and card is -1 when no card is selected.
 */
#include "console/commands/session_dialog.h"

#include <algorithm>

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/cards/card_types.h"
#include "console/commands/server_main.h"
#include "console/data/card_number.h"
#include "console/data/config_text.h"
#include "console/data/data_module.h"
#include "console/data/query_read.h"
#include "console/sessions/sessions.h"
#include "engine/components/framework/field.h"

namespace orlo::console {
namespace {

std::string CardItemText(std::int32_t cid, std::int32_t balance) {
    return CardNumberText(cid) + " (Balance: " + std::to_string(balance) + ")";
}

bool PositiveMinutes(const std::string& text) {
    std::int32_t minutes = 0;
    // Text that is no number and numbers of 0 or less are refused alike.
    return ParseConfigInt(text, minutes) && minutes > 0;
}

bool PositiveMoney(const std::string& text) {
    common::Money amount;
    return ParseConfigMoney(text, amount) && amount > common::Money();
}

}  // namespace

std::vector<common::tdiscount> LoadDiscounts(Tdata& data) {
    engine::TZEMQuery& query = data.sql();
    // The query object belongs to the data module and is reused, so an earlier result is closed
    // before the SQL is replaced.
    query.Close();
    query.SetSQL("select DESCRIPTION, DISCOUNT from DISCOUNT order by DESCRIPTION");
    // The rows are copied into a vector inside the callback, so the list does not depend on the
    // query afterwards.
    return ReadAndClose(query, [&] {
        std::vector<common::tdiscount> discounts;
        for (query.First(); !query.Eof(); query.Next()) {
            discounts.push_back(
                {query.FieldByName("DESCRIPTION").GetAsString(),
                 common::Money::FromDouble(query.FieldByName("DISCOUNT").GetAsFloat())});
        }
        return discounts;
    });
}

SessionDialog::SessionDialog(Parts parts, std::vector<common::tdiscount> discounts)
    : parts_(parts), discounts_(std::move(discounts)) {}

std::vector<std::string> SessionDialog::DiscountItems() const {
    // The extra first entry shifts the list by one: item 3 stands for discounts_[2].
    std::vector<std::string> items{"*None*"};
    for (const common::tdiscount& entry : discounts_) items.push_back(common::DiscountText(entry));
    return items;
}

const std::vector<std::string>& SessionDialog::TimeLimitItems() {
    // Built once and kept for the program's lifetime, which makes returning a reference valid.
    static const std::vector<std::string> items{"10", "15", "20", "30", "40",
                                                "45", "50", "60", "90", "120"};
    return items;
}

bool SessionDialog::ShowSessionDialog(const std::vector<std::string>& names,
                                      const std::string& shownCaption, bool enableTerms,
                                      SessionDialogResult& result) {
    // Cleared before anything can fail, so a cancelled dialog leaves no earlier customer's name
    // behind. The other result fields are written only after acceptance.
    result.customer_name.clear();
    if (!Prepare(names, shownCaption, enableTerms)) return false;
    if (!parts_.view.ShowModal()) return false;

    // Looked up only now, by name, so the pointer reflects the list as it is after the modal
    // dialog.
    result.computer = parts_.sessions.FindComputer(computers[computer]);
    result.discount = discount < 1 ? common::tdiscount{} : discounts_[discount - 1];
    result.limit_kind = limit_kind;
    // Stays zero for no limit and for a card limit, and also when the text below cannot be parsed.
    result.limit_value = {};
    if (limit_kind == kTimeLimit) {
        std::int32_t minutes = 0;
        if (ParseConfigInt(limit_minutes, minutes)) {
            // Minutes travel in the same Money field as an amount, one unit per minute; limit_kind
            // tells which of the two is meant.
            result.limit_value = common::Money::FromUnits(minutes);
        }
    } else if (limit_kind == kMoneyLimit) {
        common::Money amount;
        if (ParseConfigMoney(limit_money, amount)) result.limit_value = amount;
    }
    result.cards.clear();
    for (const CardItem& item : cards) result.cards.push_back(item.cid);
    result.customer_name = common::CollapseBlanks(customer_name);
    return true;
}

bool SessionDialog::Prepare(const std::vector<std::string>& names, const std::string& shownCaption,
                            bool enableTerms) {
    computers = names;
    caption = shownCaption;
    terms_enabled_ = enableTerms;
    // OnShow selects entry 0 and the result is read by that index, so an empty list must stop
    // here.
    if (computers.empty()) return false;
    OnShow();
    return true;
}

void SessionDialog::OnShow() {
    computer = 0;
    const int row = parts_.ports.CurrentComputerRow();
    const ComputerList& list = parts_.sessions.computers();
    // Grid rows count from 1, so row 3 means list[2]; row 0 or a row past the end leaves entry 0
    // selected.
    if (row >= 1 && static_cast<std::size_t>(row) <= list.size()) {
        // Matched by name because the dialog may offer only some of the computers, in which case
        // grid row and dialog index differ.
        const auto found = std::find(computers.begin(), computers.end(), list[row - 1].name);
        if (found != computers.end()) computer = static_cast<int>(found - computers.begin());
    }
    ComputerChange();
    // Comes after ComputerChange, which may move the focus to a limit field; the dialog is meant
    // to open on the computer field.
    parts_.view.Focus(SessionDialogView::kComputerField);
}

void SessionDialog::ComputerChange() {
    // Entries made for the previously selected computer are dropped first, so its limit and cards
    // cannot carry over to the new one.
    limit_minutes.clear();
    limit_money.clear();
    cards.clear();
    card = -1;
    const tcomputer* session = computer >= 0 && computer < static_cast<int>(computers.size())
                                   ? parts_.sessions.FindComputer(computers[computer])
                                   : nullptr;
    if (session != nullptr && IsRunning(*session)) {
        discount = 0;
        for (std::size_t i = 0; i < discounts_.size(); ++i) {
            // Both rate and description must agree, since two discounts may share a rate. If none
            // fits any more, the selection remains 0, "*None*".
            if (discounts_[i].rate == session->discount.rate &&
                discounts_[i].description == session->discount.description) {
                discount = static_cast<int>(i) + 1;
                break;
            }
        }
        switch (session->limit_kind) {
            case kTimeLimit:
                limit_kind = kTimeLimit;
                // Reverses the conversion in ShowSessionDialog: a limit of 90 units is rounded to
                // a whole number and its ticks divided by the scale, giving "90".
                limit_minutes = std::to_string(
                    session->limit_value.Rounded(0, common::RoundingMode::kHalfEven).ticks() /
                    common::Money::kScale);
                break;
            case kMoneyLimit:
                limit_kind = kMoneyLimit;
                limit_money = common::CurrencyValueText(session->limit_value);
                break;
            case kCardLimit:
                limit_kind = kCardLimit;
                break;
            default:
                limit_kind = kNoLimit;
        }
        for (const tcard& held : session->cards) {
            // Shows the balance held by the running session, whereas AddCard reads it through
            // CardBalance.
            cards.push_back({held.CID, CardItemText(held.CID, held.balance)});
        }
        customer_name = session->customer_name;
    } else {
        discount = 0;
        limit_kind = kNoLimit;
    }
    // Run for every change of computer, so the focus follows the limit kind just loaded.
    LimitClick();
}

// Derives the enabling from the current fields on each call, so the view has to ask again after a
// change of limit kind.
LimitEnabling SessionDialog::Enabling() const {
    LimitEnabling enabling;
    const bool time = limit_kind == kTimeLimit;
    const bool price = limit_kind == kMoneyLimit;
    if (!terms_enabled_) {
        // Greyed terms: only the session's own kind stands out.
        enabling.none = !time && !price;
        enabling.time = time;
        enabling.price = price;
    }
    // A value field is usable only with its own limit kind, whether or not the terms are enabled.
    enabling.time_value = time;
    enabling.price_value = price;
    return enabling;
}

void SessionDialog::LimitClick() {
    if (!terms_enabled_) return;  // a disabled field takes no focus
    if (limit_kind == kTimeLimit) parts_.view.Focus(SessionDialogView::kTimeField);
    if (limit_kind == kMoneyLimit) parts_.view.Focus(SessionDialogView::kPriceField);
}

void SessionDialog::AddCard() {
    const std::optional<std::string> typed =
        parts_.view.InputBox("Add prepaid card", "Enter card number:");
    // Cancelling the input box is no error and changes nothing.
    if (!typed) return;
    const std::int32_t cid = ParseCardNumber(*typed);
    if (cid <= 0) {
        parts_.messages.ErrorBox("Invalid card number");
        return;
    }
    const std::int32_t balance = CardBalance(parts_.rows, cid);
    // An empty card gets the same message as an unreadable number.
    if (balance <= 0) {
        parts_.messages.ErrorBox("Invalid card number");
        return;
    }
    // Checked against the sessions, not this dialog's list: a card in use at any computer is
    // refused, and the message names that computer.
    if (const tcomputer* holder = parts_.sessions.FindComputerByCard(cid)) {
        parts_.messages.ErrorBox("Card number " + CardNumberText(cid) +
                                 " is already assigned to computer " + holder->name);
        return;
    }
    const bool listed = std::any_of(cards.begin(), cards.end(),
                                    [&](const CardItem& item) { return item.cid == cid; });
    // Entering a listed card again is silently ignored, so each number reaches the result at most
    // once through this method.
    if (!listed) cards.push_back({cid, CardItemText(cid, balance)});
}

void SessionDialog::RemoveCard() {
    if (card < 0 || card >= static_cast<int>(cards.size())) return;
    cards.erase(cards.begin() + card);
    // The entries after the removed one have moved up, so the old index would mean another card; a
    // second click without a new selection does nothing.
    card = -1;
}

bool SessionDialog::CanClose() {
    // Disabled terms cannot be corrected by the operator, so their limits are not checked.
    if (terms_enabled_) {
        // Only the text belonging to the chosen kind counts; leftovers in the other field do not
        // block closing.
        if (limit_kind == kTimeLimit && !PositiveMinutes(limit_minutes)) {
            parts_.messages.ErrorBox("Limit must be greater than 0");
            parts_.view.Focus(SessionDialogView::kTimeField);
            return false;
        }
        if (limit_kind == kMoneyLimit && !PositiveMoney(limit_money)) {
            parts_.messages.ErrorBox("Limit must be greater than 0");
            parts_.view.Focus(SessionDialogView::kPriceField);
            return false;
        }
    }
    // Applies even with disabled terms. Blanks alone do not count as a name, which fits the
    // collapsing done when the result is built.
    if (parts_.registered_customers && common::TrimBlanks(customer_name).empty()) {
        parts_.messages.ErrorBox("Enter a name of the customer");
        parts_.view.Focus(SessionDialogView::kNameField);
        return false;
    }
    return true;
}

}  // namespace orlo::console

// What the session dialog (Tfcomputer) does, without the window: the computer list and
// its preselection, the discount and limit fields taken from a running session, the
// enabling of the limit choices, adding and removing prepaid cards, the refusals of OK
// and the terms it returns. It changes no computer and writes nothing; it reads DISCOUNT
// once at creation and CARD when a card is added. Its fields keep their contents between
// uses except where a step resets them (the customer's name survives a free computer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/console_settings.h"
#include "console/commands/main_commands.h"

namespace orlo::console {

class Sessions;
class ComputerRows;
class ServerMessages;
class Tdata;

// The rows of DISCOUNT by description.
std::vector<common::tdiscount> LoadDiscounts(Tdata& data);

// What the logic asks of the window.
class SessionDialogView {
  public:
    virtual ~SessionDialogView() = default;
    // Shows the window modally with the logic's fields; true when it closed with OK.
    virtual bool ShowModal() = 0;
    // An input box; nothing when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& caption,
                                                const std::string& prompt) = 0;
    enum Field { kComputerField, kTimeField, kPriceField, kNameField };
    virtual void Focus(Field field) = 0;
};

struct LimitEnabling {
    bool none = true, time = true, price = true;
    bool time_value = false, price_value = false;  // the value fields and their labels
    bool operator==(const LimitEnabling&) const = default;
};

class SessionDialog final : public SessionDialogPort {
  public:
    struct Parts {
        Sessions& sessions;
        ComputerRows& rows;
        ServerMessages& messages;
        MainCommandPorts& ports;  // the grid's current row
        SessionDialogView& view;
        bool registered_customers = false;
    };

    SessionDialog(Parts parts, std::vector<common::tdiscount> discounts);

    bool ShowSessionDialog(const std::vector<std::string>& computers, const std::string& caption,
                           bool enableTerms, SessionDialogResult& result) override;
    // The steps before the window shows: the list, the caption, the terms' enabling and
    // the show step; false for an empty list.
    bool Prepare(const std::vector<std::string>& names, const std::string& shownCaption,
                 bool enableTerms);

    // ---- the window's fields ----
    std::string caption;
    std::vector<std::string> computers;
    int computer = 0;                    // index into computers
    int discount = 0;                    // 0 "*None*", then the discounts
    std::uint8_t limit_kind = kNoLimit;  // the checked radio button
    std::string limit_minutes;           // cblimitt
    std::string limit_money;             // elimitp
    std::string customer_name;           // ercname
    struct CardItem {
        std::int32_t cid = 0;
        std::string text;  // "%s (Balance: %d)"
    };
    std::vector<CardItem> cards;
    int card = -1;  // selected card item

    bool TermsEnabled() const { return terms_enabled_; }
    bool RegisteredCustomers() const { return parts_.registered_customers; }
    std::vector<std::string> DiscountItems() const;
    static const std::vector<std::string>& TimeLimitItems();
    LimitEnabling Enabling() const;

    // ---- the window's events ----
    void OnShow();
    void ComputerChange();  // cbcomputerChange
    void LimitClick();      // rblimitClick
    void AddCard();         // bbcardaddClick
    void RemoveCard();      // bbcardremoveClick
    // Whether OK may close the window; a refusal says why and focuses the field.
    bool CanClose();

  private:
    Parts parts_;
    std::vector<common::tdiscount> discounts_;
    bool terms_enabled_ = true;
};

}  // namespace orlo::console

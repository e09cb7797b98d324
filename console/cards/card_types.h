// The prepaid cards in the database: the program-wide list of card types (CARDTYPE, read
// once at start), a card's balance and the insertion of a sold card (CARD).
#pragma once

#include <cstdint>
#include <string>

#include "common/date_time.h"
#include "console/data/card.h"
#include "console/sessions/session_seams.h"

namespace orlo::console {

class Tdata;

class CardTypes final : public CardTypeLoader {
  public:
    explicit CardTypes(Tdata& data) : data_(data) {}

    // The list from CARDTYPE by description; a failure keeps the types read so far and
    // is not reported.
    void LoadCardTypes() override;
    const tcards& list() const { return types_; }

  private:
    Tdata& data_;
    tcards types_;
};

// BALANCE of the card, 0 when there is no such card.
std::int32_t CardBalance(ComputerRows& rows, std::int32_t cid);

// A CARD row created now with BALANCE equal to its minutes. Runs on the scratch query
// within the caller's transaction, if any; the caller refreshes the card list after.
void InsertCard(Tdata& data, common::DateTime now, std::int32_t cid, std::int32_t amount,
                const std::string& description, const std::string& note, const std::string& holder);

}  // namespace orlo::console

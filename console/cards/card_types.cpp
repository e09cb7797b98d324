/*
 * Reads the card types into memory, looks up a card's balance and writes the row of a new card.
 * The type list is loaded through a query borrowed from the data module and served from memory
 * afterwards. Balances are read afresh through ComputerRows at each call.
 */
#include "console/cards/card_types.h"

#include "common/money.h"
#include "console/data/data_module.h"
#include "console/data/query_read.h"
#include "engine/components/framework/field.h"

namespace orlo::console {

void CardTypes::LoadCardTypes() {
    // Emptied first, so that loading again replaces the list instead of appending to it.
    types_.clear();
    engine::TZEMQuery& query = data_.sql();
    try {
        // The query is not owned here and may still be open from another use, so it is closed
        // before its text changes.
        query.Close();
        query.SetSQL("select DESCRIPTION, AMOUNT, PRICE from CARDTYPE order by DESCRIPTION");
        ReadAndClose(query, [&] {
            for (query.First(); !query.Eof(); query.Next()) {
                // A type joins the list only after its three fields have been read; a row that
                // fails midway adds nothing.
                tcard type;
                type.description = query.FieldByName("DESCRIPTION").GetAsString();
                type.amount = query.FieldByName("AMOUNT").GetAsInteger();
                type.price = common::Money::FromDouble(query.FieldByName("PRICE").GetAsFloat());
                types_.push_back(std::move(type));
            }
            return true;
        });
    } catch (...) {
        // A console without card types still runs; the sale says what is missing.
    }
}

std::int32_t CardBalance(ComputerRows& rows, std::int32_t cid) {
    const std::optional<CardRow> card = rows.ReadCard(cid);
    // The caller cannot tell a used-up card from an unknown one: both give 0.
    return card ? card->balance : 0;
}

void InsertCard(Tdata& data, common::DateTime now, std::int32_t cid, std::int32_t amount,
                const std::string& description, const std::string& note,
                const std::string& holder) {
    // The amount is bound twice: a card of 60 minutes starts with AMOUNT 60 and BALANCE 60. Texts
    // travel as parameters, so a quote in a note does not end the statement.
    data.RunSQL(
        "insert into CARD (CID, CREATED, DESCRIPTION, AMOUNT, BALANCE, HOLDER, NOTE) "
        "values (:CID, :CREATED, :DESCRIPTION, :AMOUNT, :BALANCE, :HOLDER, :NOTE)",
        false,
        {{"CID", SqlInt(cid)},
         {"CREATED", SqlDateTime(now)},
         {"DESCRIPTION", SqlText(description)},
         {"AMOUNT", SqlInt(amount)},
         {"BALANCE", SqlInt(amount)},
         {"HOLDER", SqlText(holder)},
         {"NOTE", SqlText(note)}});
}

}  // namespace orlo::console

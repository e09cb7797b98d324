// Paying an open bill (Bills::PayAndClose): one transaction writes the computer's items,
// the paid number, the payment, the session's TRANSACTION row, the cards' minutes and the
// computer's freed state; only after its commit does anything change in memory or reach
// the client.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/display_texts.h"
#include "console/bills/bills.h"
#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "console/sessions/computer.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/session_price.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"

namespace orlo::console {
namespace {

// The name itself, or with " (2)", " (3)" ... when the bill already holds it; never
// longer than ITEM takes.
std::string UniqueItemName(std::string name, const std::vector<std::string>& taken) {
    const auto holds = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) != taken.end();
    };
    // Cut first, so that the comparison with the taken names uses the text that would really be
    // stored.
    if (name.size() > kItemNameLength) name.resize(kItemNameLength);
    std::string unique = name;
    for (int copy = 2; holds(unique); ++copy) {
        const std::string suffix = " (" + std::to_string(copy) + ")";
        // Each try starts again from the plain name, so the third copy is "X (3)" and not "X (2)
        // (3)". The name gives up characters to the suffix, since a cut suffix would no longer
        // tell the copies apart.
        unique = name.substr(0, kItemNameLength - suffix.size()) + suffix;
    }
    return unique;
}

// Whole seconds from login to logout, truncated; counted in whole milliseconds so that
// a day fraction just below a second does not lose it.
std::int64_t DurationSeconds(common::DateTime login, common::DateTime logout) {
    // A stay of 90 seconds may come out as 89.9999999 from the day fractions; it rounds to 90000
    // ms and gives 90. A stay of 90.7 seconds also gives 90, and a logout before the login gives
    // 0.
    const auto milliseconds = std::llround((logout - login) * common::kSecondsPerDay * 1000);
    return std::max<std::int64_t>(0, milliseconds / 1000);
}

}  // namespace

// Elapsed time and computer name take precedence: the item text is shortened to make room for
// them. When they fill the length alone, the item text is dropped together with the tail's leading
// space.
std::string ComputerTimeItemName(const std::string& computer_item, const std::string& elapsed,
                                 const std::string& computer) {
    const std::string tail = " (" + elapsed + ", " + computer + ")";
    if (tail.size() >= kItemNameLength) return tail.substr(1, kItemNameLength);
    return computer_item.substr(0, kItemNameLength - tail.size()) + tail;
}

// Each inserted name also goes into `names`, so later rows avoid it as well as the bill's own
// items. The time row is inserted even at price 0, so `names` is not empty afterwards and
// PayAndClose gives a computer's bill a paid number.
void Bills::InsertComputerItems(const OpenBill& bill, std::vector<std::string>& names) {
    const tcomputer& computer = *bill.computer;
    const ConsoleConfig& config = seams_.config;
    const auto insert = [&](const std::string& wanted, std::int32_t type, std::int32_t number,
                            common::Money price, std::int32_t vat) {
        const std::string item = UniqueItemName(wanted, names);
        names.push_back(item);
        InsertItem(bill.number, item, type, number, SqlFloat(price.ToDouble()), SqlInt(vat));
    };
    insert(
        ComputerTimeItemName(config.ComputerItem,
                             common::ElapsedText(computer.logout, computer.login), computer.name),
        kComputerTimeItem, 1, computer.price, config.ComputerVAT);
    // Page items without a configured name take the captions of their counters.
    if (sessions_->PagesMonoCharged(computer)) {
        // The row holds the corrected page count and the price of one page, not their product.
        insert(config.PrintItemMono.empty() ? "Print (BW)" : config.PrintItemMono, kPagesItem,
               computer.pages_mono + computer.correction_mono, config.PricePerPageM,
               config.PrintVAT);
    }
    if (sessions_->PagesColorCharged(computer)) {
        insert(config.PrintItemColor.empty() ? "Print (Color)" : config.PrintItemColor, kPagesItem,
               computer.pages_color + computer.correction_color, config.PricePerPageC,
               config.PrintVAT);
    }
}

// Must run inside the transaction of PayAndClose, after the paid number is known, because the
// session and card history rows refer to it.
void Bills::RecordSession(const OpenBill& bill, std::int32_t paid_number) {
    const tcomputer& computer = *bill.computer;
    // The hook is called by hand where a step does not go through Write, here and before
    // SaveComputerRow.
    if (before_write) before_write();
    const std::int32_t tid = seams_.data.NextTransactionId(true);
    // The description decides for both columns: without one, DISCOUNT is stored as null too,
    // whatever the rate.
    const bool noted = !computer.discount.description.empty();
    Write(
        "insert into TRANSACTION (TID, USERNAME, COMPUTER, LOGIN, LOGOUT, DURATION, PRICE, "
        "DISCOUNT, NOTE, BILLNO, CUSTOMERNAME) values (:TID, :USERNAME, :COMPUTER, :LOGIN, "
        ":LOGOUT, :DURATION, :PRICE, :DISCOUNT, :NOTE, :BILLNO, :CUSTOMERNAME)",
        {{"TID", SqlInt(tid)},
         {"USERNAME", SqlText(seams_.user)},
         {"COMPUTER", SqlText(computer.name)},
         {"LOGIN", SqlDateTime(computer.login)},
         {"LOGOUT", SqlDateTime(computer.logout)},
         {"DURATION", SqlInt(DurationSeconds(computer.login, computer.logout))},
         {"PRICE", SqlFloat(computer.price.ToDouble())},
         {"DISCOUNT", noted ? SqlFloat(computer.discount.rate.ToDouble()) : SqlNull()},
         {"NOTE", noted ? SqlText(computer.discount.description) : SqlNull()},
         {"BILLNO", SqlInt(paid_number)},
         {"CUSTOMERNAME", SqlText(computer.customer_name)}});
    for (const tcard& card : computer.cards) {
        // Cards that gave no minutes get neither an update nor a history row. For a balance of 120
        // with 45 used, CARD gets 75, while CARDHISTORY keeps the 120 from before and the 45.
        if (card.used <= 0) continue;
        Write("update CARD set BALANCE=:BALANCE where CID=:CID",
              {{"BALANCE", SqlInt(static_cast<std::int64_t>(card.balance) - card.used)},
               {"CID", SqlInt(card.CID)}});
        Write(
            "insert into CARDHISTORY (CID, BILLNO, BALANCE, USED) "
            "values (:CID, :BILLNO, :BALANCE, :USED)",
            {{"CID", SqlInt(card.CID)},
             {"BILLNO", SqlInt(paid_number)},
             {"BALANCE", SqlInt(card.balance)},
             {"USED", SqlInt(card.used)}});
    }
    // The computer as it is once paid, saved with the payment.
    tcomputer freed = computer;
    // Only the copy is changed, so a rollback leaves the live computer as it was, and its
    // connection stays available for the commands sent after the commit. The fields cleared here
    // must match what PayAndClose clears in memory, or a restart would bring back a different
    // state.
    freed.connection = nullptr;
    freed.bill_number = 0;
    freed.cards.clear();
    freed.customer_name.clear();
    if (before_write) before_write();
    seams_.data.SaveComputerRow(freed.name, ComputerStateText(freed));
}

void Bills::PayAndClose(OpenBill& bill, bool print) {
    tcomputer* computer = bill.computer;
    // The logout time and price are written as final figures, so the session must have ended. A
    // computer's bill also needs Bind to have been called, as the page charges are asked of the
    // sessions.
    if (computer != nullptr && (sessions_ == nullptr || IsRunning(*computer)))
        throw std::logic_error("The computer must be logged off before payment");
    // Taken before the computer's rows go in, because BillTotal adds the session and page prices
    // itself.
    const common::Money due = BillTotal(bill);
    const SqlParams key{{"BILLNO", SqlInt(bill.number)}};
    engine::TZEMDatabase& database = seams_.data.database();
    std::int32_t paid = 0;
    // From here to Commit, an exception leaves through `change`, which undoes the statements so
    // far.
    DataChange change(database);
    std::vector<std::string> names = ReadRows<std::string>(
        seams_.data.sql2(), "select ITEM from BILLITEM where BILLNO=:BILLNO", key,
        [](engine::TZEMQuery& query) { return query.FieldByName("ITEM").GetAsString(); });
    if (computer != nullptr) InsertComputerItems(bill, names);
    // Only a counter bill without items gets to the other branch: its row is deleted, no number is
    // used up and `paid` stays 0.
    if (!names.empty()) {
        // Open bills have negative numbers, so the new number from the upward count takes the bill
        // out of them. Items, bill and payment must all carry it.
        paid = NextBillNo(true);
        Write("update BILLITEM set BILLNO=:NEWBILLNO where BILLNO=:BILLNO",
              {{"NEWBILLNO", SqlInt(paid)}, {"BILLNO", SqlInt(bill.number)}});
        // User, time and VAT settings are stored with the bill because ReceiptText reads them from
        // there; a later change of the rates does not alter this bill's receipt.
        Write(
            "update BILL set BILLNO=:NEWBILLNO, BILLNAME=:NEWBILLNAME, USERNAME=:USERNAME, "
            "PTIME=:PTIME, VAT=:VAT, VAT1=:VAT1, VAT2=:VAT2 where BILLNO=:BILLNO",
            {{"NEWBILLNO", SqlInt(paid)},
             {"NEWBILLNAME", SqlText(common::BillNameText(paid, false))},
             {"USERNAME", SqlText(seams_.user)},
             {"PTIME", SqlDateTime(seams_.clock.Now())},
             {"VAT", SqlBool(seams_.config.VAT)},
             {"VAT1", SqlFloat(seams_.config.VAT1.ToDouble())},
             {"VAT2", SqlFloat(seams_.config.VAT2.ToDouble())},
             {"BILLNO", SqlInt(bill.number)}});
        // The whole amount due is recorded as one cash payment; a tip is not part of it.
        Write(
            "insert into BILLPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) "
            "values (:BILLNO, :PORDER, :PAYMENT, :AMOUNT)",
            {{"BILLNO", SqlInt(paid)},
             {"PORDER", SqlInt(1)},
             {"PAYMENT", SqlText(seams_.config.ReceiptCash)},
             {"AMOUNT", SqlFloat(due.ToDouble())}});
    } else {
        Write("delete from BILL where BILLNO=:BILLNO", key);
    }
    if (computer != nullptr) RecordSession(bill, paid);
    change.Commit();
    if (computer != nullptr) {
        computer->customer_name.clear();
        // The bill is released here, so the code after it uses only the local `computer` and
        // `paid`.
        Forget(bill);  // bill number 0, cards gone
        // Without a connection the commands are skipped; the payment stands.
        if (computer->connection != nullptr) {
            seams_.sender.SendCommand(computer->connection, "PAY", {});
            seams_.sender.SendCommand(computer->connection, "ONPAY", {});
        }
    } else {
        Forget(bill);
    }
    // Printing comes after the commit, so a printer failure cannot undo the payment. An empty bill
    // has no number to print.
    if (print && paid != 0 && seams_.printer != nullptr) seams_.printer->PrintReceipt(paid);
}

}  // namespace orlo::console

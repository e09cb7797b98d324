/*
 * Keeps the open bills in step in memory, in the BILL and BILLITEM tables and in their windows.
 * ChangeItemCount and MergeBills write to the database first and then let ReloadItems read the
 * rows back and repaint, so a window shows what is stored, not what was asked for. Work of several
 * statements is held in a DataChange committed at its end. A bill points to its computer and the
 * computer carries the bill's number; OpenWindow ties the two and Forget unties them. Without
 * sessions_ the steps that need sessions are left out.
 */
#include "console/bills/bills.h"

#include <algorithm>
#include <stdexcept>

#include "common/display_texts.h"
#include "common/text_helpers.h"
#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "console/data/server_messages.h"
#include "console/sessions/computer.h"
#include "console/sessions/session_price.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"
#include "engine/components/framework/field.h"

namespace orlo::console {
namespace {

std::string Quoted(const char* before, const std::string& name, const char* after) {
    return before + name + after;
}

// Every column of a BILLITEM row, NULLs kept as they are for the copies.
struct StoredItem {
    std::string item;
    std::int32_t itemtype = 0;
    std::int32_t number = 0;
    engine::TVariantValue refnr, price, vat;
};

StoredItem ReadStoredItem(engine::TZEMQuery& query) {
    return {
        query.FieldByName("ITEM").GetAsString(),    query.FieldByName("ITEMTYPE").GetAsInteger(),
        query.FieldByName("NUMBER").GetAsInteger(), query.FieldByName("REFNR").GetAsVariant(),
        query.FieldByName("PRICE").GetAsVariant(),  query.FieldByName("VAT").GetAsVariant()};
}

}  // namespace

Bills::Bills(Seams seams) : seams_(std::move(seams)) {}

// The windows go with the program; the bills stay open in the database.
Bills::~Bills() = default;

// The one way to RunSQL in this code, so before_write, when set, runs ahead of each statement; if
// it throws, the statement is not run. A new write should go through here too.
void Bills::Write(const std::string& text, const SqlParams& params) {
    if (before_write) before_write();
    seams_.data.RunSQL(text, false, params);
}

void Bills::InsertItem(std::int32_t bill_number, const std::string& item, std::int32_t itemtype,
                       std::int32_t number, const engine::TVariantValue& price,
                       const engine::TVariantValue& vat) {
    Write(
        "insert into BILLITEM (BILLNO, ITEM, ITEMTYPE, NUMBER, PRICE, VAT) "
        "values (:BILLNO, :ITEM, :ITEMTYPE, :NUMBER, :PRICE, :VAT)",
        {{"BILLNO", SqlInt(bill_number)},
         {"ITEM", SqlText(item)},
         {"ITEMTYPE", SqlInt(itemtype)},
         {"NUMBER", SqlInt(number)},
         {"PRICE", price},
         {"VAT", vat}});
}

// Drawing a number calls before_write as well, since it does not pass through Write.
std::int32_t Bills::NextBillNo(bool upwards) {
    if (before_write) before_write();
    return seams_.data.NextBillNo(upwards);
}

// ---- the open-bill list ----

void Bills::NewBill(tcomputer& computer) {
    NewBill(&computer);
}

// Returns null when there is no name, which for a counter bill means the operator cancelled. The
// name is settled before the DataChange begins, so no input box waits inside it, and the window is
// made only after the commit, so a failed insert leaves no bill in the list.
OpenBill* Bills::NewBill(tcomputer* computer) {
    std::string name = computer != nullptr ? computer->name : AskCounterBillName();
    if (name.empty()) return nullptr;
    // The number drawn and the bill's row are one change.
    DataChange change(seams_.data.database());
    // Open bills have numbers below 0, which is how RestoreOpenBills finds them again, so the
    // number is drawn downwards.
    const std::int32_t number = NextBillNo(false);
    Write("insert into BILL (BILLNO, BILLNAME) values (:BILLNO, :BILLNAME)",
          {{"BILLNO", SqlInt(number)}, {"BILLNAME", SqlText(name)}});
    change.Commit();
    return &OpenWindow(number, computer, std::move(name));
}

// Asks until a name is free or the operator gives up; an answer of blanks alone counts as giving
// up. The result is empty then.
std::string Bills::AskCounterBillName() {
    for (;;) {
        const std::optional<std::string> answer = seams_.windows.AskBillName();
        if (!answer) return {};
        std::string name = common::TrimBlanks(*answer);
        // Cut before the checks below, so they compare the name as it will be stored. The second
        // trim is for a cut that ends in a blank: if the 20th character is one, 19 or fewer
        // remain.
        if (name.size() > kBillNameLength)
            name = common::TrimBlanks(name.substr(0, kBillNameLength));
        if (name.empty()) return {};
        if (FindBillByName(name) != nullptr) {
            seams_.messages.ErrorBox(Quoted("Bill \"", name, "\" already exists"));
        } else if (sessions_ != nullptr && sessions_->FindComputer(name) != nullptr) {
            seams_.messages.ErrorBox(Quoted("\"", name, "\" is name of computer"));
        } else {
            return name;
        }
    }
}

// Puts a bill that already has its BILL row into the list and ties it to its computer. The
// computer's bill_number is set in memory only; saving the computer's state is left to the caller.
OpenBill& Bills::OpenWindow(std::int32_t number, tcomputer* computer, std::string name) {
    auto owned = std::make_unique<OpenBill>();
    owned->number = number;
    owned->name = std::move(name);
    owned->computer = computer;
    if (computer != nullptr) computer->bill_number = number;
    // The list owns each bill through a pointer, so this reference and those the windows hold stay
    // valid when the list grows.
    OpenBill& bill = *bills_.emplace_back(std::move(owned));
    // The window has to exist before ReloadItems and UpdateCards, which both refresh it. The grid
    // is told last, when the items and the total are there to show.
    seams_.windows.Open(bill);
    ReloadItems(bill);
    UpdateCards(bill);
    seams_.windows.BillsChanged();
    return bill;
}

// Drops the bill from memory and the windows and writes nothing to the database. The reference is
// dead once the list entry is erased, so neither this method nor its caller may use the bill after
// that.
void Bills::Forget(OpenBill& bill) {
    if (bill.computer != nullptr) {
        bill.computer->bill_number = 0;
        bill.computer->cards.clear();
    }
    // Released while the bill still exists, as the window has to detach from it first; the grid is
    // told only after the bill has left the list.
    seams_.windows.Release(bill);
    std::erase_if(bills_,
                  [&](const std::unique_ptr<OpenBill>& open) { return open.get() == &bill; });
    seams_.windows.BillsChanged();
}

bool Bills::HasBillWindow(const tcomputer& computer) {
    return FindBillOfComputer(computer) != nullptr;
}

void Bills::ShowBill(tcomputer& computer) {
    if (OpenBill* bill = FindBillOfComputer(computer)) ShowBill(*bill);
}

void Bills::UpdateBillWindow(tcomputer& computer) {
    if (OpenBill* bill = FindBillOfComputer(computer)) UpdateBillWindow(*bill);
}

void Bills::ShowBillCards(tcomputer& computer) {
    if (OpenBill* bill = FindBillOfComputer(computer)) seams_.windows.Refresh(*bill);
}

OpenBill* Bills::FindBillByName(std::string_view name) const {
    for (const auto& bill : bills_) {
        if (bill->name == name) return bill.get();
    }
    return nullptr;
}

// Computers are compared by address, so the tcomputer passed must be the very object the bill
// points to, not a copy.
OpenBill* Bills::FindBillOfComputer(const tcomputer& computer) const {
    for (const auto& bill : bills_) {
        if (bill->computer == &computer) return bill.get();
    }
    return nullptr;
}

void Bills::ShowBill(OpenBill& bill) {
    seams_.windows.Show(bill);
}

// Works in two passes. The first opens a window for each open BILL row and looks for the computer
// carrying its number. The second settles computers whose number found no bill.
void Bills::RestoreOpenBills() {
    struct Row {
        std::int32_t number;
        std::string name;
    };
    const auto rows = ReadRows<Row>(
        seams_.data.sql2(), "select BILLNO, BILLNAME from BILL where BILLNO<0 order by BILLNO", {},
        [](engine::TZEMQuery& query) {
            return Row{query.FieldByName("BILLNO").GetAsInteger(),
                       query.FieldByName("BILLNAME").GetAsString()};
        });
    for (const Row& row : rows) {
        tcomputer* owner = nullptr;
        if (sessions_ != nullptr) {
            const ComputerList& computers = sessions_->computers();
            // Searched from the last computer to the first: if two carry the same number, the last
            // gets the bill and the other is left for the second pass.
            for (std::size_t i = computers.size(); i-- > 0;) {
                if (computers[i].bill_number == row.number) {
                    owner = &computers[i];
                    break;
                }
            }
        }
        OpenWindow(row.number, owner, row.name);
    }
    if (sessions_ == nullptr) return;
    const ComputerList& computers = sessions_->computers();
    for (std::size_t i = 0; i < computers.size(); ++i) {
        tcomputer& computer = computers[i];
        // A bill number of 0 means no bill, so such a computer is passed over even while it is
        // running.
        if (computer.bill_number == 0 || HasBillWindow(computer)) continue;
        DataChange change(seams_.data.database());
        // For a computer that stores -7 when no open bill -7 was found: a running session gets a
        // new bill, whose number OpenWindow puts in place of -7, and an idle computer goes back to
        // 0. Either way the computer's state is saved before the commit.
        if (IsRunning(computer)) {
            NewBill(&computer);
        } else {
            computer.bill_number = 0;
        }
        sessions_->SaveComputerState(computer);
        change.Commit();
    }
}

// ---- items ----

void Bills::ReloadItems(OpenBill& bill) {
    // A failed read is swallowed, so callers cannot learn of it from here; the window is repainted
    // in both cases.
    try {
        bill.items = bill.qbill.Run(bill.number);
        common::Money total;
        // For example, 3 at 1.50 and 1 at 2.00 give 6.50. The sum is built aside, so the bill
        // never shows a half-added total.
        for (const BillItemRow& row : bill.items) total += row.price * row.number;
        bill.items_total = total;
    } catch (...) {
        // the items and their total stay as last read
    }
    UpdateBillWindow(bill);
}

void Bills::UpdateBillWindow(OpenBill& bill) {
    seams_.windows.Refresh(bill);
    seams_.windows.BillChanged(bill);
}

// Does nothing for a counter bill. The price is worked out before the figures are sent, so that
// they carry the new one.
void Bills::UpdateCards(OpenBill& bill) {
    if (bill.computer != nullptr && sessions_ != nullptr) {
        seams_.windows.Refresh(bill);
        sessions_->UpdatePrice(*bill.computer);
        sessions_->SendSessionFigures(*bill.computer);
    }
}

// Adds the session's price and its corrected mono and colour pages to the items. These come from
// the computer's current fields and are not in items_total: items of 4.50, a session of 2.00 and
// pages of 0.30 make 6.80. A counter bill is its items alone.
common::Money Bills::BillTotal(const OpenBill& bill) const {
    common::Money total = bill.items_total;
    if (const tcomputer* computer = bill.computer) {
        total += computer->price;
        total += PagesMonoPrice({computer->pages_mono, computer->correction_mono}, seams_.config);
        total +=
            PagesColorPrice({computer->pages_color, computer->correction_color}, seams_.config);
    }
    return total;
}

std::int32_t Bills::StoredItemType(std::int32_t bill_number, const std::string& item) {
    const auto types = ReadRows<std::int32_t>(
        seams_.data.sql2(), "select ITEMTYPE from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM",
        {{"BILLNO", SqlInt(bill_number)}, {"ITEM", SqlText(item)}},
        [](engine::TZEMQuery& query) { return query.FieldByName("ITEMTYPE").GetAsInteger(); });
    // Item types start at 0 (kGoodsItem), so -1 can stand for an item that is not on the bill.
    return types.empty() ? -1 : types.front();
}

// Adds to or takes from an item's number on an open bill. The row is read from the database rather
// than from bill.items, which may be stale after a failed reload. Price and VAT count only when
// the item is new; an existing row keeps its own. No DataChange is opened here, so a caller that
// needs one brings it.
void Bills::ChangeItemCount(OpenBill& bill, const std::string& item, std::int32_t itemtype,
                            std::int32_t vat, common::Money price, std::int32_t change) {
    if (change == 0) return;
    struct Row {
        std::int32_t number, itemtype;
    };
    const SqlParams key{{"BILLNO", SqlInt(bill.number)}, {"ITEM", SqlText(item)}};
    try {
        const auto rows = ReadRows<Row>(
            seams_.data.sql2(),
            "select NUMBER, ITEMTYPE from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM", key,
            [](engine::TZEMQuery& query) {
                return Row{query.FieldByName("NUMBER").GetAsInteger(),
                           query.FieldByName("ITEMTYPE").GetAsInteger()};
            });
        // The same name under another type is refused with a message and no exception, so a caller
        // that must know whether the item landed has to compare the counts afterwards, as
        // BillChoices does.
        if (!rows.empty() && rows.front().itemtype != itemtype) {
            seams_.messages.ErrorBox(
                Quoted("\"", item, "\" is on the bill as another kind of item"));
        } else if (!rows.empty()) {
            std::int32_t number = 0;
            // Checked so that a sum past the 32-bit range throws instead of wrapping to a negative
            // number, which the next test would take as a reason to delete the row.
            if (__builtin_add_overflow(rows.front().number, change, &number))
                throw std::overflow_error("Too many of \"" + item + "\" on one bill");
            // Taking away more than is there removes the row: 3 with a change of -5 gives -2, and
            // no row is kept with a number of 0 or less.
            if (number <= 0) {
                Write("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM", key);
            } else {
                SqlParams set = key;
                set.push_back({"NUMBER", SqlInt(number)});
                Write("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM",
                      set);
            }
        } else if (change > 0) {
            InsertItem(bill.number, item, itemtype, change, SqlFloat(price.ToDouble()),
                       SqlInt(vat));
        }
    } catch (...) {
        // Some of the work may have failed, so the window is brought back to what the database
        // holds before the failure goes on to the caller.
        ReloadItems(bill);
        throw;
    }
    ReloadItems(bill);
}

// Sets the number outright, where ChangeItemCount adds to it. It works by bill number and repaints
// nothing: an open bill shows the change only after ReloadItems.
void Bills::SetItemQuantity(std::int32_t bill_number, const std::string& item,
                            std::int32_t number) {
    if (number <= 0) {
        DeleteItem(bill_number, item);
        return;
    }
    Write("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM",
          {{"BILLNO", SqlInt(bill_number)}, {"ITEM", SqlText(item)}, {"NUMBER", SqlInt(number)}});
}

void Bills::DeleteItem(std::int32_t bill_number, const std::string& item) {
    Write("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM",
          {{"BILLNO", SqlInt(bill_number)}, {"ITEM", SqlText(item)}});
}

void Bills::SaveBillName(const OpenBill& bill) {
    Write("update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO",
          {{"BILLNAME", SqlText(bill.name)}, {"BILLNO", SqlInt(bill.number)}});
}

void Bills::LogoutComputer(tcomputer& computer) {
    if (sessions_ != nullptr) sessions_->LogoutComputer(computer, false);
}

void Bills::UndoLogout(tcomputer& computer) {
    if (sessions_ != nullptr) sessions_->UndoLogout(computer);
}

// Moves the correction by one page and leaves the counted pages alone. It changes the computer in
// memory and repaints; nothing is written to the database here.
void Bills::CorrectPages(OpenBill& bill, bool color, std::int32_t step) {
    tcomputer* computer = bill.computer;
    if (computer == nullptr || (step != 1 && step != -1)) return;
    const std::int32_t pages = color ? computer->pages_color : computer->pages_mono;
    std::int32_t& correction = color ? computer->correction_color : computer->correction_mono;
    // Pages and correction together may not fall below 0: with 5 pages and a correction of -5 a
    // further step down is refused. The sum is taken in 64 bits so that it cannot overflow.
    if (step < 0 && static_cast<std::int64_t>(pages) + correction <= 0) return;
    if (__builtin_add_overflow(correction, step, &correction)) return;
    UpdateBillWindow(bill);
}

// ---- merging ----

std::vector<OpenBill*> Bills::MergeCandidates(const OpenBill& bill) const {
    std::vector<OpenBill*> candidates;
    for (const auto& other : bills_) {
        if (other.get() == &bill) continue;
        // A bill can point to one computer only, so two bills that both have one cannot be merged;
        // MergeBills holds to the same rule.
        if (bill.computer != nullptr && other->computer != nullptr) continue;
        candidates.push_back(other.get());
    }
    return candidates;
}

// Moves the source's items to the target row by row and then removes the source bill. If anything
// throws before the commit, the list and the windows have not been touched.
void Bills::MergeBills(OpenBill& target_bill, OpenBill& source_bill) {
    if (&target_bill == &source_bill) return;
    if (target_bill.computer != nullptr && source_bill.computer != nullptr) return;
    OpenBill* target = &target_bill;
    OpenBill* source = &source_bill;
    // The bill with a computer has to survive, or its session would lose its bill. After this swap
    // the bill the caller named as target is the one that is destroyed, so the caller must not go
    // on using either reference unchecked.
    if (source->computer != nullptr) std::swap(target, source);
    DataChange change(seams_.data.database());
    // All rows are fetched before the loop, which uses sql2 again for its own reads.
    const auto items = ReadRows<StoredItem>(
        seams_.data.sql2(),
        "select ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT from BILLITEM where BILLNO=:BILLNO",
        {{"BILLNO", SqlInt(source->number)}}, ReadStoredItem);
    for (const StoredItem& item : items) {
        const std::string& name = item.item;
        const std::int32_t type = StoredItemType(target->number, name);
        const SqlParams key{{"BILLNO", SqlInt(target->number)}, {"ITEM", SqlText(name)}};
        // One item of another kind stops the whole merge: the exception leaves before Commit, also
        // for the items already moved.
        if (type >= 0 && type != item.itemtype) {
            throw std::runtime_error(
                Quoted("\"", name, "\" is on the bill as another kind of item"));
        }
        if (type >= 0) {
            const auto numbers = ReadRows<std::int64_t>(
                seams_.data.sql2(),
                "select NUMBER from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM", key,
                [](engine::TZEMQuery& query) {
                    return static_cast<std::int64_t>(query.FieldByName("NUMBER").GetAsInteger());
                });
            SqlParams set = key;
            // With 2 on the target and 3 on the source the row becomes 5. Only NUMBER is set, so
            // the target's price and VAT stand for the joined row.
            set.push_back({"NUMBER", SqlInt(numbers.front() + item.number)});
            Write("update BILLITEM set NUMBER=:NUMBER where BILLNO=:BILLNO and ITEM=:ITEM", set);
        } else {
            InsertItem(target->number, item.item, item.itemtype, item.number, item.price, item.vat);
        }
        Write("delete from BILLITEM where BILLNO=:BILLNO and ITEM=:ITEM",
              {{"BILLNO", SqlInt(source->number)}, {"ITEM", SqlText(item.item)}});
    }
    Write("delete from BILL where BILLNO=:BILLNO", {{"BILLNO", SqlInt(source->number)}});
    change.Commit();
    // The target is read again before the source goes, and only after the commit, so its window
    // shows the merged rows. The source has no computer at this point, so Forget resets none.
    ReloadItems(*target);
    Forget(*source);
}

// ---- cancelling a paid bill ----

bool Bills::IsCancelled(std::int32_t bill_number) {
    // Only whether a row exists matters, so the reader returns a dummy 0 for each.
    return !ReadRows<int>(seams_.data.sql2(), "select BILLNO from CANCELLED where BILLNO=:BILLNO",
                          {{"BILLNO", SqlInt(bill_number)}}, [](engine::TZEMQuery&) { return 0; })
                .empty();
}

// Moves a bill's items and payments into the CANCELLED tables and keeps its BILL row under a new
// name. A bill already cancelled, unknown or without a name is left alone, so a second call adds
// no second set of copies. The checks come before the DataChange, so these early returns leave
// none open.
void Bills::CancelBill(std::int32_t bill_number) {
    if (IsCancelled(bill_number)) return;
    const SqlParams key{{"BILLNO", SqlInt(bill_number)}};
    const auto names = ReadRows<std::string>(
        seams_.data.sql2(), "select BILLNAME from BILL where BILLNO=:BILLNO", key,
        [](engine::TZEMQuery& query) { return query.FieldByName("BILLNAME").GetAsString(); });
    if (names.empty() || names.front().empty()) return;
    DataChange change(seams_.data.database());
    Write(
        "insert into CANCELLED (BILLNO, BILLNAME, USERNAME, CTIME) "
        "values (:BILLNO, :BILLNAME, :USERNAME, :CTIME)",
        {{"BILLNO", SqlInt(bill_number)},
         {"BILLNAME", SqlText(names.front())},
         {"USERNAME", SqlText(seams_.user)},
         {"CTIME", SqlDateTime(seams_.clock.Now())}});
    // The old name was read above and is already in CANCELLED by now; after this update BILL no
    // longer holds it.
    Write("update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO",
          {{"BILLNAME", SqlText(common::BillNameText(bill_number, true))},
           {"BILLNO", SqlInt(bill_number)}});
    Write("delete from TRANSACTION where BILLNO=:BILLNO", key);
    const auto items = ReadRows<StoredItem>(
        seams_.data.sql2(),
        "select ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT from BILLITEM where BILLNO=:BILLNO", key,
        ReadStoredItem);
    for (const StoredItem& item : items) {
        Write(
            "insert into CANCELLEDITEM (BILLNO, ITEM, ITEMTYPE, REFNR, NUMBER, PRICE, VAT) "
            "values (:BILLNO, :ITEM, :ITEMTYPE, :REFNR, :NUMBER, :PRICE, :VAT)",
            {{"BILLNO", SqlInt(bill_number)},
             {"ITEM", SqlText(item.item)},
             {"ITEMTYPE", SqlInt(item.itemtype)},
             {"REFNR", item.refnr},
             {"NUMBER", SqlInt(item.number)},
             {"PRICE", item.price},
             {"VAT", item.vat}});
    }
    // Deleted only after each row has been copied; the payments below keep the same order of read,
    // copy and delete.
    Write("delete from BILLITEM where BILLNO=:BILLNO", key);
    struct Payment {
        engine::TVariantValue porder, payment, amount;
    };
    const auto payments = ReadRows<Payment>(
        seams_.data.sql2(), "select PORDER, PAYMENT, AMOUNT from BILLPAYMENT where BILLNO=:BILLNO",
        key, [](engine::TZEMQuery& query) {
            return Payment{query.FieldByName("PORDER").GetAsVariant(),
                           query.FieldByName("PAYMENT").GetAsVariant(),
                           query.FieldByName("AMOUNT").GetAsVariant()};
        });
    for (const Payment& payment : payments) {
        Write(
            "insert into CANCELLEDPAYMENT (BILLNO, PORDER, PAYMENT, AMOUNT) "
            "values (:BILLNO, :PORDER, :PAYMENT, :AMOUNT)",
            {{"BILLNO", SqlInt(bill_number)},
             {"PORDER", payment.porder},
             {"PAYMENT", payment.payment},
             {"AMOUNT", payment.amount}});
    }
    Write("delete from BILLPAYMENT where BILLNO=:BILLNO", key);
    // Until here nothing is final, so a failure in any copy leaves the cancellation uncommitted as
    // a whole.
    change.Commit();
}

}  // namespace orlo::console

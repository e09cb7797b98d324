/*
 * Carries a running session to a free computer, or exchanges two running ones, after the user has
 * chosen the computers in a modal dialog. Run fills the public lists and indexes, which the dialog
 * works on, then finds the computers again by name and hands them to Move or Switch. Both go
 * through one shared field list, recompute prices, let the bill windows follow and tell the
 * clients last.
 */
#include "console/sessions/session_move.h"

#include <algorithm>
#include <utility>

#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "console/data/server_messages.h"
#include "console/sessions/session_seams.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"

namespace orlo::console {
namespace {

// Calls `each` with every pair of the fields that travel with a session (the logout
// time is the caller's).
template <typename Each>
void ForEachSessionField(tcomputer& a, tcomputer& b, Each each) {
    // Move copies and Switch swaps through this list, so a session field missing here stays behind
    // on the old computer in both.
    each(a.login, b.login);
    each(a.limit_kind, b.limit_kind);
    each(a.limit_value, b.limit_value);
    each(a.discount, b.discount);
    each(a.cards, b.cards);
    each(a.LastT, b.LastT);
    each(a.LastP, b.LastP);
    each(a.evaluation, b.evaluation);
    each(a.price, b.price);
    each(a.bill_number, b.bill_number);
    each(a.warned, b.warned);
    each(a.pages_mono, b.pages_mono);
    each(a.pages_color, b.pages_color);
    each(a.correction_mono, b.correction_mono);
    each(a.correction_color, b.correction_color);
    each(a.customer_name, b.customer_name);
}

// Names, not pointers, are kept while the dialog is open; they follow the order of the computer
// list.
std::vector<std::string> NamesOf(const Sessions& sessions, bool (*qualifies)(const tcomputer&)) {
    std::vector<std::string> names;
    const ComputerList& computers = sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) {
        if (qualifies(computers[i])) names.push_back(computers[i].name);
    }
    return names;
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// A computer without a connection is skipped, and a failed send doesn't stop the commands after
// it.
void SendAll(CommandSender& sender, tcomputer& computer,
             std::initializer_list<const char*> commands) {
    if (computer.connection == nullptr) return;
    for (const char* command : commands) sender.SendCommand(computer.connection, command, "");
}

}  // namespace

void SessionMove::Run(const std::string& selected_name) {
    to = NamesOf(parts_.sessions, IsFree);
    if (to.empty()) return;
    from = NamesOf(parts_.sessions, IsRunning);
    if (from.empty()) return;
    // Resets the choice of an earlier run; the grid's computer then preselects whichever list
    // holds it, and the other list stays at its first entry.
    from_index = to_index = 0;
    if (const int at = IndexOf(from, selected_name); at >= 0) {
        from_index = at;
    } else if (const int at_to = IndexOf(to, selected_name); at_to >= 0) {
        to_index = at_to;
    }
    if (!dialog_.ShowModal()) return;
    // The lists date from before the dialog, so existence and state are checked again: a session
    // may have ended meanwhile.
    tcomputer* source = parts_.sessions.FindComputer(from.at(from_index));
    tcomputer* target = parts_.sessions.FindComputer(to.at(to_index));
    if (source == nullptr || target == nullptr || source == target) return;
    if (!IsRunning(*source) || !IsFree(*target)) return;
    Move(*source, *target);
}

void SessionMove::Move(tcomputer& source, tcomputer& target) {
    parts_.sessions.ChangeComputers({&source, &target}, [&] {
        // The target comes first because the callback assigns the second argument to the first.
        // This has to precede the clearing below, or the target would receive emptied fields.
        ForEachSessionField(target, source, [](auto& to, const auto& from) { to = from; });
        target.logout = 0;
        // The source keeps the session's ended figures and nothing that is charged.
        source.logout = source.evaluation;
        source.cards.clear();
        source.bill_number = 0;
        source.pages_mono = source.pages_color = 0;
        source.correction_mono = source.correction_color = 0;
        source.customer_name.clear();
        parts_.sessions.UpdatePrice(target);
        // Tested against 0 and not for a positive number, because open bills have negative
        // numbers. Without a bill window there is no new name to save.
        if (target.bill_number != 0) {
            if (const auto name = parts_.bills.FollowSession(target.bill_number, target)) {
                parts_.bills.SaveBillName(target.bill_number, *name);
            }
        }
        parts_.sessions.SendSessionFigures(target);
        SendAll(parts_.sender, target, {"LOGIN", "ONLOGIN"});
        SendAll(parts_.sender, source, {"LOGOUT", "PAY", "ONLOGOUT", "ONPAY"});
    });
}

void SessionSwitch::Run(const std::string& selected_name) {
    computers = NamesOf(parts_.sessions, IsRunning);
    if (computers.size() < 2) return;
    // A computer that isn't in the list gives -1 and falls back to 0. The second choice starts on
    // a different entry: first 2 gives second 0, first 0 gives second 1.
    first = std::max(IndexOf(computers, selected_name), 0);
    second = first == 0 ? 1 : 0;
    if (!dialog_.ShowModal()) return;
    tcomputer* one = parts_.sessions.FindComputer(computers.at(first));
    tcomputer* other = parts_.sessions.FindComputer(computers.at(second));
    if (one == nullptr || other == nullptr || one == other) return;
    if (!IsRunning(*one) || !IsRunning(*other)) return;
    Switch(*one, *other);
}

// Both indexes point into the same list, so comparing them is enough to compare the computers.
bool SessionSwitch::CanClose() {
    if (first != second) return true;
    parts_.messages.ErrorBox("Computers must be different");
    return false;
}

// The bill names and both computers' states are one change. A failed name update rolls
// it back whole, so that both names stay as they were; the exchanged states are then saved
// on their own, and the failure passes on.
void SessionSwitch::Switch(tcomputer& one, tcomputer& other) {
    try {
        // The swap happens in memory, where a database rollback doesn't undo it; that is why the
        // handler below saves the states again.
        ForEachSessionField(one, other, [](auto& a, auto& b) { std::swap(a, b); });
        parts_.sessions.UpdatePrice(one);
        parts_.sessions.UpdatePrice(other);
        // The windows are renamed and the names collected before the transaction starts, which
        // leaves only the database writes inside it.
        std::vector<std::pair<std::int32_t, std::string>> names;
        for (tcomputer* computer : {&one, &other}) {
            if (computer->bill_number == 0) continue;
            if (const auto name = parts_.bills.FollowSession(computer->bill_number, *computer)) {
                names.emplace_back(computer->bill_number, *name);
            }
        }
        DataChange change(parts_.data.database());
        for (const auto& [bill, name] : names) parts_.bills.SaveBillName(bill, name);
        parts_.sessions.SaveComputerState(one);
        parts_.sessions.SaveComputerState(other);
        change.Commit();
    } catch (...) {
        // The unfinished change has already been destroyed here, so this save isn't part of it.
        // The callback is empty because the fields are already exchanged. Rethrowing skips the
        // grid refresh and the client commands below.
        parts_.sessions.ChangeComputers({&one, &other}, [] {});
        throw;
    }
    parts_.view.RefreshGrids();
    parts_.sessions.SendSessionFigures(one);
    parts_.sessions.SendSessionFigures(other);
    // Both clients get one command before either gets the next. LOGIN and LOGOUT aren't sent,
    // unlike in a move, since both computers keep a running session.
    for (const char* command : {"ONLOGOUT", "ONPAY", "ONLOGIN"}) {
        SendAll(parts_.sender, one, {command});
        SendAll(parts_.sender, other, {command});
    }
}

}  // namespace orlo::console

/*
 * Runs the customer sessions of the room's computers: starts, prices and ends them, and passes
 * changes on to the client, the bills, the stored rows and the grids. Login, logout, undo, changed
 * terms and page counts run inside ChangeComputers, which saves and repaints even after a failed
 * step. They write the session's fields first; UpdatePrice then sets evaluation and price, which
 * LimitReached and SendSessionFigures read, so it has to run before them. Tick visits one computer
 * per call and logs it out once its limit is passed. Now reads the clock and first shifts the
 * stored times if the wall clock was set.
 */
#include "console/sessions/sessions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/billable_minutes.h"
#include "common/display_texts.h"
#include "common/system_names.h"
#include "console/sessions/session_price.h"

namespace orlo::console {
namespace {

constexpr double kMinutesPerDay = 1440;
constexpr double kMillisecondsPerDay = common::kSecondsPerDay * 1000;

// A limit value's whole minutes (truncated), within the 32-bit range.
std::int32_t WholeMinutes(common::Money value) {
    const std::int64_t minutes = value.ticks() / common::Money::kScale;
    // The clamp comes before the narrowing cast, so a huge limit becomes the largest 32-bit count
    // instead of wrapping round to a small or negative one.
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(minutes, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// Moments count in days, so 90 minutes add 90 / 1440 = 0.0625.
common::DateTime AfterMinutes(common::DateTime moment, std::int64_t minutes) {
    return moment + static_cast<double>(minutes) / kMinutesPerDay;
}

// Zero means "not set", as in the logout of a running session. Adding the jump to it would turn it
// into a real moment and the session would look ended.
void MoveIfSet(common::DateTime& moment, common::DateTime jump) {
    if (moment != 0) moment += jump;
}

}  // namespace

// The configuration and the objects behind the seams are held by reference and must outlive this
// object.
Sessions::Sessions(const ConsoleConfig& config, Seams seams)
    : config_(config), seams_(seams), jump_watch_(seams.clock) {}

common::DateTime Sessions::Now() {
    CheckClock();
    return jump_watch_.LastWall();
}

bool Sessions::CheckClock() {
    const std::optional<common::DateTime> jump = jump_watch_.Tick();
    if (jump) ShiftSessionTimes(*jump);
    return jump.has_value();
}

bool Sessions::Send(tcomputer& computer, std::string_view command, std::string_view argument) {
    // A computer without a connection is no error here, so the session operations can send without
    // asking first whether a client is there.
    if (computer.connection == nullptr) return false;
    return seams_.sender.SendCommand(computer.connection, command, argument);
}

tcomputer& Sessions::Register(std::string_view name) {
    if (tcomputer* known = computers_.FindComputer(name)) return *known;
    tcomputer& computer = computers_.Insert(name);
    // A name that comes back is no longer a removed one, and its row must survive the next
    // SaveAllComputers.
    removed_.erase(computer.name);
    // Each computer is visited about every 10 s; never a busy loop.
    const auto count = static_cast<std::int64_t>(computers_.size());
    // With 4 computers the interval is 10000 / 4 = 2500 ms. Above 10000 computers the division
    // gives 0 and the minimum of 1 ms takes over.
    tick_interval_ = static_cast<int>(std::max<std::int64_t>(1, kRoundTripMilliseconds / count));
    seams_.view.SetTickInterval(tick_interval_);
    return computer;
}

tcomputer& Sessions::RegisterComputer(ClientConnection& connection, std::string_view name,
                                      std::string_view mac_address) {
    tcomputer& computer = Register(name);
    // Set before anything is sent, because Send drops commands for a computer without a
    // connection. A known computer keeps its session, so a client that reconnects in the middle of
    // one gets its figures and LOGIN again.
    computer.connection = &connection;
    try {
        if (!mac_address.empty()) computer.mac_address = mac_address;
        connection.SetComputer(&computer);
        Send(computer, "PASSWORD", config_.Password);
        UpdatePrice(computer);
        SendSessionFigures(computer);
        Send(computer, ConnectionState(computer) == kConnectedRunning ? "LOGIN" : "LOGOUT");
        if (IsFree(computer)) Send(computer, "PAY");
    } catch (...) {
        seams_.view.RefreshGrids();
        throw;
    }
    seams_.view.RefreshGrids();
    return computer;
}

tcomputer& Sessions::RestoreComputer(std::string_view name, const SavedComputerState& saved) {
    // Asked before Register, which inserts a missing name. On failure only a computer inserted by
    // this call is erased; one that was already in the list stays.
    const bool known = computers_.FindComputer(name) != nullptr;
    tcomputer& computer = Register(name);
    computer.connection = nullptr;
    try {
        computer.login = saved.login;
        computer.logout = saved.logout;
        computer.discount = saved.discount;
        computer.limit_kind = saved.limit_kind;
        computer.limit_value = saved.limit_value;
        computer.LastT = saved.LastT;
        computer.LastP = saved.LastP;
        computer.bill_number = saved.bill_number;
        computer.pages_mono = saved.pages_mono;
        computer.pages_color = saved.pages_color;
        computer.correction_mono = saved.correction_mono;
        computer.correction_color = saved.correction_color;
        computer.customer_name = saved.customer_name;
        computer.mac_address = saved.mac_address;
        // UpdatePrice begins by copying evaluation and price into LastT and LastP. They must
        // therefore hold the saved pair, or that copy would overwrite what was just restored.
        computer.evaluation = saved.LastT;
        computer.price = saved.LastP;
        AttachCards(computer, saved.card_ids);
        UpdatePrice(computer);
    } catch (...) {
        // A computer restored in part is no computer: its row stays as saved.
        if (!known) computers_.Erase(computer);
        seams_.view.RefreshGrids();
        throw;
    }
    seams_.view.RefreshGrids();
    return computer;
}

void Sessions::LoadComputers() {
    for (const auto& [name, state] : seams_.rows.ReadComputerRows()) {
        if (!name.empty()) RestoreComputer(name, ParseComputerState(state));
    }
}

void Sessions::RestoreAtStart(CardTypeLoader& card_types) {
    LoadComputers();
    card_types.LoadCardTypes();
    seams_.bills.RestoreOpenBills();
}

void Sessions::SaveComputerState(const tcomputer& computer) {
    seams_.rows.SaveComputerRow(computer.name, ComputerStateText(computer));
}

void Sessions::SaveAllComputers() {
    // Saves and deletions form one change. If it fails, removed_ keeps its names and the next call
    // tries the deletions again.
    seams_.rows.AsOneChange([&] {
        for (std::size_t i = 0; i < computers_.size(); ++i) SaveComputerState(computers_[i]);
        for (const std::string& name : removed_) {
            // A computer back in the list has just had its row saved above, so that row must stay.
            if (computers_.FindComputer(name) == nullptr) seams_.rows.DeleteComputerRow(name);
        }
    });
    // Forgotten only once their rows are gone for good.
    removed_.clear();
}

bool Sessions::RemoveComputer(tcomputer& computer) {
    if (IsRunning(computer)) return false;
    // Copied because the name is still needed after Erase has taken the computer out of the list.
    const std::string name = computer.name;
    if (ClientConnection* connection = computer.connection) {
        // The connection lets go of the computer before it closes, so it does not point at one
        // that is about to be erased.
        connection->SetComputer(nullptr);
        connection->Close();
    }
    computers_.Erase(computer);
    // Must come before SaveAllComputers, which deletes only rows whose names stand in removed_.
    removed_.insert(name);
    seams_.view.RefreshGrids();
    SaveAllComputers();
    return true;
}

// Replaces the terms as a whole: an empty card_ids, for example, takes all cards off. Limit and
// cards are set before UpdatePrice because it tests the money limit and prices with the cards, and
// the figures go out last so that they show the new terms.
void Sessions::ApplyTerms(tcomputer& computer, const SessionTerms& terms) {
    computer.customer_name = terms.customer_name;
    computer.discount = terms.discount;
    computer.limit_kind = terms.limit_kind;
    computer.limit_value = terms.limit_value;
    AttachCards(computer, terms.card_ids);
    UpdatePrice(computer);
    SendSessionFigures(computer);
}

void Sessions::LoginComputer(tcomputer& computer, const SessionTerms& terms,
                             common::DateTime login_time) {
    if (!IsFree(computer)) return;
    ChangeComputers({&computer}, [&] {
        seams_.bills.NewBill(computer);
        computer.login = login_time != 0 ? login_time : Now();
        computer.logout = 0;
        computer.pages_mono = computer.pages_color = 0;
        computer.correction_mono = computer.correction_color = 0;
        computer.warned = false;
        // Both pairs restart at the login with price zero. UpdatePrice, called from ApplyTerms,
        // copies evaluation and price into LastT and LastP, and would otherwise carry the previous
        // customer's last figures into this session.
        computer.LastT = computer.login;
        computer.LastP = common::Money();
        computer.evaluation = computer.login;
        computer.price = common::Money();
        ApplyTerms(computer, terms);
        Send(computer, "LOGIN");
        Send(computer, "ONLOGIN");
    });
}

void Sessions::LogoutComputer(tcomputer& computer, bool show_bill) {
    if (!IsRunning(computer)) return;
    // Called after ChangeComputers on success and on failure alike, so the bill appears even when
    // saving or sending failed. A session that has no bill yet gets one first.
    const auto show = [&] {
        if (!show_bill) return;
        if (computer.bill_number == 0) seams_.bills.NewBill(computer);
        seams_.bills.ShowBill(computer);
    };
    try {
        ChangeComputers({&computer}, [&] {
            // With logout set the session no longer runs, so UpdatePrice evaluates it at this
            // moment instead of reading the clock again.
            computer.logout = Now();
            UpdatePrice(computer);
            if (LimitReached(computer)) {
                // The session ends when its limit ran out, at that moment's price.
                if (computer.limit_kind == kTimeLimit) {
                    // A session begun at 10:00 with a 60-minute limit ends at 11:00, however much
                    // later the tick noticed it.
                    computer.logout =
                        AfterMinutes(computer.login, WholeMinutes(computer.limit_value));
                } else if (computer.limit_kind == kCardLimit) {
                    computer.logout = AfterMinutes(computer.login, CardMinutes(computer));
                } else if (computer.limit_kind == kMoneyLimit) {
                    // The last evaluation within the limit, kept by UpdatePrice. The call below
                    // then prices the session at that moment, so the customer pays no more than
                    // was reached there.
                    computer.logout = computer.LastT;
                }
                UpdatePrice(computer);
            }
            SendSessionFigures(computer);
            Send(computer, "LOGOUT");
            Send(computer, "ONLOGOUT");
        });
    } catch (...) {
        show();
        throw;
    }
    show();
}

void Sessions::UndoLogout(tcomputer& computer) {
    // Only a session that has ended and has a bill can be resumed.
    if (computer.login == 0 || computer.logout == 0 || computer.bill_number == 0) return;
    ChangeComputers({&computer}, [&] {
        computer.warned = false;
        // The login stays as it was, so the time between logout and undo counts as part of the
        // session.
        computer.logout = 0;
        UpdatePrice(computer);
        // A limit that ended the session would end it again at once: the
        // logout sits at the moment the limit ran out, so the test is made
        // at the current time, with the session running again.
        if (LimitReached(computer)) {
            computer.limit_kind = kNoLimit;
            computer.limit_value = common::Money();
        }
        SendSessionFigures(computer);
        Send(computer, "LOGIN");
        Send(computer, "ONUNDO");
    });
}

void Sessions::ChangeSession(tcomputer& computer, const SessionTerms& terms) {
    ChangeComputers({&computer}, [&] {
        computer.warned = false;
        ApplyTerms(computer, terms);
    });
}

void Sessions::UpdatePrice(tcomputer& computer) {
    try {
        // LastT and LastP take over the previous evaluation unless its price had already passed
        // the money limit. Example with a limit of 5.00: 4.90 at 10:48, then 5.10 at 10:49. The
        // second call stores 10:48 and 4.90; later calls find 5.00 < 5.10 and leave them, so
        // LogoutComputer can go back to 10:48.
        if (!(computer.limit_kind == kMoneyLimit && computer.limit_value < computer.price)) {
            computer.LastT = computer.evaluation;
            computer.LastP = computer.price;
        }
        computer.evaluation = IsRunning(computer) ? Now() : computer.logout;
        computer.price = SessionPrice(computer.login, computer.evaluation, computer.cards,
                                      computer.discount, config_);
    } catch (...) {
        seams_.bills.UpdateBillWindow(computer);
        throw;
    }
    seams_.bills.UpdateBillWindow(computer);
}

// Judges the figures of the last UpdatePrice, not the current time. The comparisons are strict, so
// a 60-minute limit still holds at 60 billable minutes and is reached at 61.
bool Sessions::LimitReached(const tcomputer& computer) const {
    const std::int32_t billable = common::BillableMinutes(computer.evaluation, computer.login);
    switch (computer.limit_kind) {
        case kTimeLimit:
            return WholeMinutes(computer.limit_value) < billable;
        case kMoneyLimit:
            return computer.limit_value < computer.price;
        case kCardLimit: {
            const std::int64_t minutes = CardMinutes(computer);
            // Cards that give no minutes count as no limit; without the first test such a session
            // would end at once.
            return minutes > 0 && minutes < billable;
        }
        default:
            return false;
    }
}

std::string Sessions::LimitText(const tcomputer& computer) const {
    switch (computer.limit_kind) {
        case kTimeLimit:
            return common::MinutesToText(WholeMinutes(computer.limit_value));
        case kMoneyLimit:
            return common::MoneyText(computer.limit_value);
        case kCardLimit: {
            const std::int64_t minutes = CardMinutes(computer);
            if (minutes <= 0) return {};
            // Only the upper end needs a bound, as zero and negative minutes have already
            // returned.
            return common::MinutesToText(static_cast<std::int32_t>(
                std::min<std::int64_t>(minutes, std::numeric_limits<std::int32_t>::max())));
        }
        default:
            return {};
    }
}

void Sessions::SendSessionFigures(tcomputer& computer) {
    Send(computer, "TIME", common::ElapsedText(computer.evaluation, computer.login));
    Send(computer, "PRICE", common::MoneyText(computer.price));
    // Sent even when the text is empty, so the client also hears that a limit was removed.
    Send(computer, "LIMIT", LimitText(computer));
}

// Rebuilds the card list in the order of the ids, packing accepted cards at the front, with
// written as their count. Ids that are not positive, repeated, unknown, without balance or held by
// another computer are skipped. With 7 and 9 usable, the ids 7, 0, 7, 9 give a list of 4 places,
// fill places 0 and 1, and end with 2 cards.
void Sessions::AttachCards(tcomputer& computer, const std::vector<std::int32_t>& card_ids) {
    tcards& cards = computer.cards;
    cards.resize(card_ids.size());
    std::size_t written = 0;
    for (const std::int32_t cid : card_ids) {
        if (cid <= 0) continue;
        const tcomputer* holder = computers_.FindComputerByCard(cid);
        if (holder != nullptr && holder != &computer) continue;
        const auto end = cards.begin() + static_cast<std::ptrdiff_t>(written);
        // Looks only at the places filled so far. Those behind may still hold the old list, and a
        // card that is merely being kept would be taken for a duplicate.
        if (std::any_of(cards.begin(), end, [&](const tcard& card) { return card.CID == cid; }))
            continue;
        const std::optional<CardRow> row = seams_.rows.ReadCard(cid);
        if (!row || row->balance <= 0) continue;
        // A whole new entry: nothing of a card that held this place before stays.
        cards[written++] = tcard{.CID = cid,
                                 .description = row->description,
                                 .amount = row->amount,
                                 .balance = row->balance};
    }
    cards.resize(written);
    // With a bill window open the new cards show at once in price and figures. Without one the
    // price stays as it was until the caller runs UpdatePrice, as ApplyTerms and RestoreComputer
    // do.
    if (seams_.bills.HasBillWindow(computer)) {
        seams_.bills.ShowBillCards(computer);
        UpdatePrice(computer);
        SendSessionFigures(computer);
    }
}

// The counter must be a field of the same computer, since that computer is the one repriced and
// saved.
void Sessions::AddPages(tcomputer& computer, std::int32_t& counter, std::int32_t pages) {
    ChangeComputers({&computer}, [&] {
        if (computer.bill_number == 0) return;
        // On overflow the builtin stores the wrapped sum, so the counter is set to the nearest
        // bound instead: 2147483000 plus 1000 pages becomes 2147483647.
        if (__builtin_add_overflow(counter, pages, &counter))
            counter = pages < 0 ? std::numeric_limits<std::int32_t>::min()
                                : std::numeric_limits<std::int32_t>::max();
        UpdatePrice(computer);
        SendSessionFigures(computer);
    });
}

void Sessions::AddPagesMono(tcomputer& computer, std::int32_t pages) {
    AddPages(computer, computer.pages_mono, pages);
}

void Sessions::AddPagesColor(tcomputer& computer, std::int32_t pages) {
    AddPages(computer, computer.pages_color, pages);
}

bool Sessions::PagesMonoCharged(const tcomputer& computer) const {
    // The namespace is needed: the bare name would find this member function and hide the free
    // one.
    return console::PagesMonoCharged({computer.pages_mono, computer.correction_mono}, config_);
}

bool Sessions::PagesColorCharged(const tcomputer& computer) const {
    return console::PagesColorCharged({computer.pages_color, computer.correction_color}, config_);
}

bool Sessions::SendTextMessage(tcomputer& computer, std::string_view text) {
    std::string argument = common::LocalComputerName();
    // The first line of the argument names the sending computer; the text follows after the line
    // break.
    argument.append("\r\n").append(text);
    return Send(computer, "MESSAGE", argument);
}

void Sessions::Tick() {
    if (computers_.empty()) return;
    const auto count = static_cast<std::int64_t>(computers_.size());
    // Starts at -1 and goes round: with 3 computers 0, 1, 2, 0. An index left beyond the end after
    // a removal also returns to 0.
    tick_index_ = tick_index_ < 0 || tick_index_ >= count - 1 ? 0 : tick_index_ + 1;
    const auto index = static_cast<std::size_t>(tick_index_);
    tcomputer& computer = computers_[index];
    try {
        if (IsRunning(computer)) {
            UpdatePrice(computer);
            if (LimitReached(computer)) {
                LogoutComputer(computer, true);
            } else {
                Send(computer, "TIME", common::ElapsedText(computer.evaluation, computer.login));
                Send(computer, "PRICE", common::MoneyText(computer.price));
            }
        }
        // The state is asked again because the logout above may just have ended the session, and
        // then no warning should follow.
        if (ConnectionState(computer) == kConnectedRunning && computer.limit_kind == kTimeLimit &&
            !computer.warned) {
            // Whole minutes since login, truncated, from whole milliseconds.
            const std::int64_t milliseconds =
                std::llround((Now() - computer.login) * kMillisecondsPerDay);
            // Rounding to milliseconds first keeps 55 minutes that come out as 54.9999999 in
            // floating point from being cut to 54.
            const std::int64_t whole = milliseconds / 60000;
            // A 60-minute limit warns from minute 55. A limit of 5 minutes or less warns on the
            // first visit.
            if (common::Money::FromUnits(whole) >=
                computer.limit_value - common::Money::FromUnits(5)) {
                SendTextMessage(computer, common::LimitMessageText(config_));
                // Set after sending, so a message that failed with an exception is tried again on
                // the next visit.
                computer.warned = true;
            }
        }
        if (!IsRunning(computer) && ConnectionState(computer) != kOffline) Send(computer, "ECHO");
    } catch (...) {
        seams_.view.RefreshGrids();
        throw;
    }
    // A logout has repainted everything; else only this computer's row changed.
    seams_.view.RefreshComputer(index);
}

void Sessions::ShiftSessionTimes(common::DateTime jump) {
    for (std::size_t i = 0; i < computers_.size(); ++i) {
        tcomputer& computer = computers_[i];
        // All four times move before UpdatePrice, which copies evaluation into LastT. With a jump
        // of one hour, login 10:00 and evaluation 10:30 become 11:00 and 11:30, still 30 minutes
        // apart.
        MoveIfSet(computer.login, jump);
        MoveIfSet(computer.logout, jump);
        MoveIfSet(computer.LastT, jump);
        MoveIfSet(computer.evaluation, jump);
        UpdatePrice(computer);
    }
    seams_.view.RefreshGrids();
    SaveAllComputers();
}

}  // namespace orlo::console

// The computers of the room and the life of their customer sessions: register,
// restore, save and remove computers; login, logout, undo, re-evaluation,
// limits and the limit warning, printed pages and cards; the session tick.
// Rules kept here:
// (1) Every operation that changes a computer repaints the grids and saves the
//     computer's state, also when a step of it fails (the failure propagates);
//     a session tick repaints only the row of the computer it visited.
// (2) LastT/LastP hold the latest evaluation whose price kept within a money
//     limit, so a money limit ends the session there.
// (3) SaveAllComputers deletes only the rows of computers removed in this run:
//     a computer whose restore failed keeps its row and its session.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "common/money.h"
#include "console/data/console_config.h"
#include "console/sessions/computer.h"
#include "console/sessions/computer_list.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/session_clock.h"
#include "console/sessions/session_seams.h"

namespace orlo::console {

// What the operator (or the client's login request) gives a session.
struct SessionTerms {
    std::string customer_name{};
    common::tdiscount discount{};
    std::uint8_t limit_kind = kNoLimit;
    common::Money limit_value{};
    std::vector<std::int32_t> card_ids{};
};

class Sessions {
  public:
    struct Seams {
        SessionClock& clock;
        CommandSender& sender;
        BillDesk& bills;
        ComputerRows& rows;
        SessionView& view;
    };

    static constexpr int kFirstTickInterval = 1000;  // ms, until a computer is added
    static constexpr int kRoundTripMilliseconds = 10000;

    Sessions(const ConsoleConfig& config, Seams seams);

    const ComputerList& computers() const { return computers_; }
    tcomputer* FindComputer(std::string_view name) const { return computers_.FindComputer(name); }
    tcomputer* FindComputerByCard(std::int32_t cid) const {
        return computers_.FindComputerByCard(cid);
    }

    // A client announced itself: attach the (new or known) computer of the
    // name to the connection and tell the client its state. An empty MAC
    // address keeps the one stored before.
    tcomputer& RegisterComputer(ClientConnection& connection, std::string_view name,
                                std::string_view mac_address);
    // A computer restored from its saved state, without connection.
    tcomputer& RestoreComputer(std::string_view name, const SavedComputerState& saved);

    // Restores every COMPUTER row with a name.
    void LoadComputers();
    // The start-up restore in its order: computers, card types, open bills.
    void RestoreAtStart(CardTypeLoader& card_types);
    void SaveComputerState(const tcomputer& computer);
    void SaveAllComputers();
    // Does nothing while a session runs; returns whether it removed the computer.
    bool RemoveComputer(tcomputer& computer);

    // Starts a session on a free computer (else nothing); a login time of 0
    // is the current time.
    void LoginComputer(tcomputer& computer, const SessionTerms& terms, common::DateTime login_time);
    // Ends a running session (else nothing), at the moment its limit ran out
    // when it did.
    void LogoutComputer(tcomputer& computer, bool show_bill);
    void UndoLogout(tcomputer& computer);
    // The session dialog's "Change" of a running session's terms; the
    // limit warning may go out again.
    void ChangeSession(tcomputer& computer, const SessionTerms& terms);

    void UpdatePrice(tcomputer& computer);
    bool LimitReached(const tcomputer& computer) const;
    std::string LimitText(const tcomputer& computer) const;
    void SendSessionFigures(tcomputer& computer);
    void AttachCards(tcomputer& computer, const std::vector<std::int32_t>& card_ids);

    void AddPagesMono(tcomputer& computer, std::int32_t pages);
    void AddPagesColor(tcomputer& computer, std::int32_t pages);
    bool PagesMonoCharged(const tcomputer& computer) const;
    bool PagesColorCharged(const tcomputer& computer) const;

    bool SendTextMessage(tcomputer& computer, std::string_view text);

    // One step of the session tick: visits the next computer.
    void Tick();
    int TickInterval() const { return tick_interval_; }

    // The wall clock was set by `jump` days: every session's times move with
    // it, so its elapsed time and price stay; then every computer is saved.
    void ShiftSessionTimes(common::DateTime jump);
    // Reads the clock through the jump check (below); whether the clock had been set.
    bool CheckClock();

    // Runs `body`, then saves the computers' states and repaints the grids, also when body
    // fails (saved as far as it came; the failure passes on). The body's writes and the
    // saved states are one change of the database.
    template <typename Body>
    void ChangeComputers(std::initializer_list<tcomputer*> computers, Body body);

  private:
    // The one reading of the clock for sessions: when the wall clock was set since
    // the last reading (daylight saving, the operator), every session moves by the
    // jump first, so no tick, login or logout sees the new time with old times.
    common::DateTime Now();
    void ApplyTerms(tcomputer& computer, const SessionTerms& terms);
    bool Send(tcomputer& computer, std::string_view command, std::string_view argument = {});
    void AddPages(tcomputer& computer, std::int32_t& counter, std::int32_t pages);
    tcomputer& Register(std::string_view name);

    const ConsoleConfig& config_;
    Seams seams_;
    ClockJumpWatch jump_watch_;
    ComputerList computers_;
    std::set<std::string, std::less<>> removed_;  // names removed in this run
    int tick_interval_ = kFirstTickInterval;
    std::int64_t tick_index_ = -1;
};

template <typename Body>
void Sessions::ChangeComputers(std::initializer_list<tcomputer*> computers, Body body) {
    std::exception_ptr failure;
    try {
        seams_.rows.AsOneChange([&] {
            try {
                body();
            } catch (...) {
                failure = std::current_exception();
            }
            for (tcomputer* computer : computers) SaveComputerState(*computer);
        });
    } catch (...) {
        seams_.view.RefreshGrids();
        if (failure) std::rethrow_exception(failure);
        throw;
    }
    seams_.view.RefreshGrids();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orlo::console

// What the computers and sessions need from the rest of the console, as
// interfaces that the protocol, bill, card and window code fill in: the clock,
// the sender of protocol lines, the bills, the card types, the database rows
// (data/computer_rows.h, included here) and the main window's grids. Everything
// is called on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "console/data/computer_rows.h"

namespace orlo::console {

struct tcomputer;

// The wall clock that sessions are timed by, and a monotonic one that shows
// when the wall clock was set (a step of one that the other did not make).
class SessionClock {
  public:
    virtual ~SessionClock() = default;
    virtual common::DateTime Now() = 0;  // local time, days since 1899-12-30
    virtual std::int64_t MonotonicMilliseconds() = 0;
};

// A client's live connection, owned by the protocol code.
class ClientConnection {
  public:
    virtual ~ClientConnection() = default;
    // The connection's record names this computer from now on (none detaches).
    virtual void SetComputer(tcomputer* computer) = 0;
    // Ends the connection; called when its computer is destroyed.
    virtual void Close() = 0;
    // The peer's dotted IPv4 address.
    virtual std::string PeerAddress() const = 0;
};

class CommandSender {
  public:
    virtual ~CommandSender() = default;
    // Writes "command argument" to the connection; false without one or when
    // writing fails.
    virtual bool SendCommand(ClientConnection* connection, std::string_view command,
                             std::string_view argument) = 0;
};

// The open bills and their windows.
class BillDesk {
  public:
    virtual ~BillDesk() = default;
    // A BILL row with a new negative number and its hidden window; sets the
    // computer's bill number.
    virtual void NewBill(tcomputer& computer) = 0;
    virtual bool HasBillWindow(const tcomputer& computer) = 0;
    virtual void ShowBill(tcomputer& computer) = 0;
    // Refreshes the figures of the computer's bill window, when it has one.
    virtual void UpdateBillWindow(tcomputer& computer) = 0;
    // Lists the session's cards in its bill window, when it has one.
    virtual void ShowBillCards(tcomputer& computer) = 0;
    // Opens the windows of the open bills found at start.
    virtual void RestoreOpenBills() = 0;
};

class CardTypeLoader {
  public:
    virtual ~CardTypeLoader() = default;
    virtual void LoadCardTypes() = 0;
};

// The main window's side: both grids, and the session tick's timer.
class SessionView {
  public:
    virtual ~SessionView() = default;
    virtual void RefreshGrids() = 0;
    // Only the row of the computer at `index` in the list: what a session tick
    // changes, so that a round of ticks costs the grid one row per computer.
    virtual void RefreshComputer(std::size_t index) {
        static_cast<void>(index);
        RefreshGrids();
    }
    virtual void SetTickInterval(int milliseconds) = 0;
};

}  // namespace orlo::console

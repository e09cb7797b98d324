// One customer computer of the room and its session, and the natural name
// order the computer list keeps. A computer carries at most one session: it
// runs while login is set and logout is 0; bill_number is the open bill's
// (negative) number or 0. `connection` is not owned: the protocol code owns it
// and clears it here when the connection ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console_settings.h"
#include "common/date_time.h"
#include "common/money.h"
#include "console/data/card.h"

namespace orlo::console {

class ClientConnection;

enum LimitKind : std::uint8_t {
    kNoLimit = 0,
    kTimeLimit = 1,   // limit value: whole minutes
    kMoneyLimit = 2,  // limit value: an amount
    kCardLimit = 3,   // the cards' minutes; limit value unused (0)
};

struct tcomputer {
    std::string name;  // as the client reports it; the key, case-sensitive
    common::DateTime login = 0;
    common::DateTime logout = 0;
    std::uint8_t limit_kind = kNoLimit;
    common::Money limit_value;
    common::tdiscount discount;
    tcards cards;
    common::DateTime LastT = 0;  // latest evaluation whose price kept within the limit
    common::Money LastP;         // its price
    common::DateTime evaluation = 0;
    common::Money price;
    std::int32_t bill_number = 0;  // open bill (negative), 0 without
    bool warned = false;           // the limit warning of this session went out
    std::string mac_address;
    std::int32_t pages_mono = 0;
    std::int32_t pages_color = 0;
    std::int32_t correction_mono = 0;
    std::int32_t correction_color = 0;
    std::string customer_name;
    ClientConnection* connection = nullptr;  // none while offline
};

enum ConnectionStateKind : int {
    kOffline = 0,
    kConnectedIdle = 1,     // connected, no running session
    kConnectedRunning = 2,  // connected, session running
};

bool IsRunning(const tcomputer& computer);
int ConnectionState(const tcomputer& computer);
// Connected, no session running and no unpaid bill.
bool IsFree(const tcomputer& computer);
// Offline and without an open bill.
bool IsRemovable(const tcomputer& computer);
std::int64_t CardMinutes(const tcomputer& computer);

// A name as its text part and the number of its trailing digits (0 when it
// has none or they do not fit a 32-bit integer).
struct SplitName {
    std::string_view text;
    std::int32_t number = 0;
};
SplitName SplitTrailingNumber(std::string_view name);

// Text parts byte by byte, then the numbers: PC2 < PC10; PC01 and PC1 are
// equivalent.
bool ComputerNameLess(std::string_view a, std::string_view b);

}  // namespace orlo::console

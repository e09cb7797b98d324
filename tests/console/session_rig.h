// The sessions wired to the stand-ins of session_fakes.h: a test moves the
// clock, reads what each connection was sent and looks at the saved rows
// (in memory unless the test gives a real store).
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/data/console_config.h"
#include "console/sessions/sessions.h"
#include "session_fakes.h"

namespace orlo::console::test {

struct SessionRig {
    explicit SessionRig(ConsoleConfig configured = DefaultConsoleConfig(),
                        ComputerRows* real_store = nullptr)
        : config(std::move(configured)), store(real_store != nullptr ? *real_store : rows) {}

    ConsoleConfig config;
    FakeClock clock;
    RecordingSender sender;
    FakeBillDesk bills;
    MemoryRows rows;
    ComputerRows& store;
    CountingView view;
    Sessions sessions{config, {clock, sender, bills, store, view}};
    std::deque<RecordingConnection> connections;

    // A computer whose client announced itself; the lines of the
    // announcement are dropped.
    std::pair<tcomputer*, RecordingConnection*> Connect(const std::string& name) {
        RecordingConnection& connection = connections.emplace_back();
        tcomputer& computer = sessions.RegisterComputer(connection, name, "");
        connection.Take();
        return {&computer, &connection};
    }

    void Login(tcomputer& computer, std::uint8_t kind = kNoLimit, common::Money limit = {},
               const std::vector<std::int32_t>& cards = {}) {
        sessions.LoginComputer(computer,
                               {.limit_kind = kind, .limit_value = limit, .card_ids = cards}, 0);
    }

    // Cards 1, 2, ... in the CARD rows with these balances; their ids.
    std::vector<std::int32_t> AddCards(const std::vector<std::int32_t>& balances) {
        std::vector<std::int32_t> ids;
        for (const std::int32_t balance : balances) {
            ids.push_back(static_cast<std::int32_t>(ids.size() + 1));
            rows.cards[ids.back()] = {"card", 60, balance};
        }
        return ids;
    }

    // The clock at `minutes` after the login, then one tick (one computer:
    // the tick visits it every time).
    void TickAt(const tcomputer& computer, double minutes) {
        clock.wall = computer.login + minutes * kMinute;
        sessions.Tick();
    }
};

}  // namespace orlo::console::test

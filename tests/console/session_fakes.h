// Stand-ins for the console's collaborators of the session logic: a clock the
// test moves, connections that record every line sent to them, a bill desk
// that numbers bills -1, -2, ..., a view that counts repaints, and the
// COMPUTER and CARD rows in memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "console/sessions/computer.h"
#include "console/sessions/session_seams.h"

namespace orlo::console::test {

constexpr common::DateTime kMinute = 1.0 / 1440;
constexpr common::DateTime kSecond = 1.0 / common::kSecondsPerDay;

// Time passes as `wall` moves (the monotonic clock follows it), unless the test sets
// the wall clock with SetBy, which the monotonic clock does not follow.
class FakeClock final : public SessionClock {
  public:
    common::DateTime Now() override { return wall; }
    std::int64_t MonotonicMilliseconds() override {
        return std::llround(wall * common::kSecondsPerDay * 1000) - set_ms;
    }
    void Advance(double seconds) { wall += seconds * kSecond; }
    void SetBy(double seconds) {
        wall += seconds * kSecond;
        set_ms += std::llround(seconds * 1000);
    }

    common::DateTime wall = 46000.5;  // some noon
    std::int64_t set_ms = 0;
};

class RecordingConnection final : public ClientConnection {
  public:
    void SetComputer(tcomputer* computer_now) override { computer = computer_now; }
    void Close() override { closed = true; }
    std::string PeerAddress() const override { return {}; }

    // The lines sent, "COMMAND argument", and forgets them.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
    // The commands sent, without arguments, and forgets them.
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> commands;
        for (const std::string& line : Take()) commands.push_back(line.substr(0, line.find(' ')));
        return commands;
    }

    tcomputer* computer = nullptr;
    bool closed = false;
    std::vector<std::string> lines;
};

class RecordingSender final : public CommandSender {
  public:
    bool SendCommand(ClientConnection* connection, std::string_view command,
                     std::string_view argument) override {
        auto* recording = dynamic_cast<RecordingConnection*>(connection);
        if (recording == nullptr) return false;
        recording->lines.push_back(std::string(command) + " " + std::string(argument));
        return true;
    }
};

class FakeBillDesk final : public BillDesk {
  public:
    void NewBill(tcomputer& computer) override {
        if (fail_new_bill) throw std::runtime_error("no bill");
        computer.bill_number = next_number--;
        windows.insert(computer.name);
    }
    bool HasBillWindow(const tcomputer& computer) override {
        return windows.count(computer.name) != 0;
    }
    void ShowBill(tcomputer& computer) override { shown.push_back(computer.name); }
    void UpdateBillWindow(tcomputer&) override { ++window_updates; }
    void ShowBillCards(tcomputer&) override { ++card_updates; }
    void RestoreOpenBills() override { restored = true; }

    std::int32_t next_number = -1;
    bool fail_new_bill = false;
    std::set<std::string> windows;
    std::vector<std::string> shown;
    int window_updates = 0;
    int card_updates = 0;
    bool restored = false;
};

class CountingView final : public SessionView {
  public:
    void RefreshGrids() override { ++refreshes; }
    void RefreshComputer(std::size_t index) override { rows.push_back(index); }
    void SetTickInterval(int milliseconds) override { interval = milliseconds; }

    int refreshes = 0;
    std::vector<std::size_t> rows;  // the rows repainted alone, in order
    int interval = 0;
};

class MemoryRows final : public ComputerRows {
  public:
    std::vector<std::pair<std::string, std::string>> ReadComputerRows() override {
        return {computers.begin(), computers.end()};
    }
    void SaveComputerRow(const std::string& name, const std::string& state) override {
        computers[name] = state;
        ++saves;
    }
    void DeleteComputerRow(const std::string& name) override { computers.erase(name); }
    std::optional<CardRow> ReadCard(std::int32_t cid) override {
        if (cid == fail_card) throw std::runtime_error("card unreadable");
        const auto found = cards.find(cid);
        if (found == cards.end()) return std::nullopt;
        return found->second;
    }
    void AsOneChange(const std::function<void()>& body) override {
        ++changes;
        body();
    }

    std::map<std::string, std::string> computers;
    std::map<std::int32_t, CardRow> cards;
    int saves = 0;
    int changes = 0;             // bodies run as one change
    std::int32_t fail_card = 0;  // reading this card throws
};

}  // namespace orlo::console::test

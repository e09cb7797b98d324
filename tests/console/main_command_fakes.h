// Ports of the main window's commands for tests that need only a selected row: every
// other port answers yes, nothing or no bill, and shows nothing.
#pragma once

#include <string>

#include "console/commands/main_commands.h"

namespace orlo::console::test {

class RowPorts final : public MainCommandPorts {
  public:
    explicit RowPorts(int selected = 0) : row(selected) {}
    int CurrentComputerRow() override { return row; }
    bool AskPassword() override { return true; }
    void WakeComputer(const tcomputer&) override {}
    std::string PeerAddress(const tcomputer&) override { return {}; }
    bool HasOpenBill(const tcomputer&) override { return false; }
    void ShowBill(tcomputer&) override {}
    void ShowBillAtRow(int) override {}
    void NewCounterBill() override {}
    void ShowWindow(Window) override {}
    int row;
};

}  // namespace orlo::console::test

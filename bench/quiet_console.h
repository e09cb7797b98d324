// The console's collaborators for benchmarks that run its logic with no client, message box
// or bill window: every command line is taken, every question gets one answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/bills/bill_seams.h"
#include "console/data/server_messages.h"
#include "console/sessions/session_seams.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"

namespace orlo::bench {

class QuietConsole : public console::CommandSender,
                     public console::SessionView,
                     public console::ServerMessages,
                     public console::BillWindows {
  public:
    bool SendCommand(console::ClientConnection*, std::string_view, std::string_view) override {
        return true;
    }
    void RefreshGrids() override {}
    void SetTickInterval(int) override {}
    void ErrorBox(const std::string&) override {}
    void InformationBox(const std::string&) override {}
    bool ConfirmationBox(const std::string&, bool) override { return answer; }
    void Open(console::OpenBill&) override {}
    void Show(console::OpenBill&) override {}
    void Refresh(console::OpenBill&) override {}
    void Release(console::OpenBill&) override {}
    void BillsChanged() override {}
    std::optional<std::string> AskBillName() override { return std::nullopt; }

    bool answer = true;
};

// A connected client that takes every line and keeps none.
class QuietConnection final : public console::ClientConnection {
  public:
    void SetComputer(console::tcomputer*) override {}
    void Close() override {}
    std::string PeerAddress() const override { return "127.0.0.2"; }
};

// The engine and its SQL layer, started once, before the first data module.
struct EngineStarted {
    EngineStarted() {
        static const bool started = [] {
            engine::EngineStartup();
            engine::RegisterSqlExpressionParser();
            return true;
        }();
        (void)started;
    }
};

}  // namespace orlo::bench

// The console's client server and sessions against the client's lock window,
// each in its own process on 127.0.0.1, each with its own folder of files:
// the client connects and names itself, the console's login unlocks it, the
// customer's Logout ends the session and shows its bill, and the payment makes
// Start reappear on the client.
// The client process reports how far it got by its exit code (ClientStep).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "client/flogout.h"
#include "client/forlo.h"
#include "client/forloout.h"
#include "console/bills/bills.h"
#include "console/data/console_config.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/protocol/client_server.h"
#include "console/sessions/sessions.h"
#include "platform/os/log_file.h"
#include "platform/os/power.h"
#include "platform/qt/registry.h"
#include "tests/client/scripted_console.h"
#include "tests/console/bill_rig.h"
#include "tests/support/file_bytes.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo {
namespace {

constexpr char kComputerName[] = "pc-e2e";
constexpr int kStepMs = 20000;  // a generous bound for each step on a loaded machine

// What the client process's exit code says.
enum ClientStep : int {
    kClientDone = 0,
    kNotUnlocked = 10,     // the console's login did not hide the lock window
    kNotLockedAgain = 11,  // the session's end did not bring the lock window back
    kNoStart = 12,         // the payment did not show Start
};

void Shoot(QWidget* window, const char* name) {
    if (const char* shots = std::getenv("ORLO_SCREENSHOT_DIR"))
        window->grab().save(QString(shots) + "/" + name + ".png");
}

// The client's side: the lock window as the program makes it, with SERVER
// set to the console's loopback address and power requests kept from the
// system. It waits for the console's port before making any Qt object.
int RunClient(const test::ChildChannel& channel, const std::string& folder) {
    const auto high = static_cast<unsigned char>(channel.Receive());
    const auto low = static_cast<unsigned char>(channel.Receive());
    const auto port = static_cast<std::uint16_t>(high << 8 | low);

    int argc = 1;
    char name[] = "orlo";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    std::filesystem::create_directory(folder);
    platform::OverrideLogFileName(folder + "/orlo.log");
    platform::OverrideRegistryFile(platform::RegistryRoot::kCurrentUser, folder + "/user.ini");
    platform::SetPowerBackEnd([](platform::PowerAction, bool) { return true; });
    test::WriteFileBytes(folder + "/orlo.ini", "server=127.0.0.1\r\nlogin=ENABLE\r\n");

    client::ClientControllerOptions options;
    options.link.port = port;
    options.link.discovery_listen_address = QHostAddress::LocalHost;
    options.link.discovery_listen_port = test::FreeUdpPort();
    options.computer_name = kComputerName;
    client::Tforlo lock(options, folder + "/orlo.ini", false);
    lock.SetPrintServer(std::nullopt);
    lock.resize(800, 600);
    lock.show();

    if (!test::WaitFor([&] { return !lock.isVisible() && lock.InfoWindow()->isVisible(); },
                       kStepMs))
        return kNotUnlocked;
    Shoot(lock.InfoWindow(), "e2e_forloout");
    lock.sblogoutClick();
    lock.LogoutDialog()->accept();
    if (!test::WaitFor([&] { return lock.isVisible(); }, kStepMs)) return kNotLockedAgain;
    if (!test::WaitFor([&] { return lock.StartButton()->isVisible(); }, kStepMs)) return kNoStart;
    Shoot(&lock, "e2e_forlo_paid");
    return kClientDone;
}

// The console's side without its windows: the real client server, sessions,
// bills and payment over a database in the test's folder; the clock, grids,
// bill windows and message boxes are the console tests' stand-ins.
struct ConsoleSide {
    // The engine, started before the data module and shut down after it.
    struct Engine : console::test::EngineStarted {
        ~Engine() { engine::EngineShutdown(); }
    };

    explicit ConsoleSide(const std::string& folder)
        : data(folder + "/orlosrv.zdb", folder + "/orlosrv.bak", "pw"), rows(data) {
        data.CreateIfMissing();
        bills.Bind(sessions);
    }
    static console::ClientServerOptions Loopback(std::string& log) {
        console::ClientServerOptions options;
        options.listen_address = QHostAddress::LocalHost;
        options.port = 0;
        options.log = [&log](const std::string& text) { log += text + "\n"; };
        return options;
    }

    std::string log;
    Engine engine;
    console::Tdata data;
    console::ConsoleConfig config = console::DefaultConsoleConfig();
    console::test::FakeClock clock;
    console::test::CountingView view;
    console::ClientServer server{Loopback(log), view};
    console::test::ScriptedMessages messages;
    console::test::RecordingBillWindows windows;
    console::DataComputerRows rows;
    console::Bills bills{{data, config, clock, server, messages, windows, nullptr, "operator"}};
    console::Sessions sessions{config, {clock, server, bills, rows, view}};
};

TEST(ClientAgainstRealConsole, SessionFromLoginToPayment) {
    test::TempFolder folder;
    // The child starts before this process makes any Qt object.
    test::ForkedChild client([&](const test::ChildChannel& channel) {
        return RunClient(channel, folder.File("client"));
    });

    int argc = 1;
    char name[] = "orlosrv";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const std::string console_folder = folder.File("console");
    std::filesystem::create_directory(console_folder);
    platform::OverrideLogFileName(console_folder + "/orlosrv.log");
    ConsoleSide console(console_folder);
    ASSERT_TRUE(console.server.Listen(console.sessions)) << console.log;
    const std::uint16_t port = console.server.Port();
    client.Send(static_cast<char>(port >> 8));
    client.Send(static_cast<char>(port & 0xFF));

    console::tcomputer* computer = nullptr;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            computer = console.sessions.FindComputer(kComputerName);
            return computer != nullptr && computer->connection != nullptr;
        },
        kStepMs))
        << "the client named itself\n"
        << console.log;

    console.sessions.LoginComputer(*computer, {}, 0);
    ASSERT_TRUE(console::IsRunning(*computer));
    console.clock.Advance(30 * 60);
    ASSERT_TRUE(test::WaitFor([&] { return !console::IsRunning(*computer); }, kStepMs))
        << "the client's Logout ends the session\n"
        << console.log;
    EXPECT_EQ(console.windows.shown, std::vector<std::string>{kComputerName})
        << "its bill is shown";
    console::OpenBill* bill = console.bills.FindBillOfComputer(*computer);
    ASSERT_NE(bill, nullptr);
    EXPECT_GT(console.bills.BillTotal(*bill), common::Money{});

    console.bills.PayAndClose(*bill, false);
    EXPECT_EQ(computer->bill_number, 0);
    std::optional<int> step;
    ASSERT_TRUE(test::WaitFor([&] { return (step = client.Poll()).has_value(); }, 3 * kStepMs));
    EXPECT_EQ(*step, kClientDone)
        << "10 not unlocked, 11 not locked again, 12 no Start after payment";
    console.server.Stop();
    platform::OverrideLogFileName("");
}

}  // namespace
}  // namespace orlo

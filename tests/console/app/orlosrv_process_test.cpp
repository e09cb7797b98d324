// The program orlosrv as a real process (offscreen, in a fresh data and runtime folder):
// the first start makes the database and the key settings, a second start ends at once
// with 0 unless a form of the ADMIN switch is given, a close request with a wrong check
// value is ignored and a fitting one ends the console after writing its settings; a
// console whose wall clock is set back one hour keeps its sessions' elapsed time and price.
// Every console here listens on 127.0.0.1 and a free port (the switch "-listen"); its
// sockets are checked to be loopback only, and a malformed "-listen" ends it at once.
// What a console did is learnt from what it shows afterwards (its sockets, the bytes it
// sends, a file its clock writes), never from how long it ran.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "common/close_request.h"
#include "common/key_settings.h"
#include "console/app/console_program.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/sessions/computer_state.h"
#include "console/sessions/session_clock.h"
#include "console/sessions/session_price.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/qt/close_request_channel.h"
#include "tests/console/app/orlosrv_launch.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using test::Console;
using test::Launch;
using test::WaitForFile;

// The engine's process-wide objects go at the end, so the leak check sees only real leaks.
class EngineEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { engine::EngineShutdown(); }
};
const auto* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The local addresses ("hex address:hex port", as /proc/net lists them) of the IPv4 and
// IPv6 sockets of `table` (tcp or udp) that process `pid` holds.
std::vector<std::string> LocalAddressesOf(pid_t pid, const std::string& table) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> addresses;
    for (const std::string& name : {table, table + "6"}) {
        std::ifstream listing("/proc/" + std::to_string(pid) + "/net/" + name);
        std::string line;
        std::getline(listing, line);  // the heading
        while (std::getline(listing, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (inodes.contains(inode)) addresses.push_back(local);
        }
    }
    return addresses;
}

// The port of the first TCP socket the process holds (hex in /proc), once it holds one;
// 0 when it held none within the time.
std::uint16_t ListeningPort(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = test::LaunchClock::now() + limit;
    for (;;) {
        const std::vector<std::string> addresses = LocalAddressesOf(pid, "tcp");
        if (!addresses.empty())
            return static_cast<std::uint16_t>(
                std::stoul(addresses[0].substr(addresses[0].find(':') + 1), nullptr, 16));
        if (test::LaunchClock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class OrlosrvProcessTest : public ::testing::Test {
  protected:
    OrlosrvProcessTest() {
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
    }

    // A first console, running once its close-request socket is there.
    std::unique_ptr<Console> StartFirst() {
        auto console = std::make_unique<Console>(data, runtime);
        EXPECT_TRUE(WaitForFile(socket, std::chrono::seconds(60))) << "the console did not start";
        return console;
    }

    // The data folder's database, as the console opens it.
    Tdata OpenDatabase() const {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        return Tdata(data + "/orlosrv.zdb", data + "/orlobak.zdb",
                     common::ReadKeySettings(data + "/orlokeys.conf").DatabasePassword);
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    orlo::test::TempFolder folder;
    std::string data = folder.File("data");
    std::string runtime = folder.File("run");
    std::string socket = runtime + "/orlo/orlosrv.sock";
};

TEST_F(OrlosrvProcessTest, SecondStartEndsUnlessAdmin) {
    auto first = StartFirst();
    Console second(data, runtime);
    EXPECT_EQ(second.WaitExit(std::chrono::seconds(60)), 0);
    for (const char* form : {"-admin", "/ADMIN"}) {
        SCOPED_TRACE(form);
        // The console reads its clock only once past the check for a first console.
        const std::string clock = folder.File(std::string("clock") + (form[0] == '-' ? "1" : "2"));
        Console admin(data, runtime,
                      {.switches = {form},
                       .program = ORLOSRV_SHIFTED_CLOCK_PATH,
                       .variables = {"ORLO_CLOCK_OFFSET_FILE=" + clock}});
        EXPECT_TRUE(WaitForFile(clock + ".read", std::chrono::seconds(60)))
            << "an administrator's console starts";
        EXPECT_EQ(admin.WaitExit(std::chrono::milliseconds(0)), std::nullopt)
            << "an administrator's console keeps running";
    }
    EXPECT_EQ(first->WaitExit(std::chrono::milliseconds(0)), std::nullopt);
}

// The switch keeps the client server and the discovery socket on 127.0.0.1 and off the
// protocol port (57577, hex E0E9), so tests neither reach the network nor clash.
TEST_F(OrlosrvProcessTest, ListensOnlyWhereTheSwitchSays) {
    auto console = StartFirst();
    for (const char* table : {"tcp", "udp"}) {
        SCOPED_TRACE(table);
        const std::vector<std::string> addresses = LocalAddressesOf(console->Pid(), table);
        EXPECT_FALSE(addresses.empty()) << "the console listens";
        for (const std::string& address : addresses) {
            EXPECT_TRUE(address.starts_with("0100007F:")) << address;
            EXPECT_FALSE(address.ends_with(":E0E9")) << address;
        }
    }
}

TEST(ListenPlace, AddressAndOptionalPort) {
    const auto place = [](std::string_view value) {
        const std::optional<ListenPlace> parsed = ParseListenPlace(value);
        return parsed
                   ? parsed->address.toString().toStdString() + " " + std::to_string(parsed->port)
                   : std::string("refused");
    };
    EXPECT_EQ(place(""), "0.0.0.0 57577") << "a venue's console listens everywhere";
    EXPECT_EQ(place("127.0.0.1:0"), "127.0.0.1 0");
    EXPECT_EQ(place("192.168.1.5"), "192.168.1.5 57577");
    EXPECT_EQ(place("10.0.0.1:65535"), "10.0.0.1 65535");
    for (std::string_view bad : {"127.0.0.1:65536", "127.0.0.1:", "127.0.0.1:-1", "127.0.0.1:8x",
                                 "localhost", "::1", "[::1]:5", "300.1.1.1", ":80"})
        EXPECT_EQ(place(bad), "refused") << bad;
}

TEST_F(OrlosrvProcessTest, MalformedListenSwitchEndsAtOnceAndMakesNothing) {
    Console console(data, runtime, {.switches = {"-listen=127.0.0.1:99999"}});
    EXPECT_EQ(console.WaitExit(std::chrono::seconds(60)), 2);
    EXPECT_FALSE(std::filesystem::exists(data + "/orlosrv.zdb"));
}

TEST_F(OrlosrvProcessTest, CloseRequestsByCheckValue) {
    auto console = StartFirst();
    struct stat status {};
    ASSERT_EQ(::stat((data + "/orlokeys.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(std::filesystem::exists(data + "/orlosrv.zdb"));

    const std::uint16_t port = ListeningPort(console->Pid(), std::chrono::seconds(60));
    ASSERT_NE(port, 0);
    const std::string wrong =
        "CLOSE 4711 " + std::to_string(common::CloseMessageCheckValue(4711) ^ 1);
    ASSERT_TRUE(test::SendAndSeeTaken(socket, wrong + "\n", std::chrono::seconds(60)));
    // The console handles the request before it serves a connection made after it was
    // taken; a console that ended on it would send nothing.
    EXPECT_FALSE(test::FirstBytesFrom(port, std::chrono::seconds(60)).empty())
        << "the console still runs after a wrong check value";
    EXPECT_EQ(console->WaitExit(std::chrono::milliseconds(0)), std::nullopt);
    ASSERT_TRUE(platform::SendCloseRequest(socket, 4711, common::CloseMessageCheckValue(4711)));
    EXPECT_EQ(console->WaitExit(std::chrono::seconds(60)), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));

    Tdata reopened = OpenDatabase();
    EXPECT_EQ(reopened.ReadConfigText("WindowWidth", "<none>"), "800")
        << "the destroy step wrote the window's settings";
}

TEST_F(OrlosrvProcessTest, ClockSetBackKeepsElapsedTimeAndPrice) {
    constexpr common::DateTime kHalfHour = 30.0 / (24 * 60);
    constexpr common::DateTime kSecond = 1.0 / common::kSecondsPerDay;
    constexpr common::DateTime kMillisecond = kSecond / 1000;
    SystemSessionClock system;
    common::DateTime login = 0;
    {
        std::filesystem::create_directories(data);
        Tdata database = OpenDatabase();
        database.CreateIfMissing();
        tcomputer computer;
        computer.name = "PC1";
        computer.LastT = system.Now();
        login = computer.LastT - kHalfHour;
        computer.login = login;
        DataComputerRows(database).SaveComputerRow(computer.name, ComputerStateText(computer));
    }
    const std::string offset = folder.File("offset");
    auto console =
        std::make_unique<Console>(data, runtime,
                                  Launch{.program = ORLOSRV_SHIFTED_CLOCK_PATH,
                                         .variables = {"ORLO_CLOCK_OFFSET_FILE=" + offset}});
    ASSERT_TRUE(WaitForFile(socket, std::chrono::seconds(60))) << "the console did not start";
    std::ofstream(offset + ".new") << -3600;
    std::filesystem::rename(offset + ".new", offset);  // read whole or not at all
    // Written by the clock tick that takes the jump; the close request comes after it.
    ASSERT_TRUE(WaitForFile(offset + ".seen", std::chrono::seconds(60)));
    ASSERT_TRUE(platform::SendCloseRequest(socket, 1, common::CloseMessageCheckValue(1)));
    ASSERT_EQ(console->WaitExit(std::chrono::seconds(60)), 0);
    const common::DateTime ended = system.Now();

    Tdata reopened = OpenDatabase();
    const auto rows = DataComputerRows(reopened).ReadComputerRows();
    ASSERT_EQ(rows.size(), 1u);
    const SavedComputerState saved = ParseComputerState(rows[0].second);
    // The test's clock moves its wall time exactly with the monotonic one, so the jump
    // the console sees is the hour to the millisecond.
    EXPECT_NEAR(saved.login, login - 3600 * kSecond, kMillisecond)
        << "the saved state holds the login moved back by the hour";
    EXPECT_EQ(saved.logout, 0) << "the session still runs";
    const common::DateTime elapsed = saved.LastT - saved.login;
    EXPECT_GE(elapsed, kHalfHour - kMillisecond) << "no earlier than the saved evaluation";
    EXPECT_LE(elapsed, ended - login + kMillisecond) << "no later than the console's end";
    EXPECT_EQ(saved.LastP, SessionPrice(saved.login, saved.LastT, {}, {}, DefaultConsoleConfig()));
    EXPECT_GT(saved.LastP, common::Money());
}

}  // namespace
}  // namespace orlo::console

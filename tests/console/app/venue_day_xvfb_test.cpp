// A venue's day on real X servers, driven only by synthetic input (xdotool): the real
// console on the display xvfb-run gives, two real clients (each on an X server of its own
// and, as root, in a host-name namespace of its own, so that the console sees two
// computers) on 127.0.0.1. A customer clicks Start and the lock window gives way to the
// information window; the operator sends a message with accented letters, which the
// customer reads unchanged; the customer logs out; the idle console and an idle client
// are measured for CPU over 30 s (printed, not asserted); the operator opens the session's
// bill with Enter on the computer's row and pays it, makes a counter bill with Ctrl+B,
// sells an item on it and pays it, each bill's Pay reached from the keyboard (Shift+Tab
// from the abbreviation); the receipts go to a print server of the test's own, whose PDF
// files read back with the company, the address and the item as typed; the administrator
// ends a client with the password; the console closes on a close request and its
// database, reopened, holds both computers, the item and both payments.
// What the test reads comes from the programs: window names and geometry as the X server
// knows them, the printed files and the database. Pictures of every screen go to
// ORLO_SCREENSHOT_DIR.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/close_request.h"
#include "common/key_settings.h"
#include "common/password_verifier.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "engine/components/engine_startup.h"
#include "engine/components/framework/field.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/code_page.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/close_request_channel.h"
#include "tests/console/app/orlosrv_launch.h"
#include "tests/console/app/print_queue.h"
#include "tests/support/command_output.h"
#include "tests/support/forked_child.h"
#include "tests/support/temp_folder.h"

namespace orlo::console {
namespace {

using namespace std::chrono_literals;
constexpr auto kStep = 30s;  // a generous bound for each step on a loaded machine
const std::string kAbbreviation = "K";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = kStep) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The full name of a program on PATH; empty when there is none.
std::string OnPath(const std::string& program) {
    std::string found = orlo::test::CommandOutput("command -v " + program).value_or("");
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A window as "id x y width height name" from Display::Windows, with its place on the screen.
struct Window {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;

    static Window Of(const std::string& line) {
        Window window;
        std::istringstream(line) >> window.id >> window.x >> window.y >> window.width >>
            window.height;
        return window;
    }
};

// One X display: runs xdotool there and takes pictures of it.
struct Display {
    std::string name;

    std::optional<std::string> Xdotool(const std::string& arguments) const {
        return orlo::test::CommandOutput("DISPLAY=" + name + " xdotool " + arguments);
    }
    // The ids of the visible windows whose name matches. A search ends with an X error
    // when a window goes away while it is being searched, leaving its list out: such a
    // search is made again, so that a list taken as "the windows before" is whole.
    std::vector<std::string> Ids(const std::string& pattern) const {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto output = orlo::test::CommandOutput("DISPLAY=" + name +
                                                          " xdotool search --onlyvisible --name " +
                                                          Quoted(pattern) + " 2>&1; true");
            std::vector<std::string> ids;
            std::istringstream lines(output.value_or("?"));
            for (std::string line; std::getline(lines, line);) ids.push_back(line);
            if (std::all_of(ids.begin(), ids.end(), [](const std::string& id) {
                    return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
                }))
                return ids;
        }
        return {};
    }
    // The visible windows whose name matches, as "id x y width height name" lines.
    std::vector<std::string> Windows(const std::string& pattern) const {
        std::vector<std::string> found;
        for (const std::string& id : Ids(pattern)) {
            const auto shape = Xdotool("getwindowgeometry --shell " + id);
            const auto title = Xdotool("getwindowname " + id);
            if (!shape || !title) continue;
            std::string x, y, width, height;
            std::istringstream fields(*shape);
            for (std::string field; std::getline(fields, field);) {
                for (auto [key, value] :
                     {std::pair{"X=", &x}, std::pair{"Y=", &y}, std::pair{"WIDTH=", &width},
                      std::pair{"HEIGHT=", &height}})
                    if (field.starts_with(key)) *value = field.substr(std::strlen(key));
            }
            std::string name = *title;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            found.push_back(id + " " + x + " " + y + " " + width + " " + height + " " + name);
        }
        return found;
    }
    // The screen as a picture: the root, and over it each visible window's own contents
    // bottom to top. (A window that a program maps over another of its windows reads
    // back black from the root on Xvfb with openbox, though its own contents are drawn:
    // the same happens to a message box over a bare Qt main window.)
    void Shoot(const std::string& picture) const {
        const std::string shots = Variable("ORLO_SCREENSHOT_DIR");
        if (shots.empty()) return;
        const std::string part = shots + "/." + picture;
        std::string layers = Quoted(part + "-root.xwd");
        std::string capture = "xwd -silent -root -display " + name + " > " + layers;
        const std::string stacking =
            orlo::test::CommandOutput("xprop -display " + name + " -root _NET_CLIENT_LIST_STACKING")
                .value_or("");
        const std::vector<std::string> visible = Windows(".");
        std::istringstream ids(stacking.substr(std::min(stacking.find('#'), stacking.size())));
        int index = 0;
        for (std::string id; ids >> id;) {
            if (id == "#") continue;
            if (id.back() == ',') id.pop_back();
            const long number = std::strtol(id.c_str(), nullptr, 16);
            for (const std::string& line : visible) {
                const Window window = Window::Of(line);
                if (std::strtol(window.id.c_str(), nullptr, 10) != number) continue;
                // Where the window's contents begin on the screen, inside its frame.
                const std::string info =
                    orlo::test::CommandOutput("xwininfo -display " + name + " -id " + window.id)
                        .value_or("");
                const auto absolute = [&](const char* key) {
                    const std::size_t at = info.find(key);
                    return at == std::string::npos
                               ? 0
                               : std::atoi(info.c_str() + at + std::strlen(key));
                };
                const std::string layer = Quoted(part + "-" + std::to_string(index++) + ".xwd");
                capture += " && xwd -silent -display " + name + " -id " + window.id + " > " + layer;
                layers += " " + layer + " -geometry +" +
                          std::to_string(absolute("Absolute upper-left X:")) + "+" +
                          std::to_string(absolute("Absolute upper-left Y:")) + " -composite";
            }
        }
        orlo::test::CommandOutput(capture + " && convert " + layers + " " +
                                  Quoted(shots + "/" + picture + ".png") + "; rm -f " +
                                  Quoted(part) + "-*.xwd");
    }
};

// The first window of `display` that was not among `before`; empty when none.
std::string NewWindow(const Display& display, const std::vector<std::string>& before) {
    for (const std::string& window : display.Windows(".")) {
        const std::string id = Window::Of(window).id;
        if (std::none_of(before.begin(), before.end(),
                         [&](const std::string& old) { return Window::Of(old).id == id; }))
            return window;
    }
    return "";
}

// Code-page text as the screen shows it.
std::string Utf8(const std::string& text) {
    return platform::FromAnsi(text).toStdString();
}

// A program run with its environment; killed if still running at the end (as the
// forked child is).
class Program {
  public:
    // `host`: a host name of its own for the program (needs root; empty: the machine's).
    Program(std::vector<std::string> arguments, std::vector<std::string> environment,
            const std::string& host = "") {
        child_.emplace([&](const orlo::test::ChildChannel&) {
            if (!host.empty() &&
                (unshare(CLONE_NEWUTS) != 0 || sethostname(host.data(), host.size()) != 0))
                return 126;
            std::vector<char*> argv, envp;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            for (std::string& entry : environment) envp.push_back(entry.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            return 127;
        });
    }
    std::optional<int> WaitExit(std::chrono::milliseconds limit = kStep) {
        std::optional<int> exit;
        Until([&] { return (exit = child_->Poll()).has_value(); }, limit);
        return exit;
    }
    pid_t Pid() const { return child_->Pid(); }

  private:
    std::optional<orlo::test::ForkedChild> child_;
};

// Processor time (user and system, seconds) the process has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stol(field);
        if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// An X server of its own (Xvfb names its display through a pipe) with openbox on it.
class OwnServer {
  public:
    explicit OwnServer(const std::string& folder) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return;
        server_.emplace([&](const orlo::test::ChildChannel&) {
            close(pipe_ends[0]);
            const std::string fd = std::to_string(pipe_ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            return 127;
        });
        close(pipe_ends[1]);
        std::string number;
        char c;
        while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipe_ends[0]);
        if (number.empty()) return;
        display.name = ":" + number;
        const std::string ready = folder + "/wm-ready" + number;
        manager_.emplace(
            std::vector<std::string>{OnPath("openbox"), "--startup", "touch " + ready},
            std::vector<std::string>{"DISPLAY=" + display.name, "PATH=" + Variable("PATH")});
        if (!Until([&] { return std::filesystem::exists(ready); })) display.name.clear();
    }

    Display display;

  private:
    std::optional<orlo::test::ForkedChild> server_;
    std::optional<Program> manager_;
};

class VenueDay : public ::testing::TestWithParam<const char*> {};

TEST_P(VenueDay, OnRealScreens) {
    if (Variable("DISPLAY").empty() || Variable("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "needs an X server and QT_QPA_PLATFORM=xcb (ctest runs it under xvfb-run)";
    if (OnPath("xdotool").empty() || OnPath("openbox").empty() || OnPath("Xvfb").empty())
        GTEST_SKIP() << "needs xdotool and openbox (scripts/install-deps.sh installs them)";
    if (geteuid() != 0) GTEST_SKIP() << "two clients on one machine need host names of their own";
    if (OnPath("pdftotext").empty() || OnPath("lpadmin").empty())
        GTEST_SKIP() << "needs pdftotext, cupsd and lpadmin (scripts/install-deps.sh)";
    const std::string locale = GetParam();
    const std::string tag = locale.substr(0, 2);
    const bool czech = tag == "cs";

    orlo::test::TempFolder folder;
    const std::string data = folder.File("data");
    const std::string runtime = folder.File("run");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string suppressions = folder.File("lsan.supp");
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const std::string password = "pw";
    // The company's name, stored in the console's code page (windows-1252 or -1250).
    platform::SetSystemCodePage(czech ? "windows-1250" : "windows-1252");
    const std::string company = czech ? "Kav\xe1rna U L\xedpy" : "Caf\xe9 Nova";
    // An item of the price list, sold by its abbreviation.
    // ("\351" is an octal escape: a hex one would take the "e" after it in.)
    const std::string item = czech ? "K\xe1va s ml\xe9kem" : "Cr\xe8me br\xfbl\351e";
    // The receipt's header: the company over its address, typed on two lines.
    const std::string street = czech ? "N\xe1m\xecst\xed M\xedru 1" : "Rue de l'\xc9glise 1";
    test::PrintQueue printers(folder.File("cups"));
    ASSERT_TRUE(printers.Ready()) << "the test's print server did not start";
    {
        engine::EngineStartup();
        engine::RegisterSqlExpressionParser();
        Tdata database(data + "/orlosrv.zdb", data + "/orlobak.zdb",
                       common::ReadKeySettings(data + "/orlokeys.conf").DatabasePassword);
        database.CreateIfMissing();
        database.WriteConfig("Company", company);
        database.WriteConfig("Password", common::MakePasswordVerifier(password, 1000));
        database.WriteConfig("ReceiptHeader", company + "\r\n" + street);
        database.WriteConfig("Printer2", "Receipts");
        database.WriteConfig("PrintBill", "-1");
        database.RunSQL("insert into PRICELIST (ITEM, ABBREV, PRICE, VAT, CLIENT) values ('" +
                            item + "', '" + kAbbreviation + "', 2.5, 0, false)",
                        true);
    }

    // The console on this display.
    Display screen{Variable("DISPLAY")};
    const std::string ready = folder.File("wm-ready");
    Program manager({OnPath("openbox"), "--startup", "touch " + ready},
                    {"DISPLAY=" + screen.name, "XAUTHORITY=" + Variable("XAUTHORITY"),
                     "PATH=" + Variable("PATH")});
    ASSERT_TRUE(Until([&] { return std::filesystem::exists(ready); })) << "openbox did not start";
    const int port = test::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    test::Console console(
        data, runtime,
        {.switches = {"-listen=127.0.0.1:" + std::to_string(port)},
         .variables = {"DISPLAY=" + screen.name, "XAUTHORITY=" + Variable("XAUTHORITY"),
                       "LC_ALL=" + locale, "LSAN_OPTIONS=suppressions=" + suppressions,
                       "CUPS_SERVER=" + printers.Address()},
         .platform = "xcb"});
    ASSERT_TRUE(test::WaitForFile(runtime + "/orlo/orlosrv.sock", 60s))
        << "the console did not start";
    ASSERT_TRUE(Until([&] { return !screen.Windows("Orlo").empty(); }))
        << "the console's main window did not appear";

    // Two clients, each on its own X server under a host name of its own.
    struct Client {
        explicit Client(const std::string& folder) : server(folder) {}
        OwnServer server;
        std::optional<Program> program;
    };
    std::vector<std::unique_ptr<Client>> clients;
    for (const char* host : {"PC1", "PC2"}) {
        auto& client = clients.emplace_back(std::make_unique<Client>(folder.Path()));
        ASSERT_FALSE(client->server.display.name.empty()) << "no X server for " << host;
        const std::string home = folder.File(host);
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        std::ofstream(home + "/orlo.ini") << "server=127.0.0.1\r\nlogin=ENABLE\r\n";
        std::vector<std::string> environment{"DISPLAY=" + client->server.display.name,
                                             "QT_QPA_PLATFORM=xcb",
                                             "HOME=" + home,
                                             "XDG_RUNTIME_DIR=" + home + "/run",
                                             "LANG=" + locale,
                                             "LC_ALL=" + locale,
                                             "ORLO_CONFIG_FILE=" + home + "/orlo.ini",
                                             "ORLO_CONSOLE_PORT=" + std::to_string(port),
                                             "LSAN_OPTIONS=suppressions=" + suppressions};
        for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
            environment.push_back(std::string(inherited) + "=" + Variable(inherited));
        // ADMIN: the test runs as root, whom the program otherwise sends to its settings.
        client->program.emplace(std::vector<std::string>{ORLO_LOOPBACK_PATH, "-ADMIN"}, environment,
                                host);
    }
    const Display& first = clients[0]->server.display;
    const Display& second = clients[1]->server.display;
    // The lock window covers the whole screen of each client.
    const auto full_screen = [](const Display& display) {
        for (const std::string& window : display.Windows("Orlo"))
            if (const Window shape = Window::Of(window); shape.width == 1024 && shape.height == 768)
                return true;
        return false;
    };
    ASSERT_TRUE(Until([&] { return full_screen(first) && full_screen(second); }))
        << "the clients' lock windows did not appear";
    screen.Shoot("venue_" + tag + "_console_start");
    first.Shoot("venue_" + tag + "_pc1_locked");

    const std::string main_window = screen.Windows("Orlo").front();
    const std::string main_id = main_window.substr(0, main_window.find(' '));
    EXPECT_NE(main_window.find(Utf8(company)), std::string::npos)
        << "the console's title shows the company's name: " << main_window;

    // Start: centred, at two thirds of the lock window's height, 56 pixels high; a click
    // before the console's PAY has been drawn lands on the background and is tried again.
    bool started = false;
    for (int attempt = 0; attempt < 20 && !started; ++attempt) {
        first.Xdotool("mousemove 512 " + std::to_string(768 * 2 / 3 + 28) + " click 1");
        started = Until([&] { return !full_screen(first) && !first.Windows("Orlo").empty(); }, 3s);
    }
    ASSERT_TRUE(started) << "a click on Start did not start a session";
    // The information window: 180 pixels wide, 130 high with the rows of time, price and
    // limit (a session without a limit shows that row greyed).
    const Window information = Window::Of(first.Windows("Orlo").front());
    EXPECT_EQ(information.width, 180);
    EXPECT_EQ(information.height, 130) << "the information window shows time and price";
    first.Shoot("venue_" + tag + "_pc1_information");
    screen.Shoot("venue_" + tag + "_console_session");

    // A message from the operator: Ctrl+E opens the dialog with its text selected and
    // every computer checked; a click below the list of computers (the right column)
    // takes the focus from the text, and Enter sends.
    const std::string message =
        czech ? "Kav\xe1rna zav\xedr\xe1 v 22:00, d\xeckujeme" : "Caf\xe9 closes at 22:00, merci";
    std::vector<std::string> before = screen.Windows(".");
    screen.Xdotool("windowactivate --sync " + main_id);
    screen.Xdotool("key ctrl+e");
    std::string dialog;
    ASSERT_TRUE(Until([&] { return !(dialog = NewWindow(screen, before)).empty(); }))
        << "Ctrl+E opened no message dialog";
    // A window is mapped before the window manager gives it the keyboard: keys go to a
    // new window only once it is activated.
    screen.Xdotool("windowactivate --sync " + Window::Of(dialog).id);
    // The operator pastes the text (Ctrl+V): xdotool types a letter its keyboard map
    // lacks by remapping a key for a moment, which a program may read too late, so
    // typed accents get lost on the way in, not in the programs.
    orlo::test::CommandOutput("printf %s " + Quoted(Utf8(message)) + " | DISPLAY=" + screen.name +
                              " xclip -selection clipboard -i >/dev/null 2>&1");
    screen.Xdotool("key ctrl+v");
    screen.Shoot("venue_" + tag + "_console_message");
    const std::vector<std::string> before_message = first.Windows(".");
    // Tab leaves the text for the computers' list, where Return is Send: no position
    // that the fonts could move.
    screen.Xdotool("key Tab");
    screen.Xdotool("key Return");
    // The operator is told that it went out; Enter closes that box and the dialog with it.
    std::vector<std::string> with_dialog = before;
    with_dialog.push_back(dialog);
    std::string sent;
    ASSERT_TRUE(Until([&] { return !(sent = NewWindow(screen, with_dialog)).empty(); }))
        << "Send told the operator nothing: " << ::testing::PrintToString(screen.Windows("."));
    screen.Shoot("venue_" + tag + "_console_sent");
    screen.Xdotool("windowactivate --sync " + Window::Of(sent).id + " key Return");
    ASSERT_TRUE(Until([&] { return screen.Windows(".").size() == before.size(); }))
        << "the message dialog did not close";
    std::string received;
    ASSERT_TRUE(Until([&] { return !(received = NewWindow(first, before_message)).empty(); }))
        << "no message window on the customer's screen";
    first.Shoot("venue_" + tag + "_pc1_message");
    const Window shown = Window::Of(received);
    // The customer copies the text: what the client shows, as it holds it.
    first.Xdotool("windowactivate --sync " + shown.id);
    first.Xdotool("key ctrl+a ctrl+c");
    std::string copied;
    Until([&] {
        copied =
            orlo::test::CommandOutput("DISPLAY=" + first.name + " xclip -o -selection clipboard")
                .value_or("");
        return !copied.empty();
    });
    EXPECT_EQ(copied, Utf8(message)) << "the customer reads the message as it was typed";
    first.Xdotool("key Escape");
    ASSERT_TRUE(Until([&] { return first.Windows(".").size() == before_message.size(); }))
        << "Escape did not close the message window";

    // The customer logs out: the information window's Logout button (8 pixels in, 70 up
    // from its bottom, 25 high), then Yes in the confirmation; the lock window returns,
    // and the console shows the computer's bill.
    const std::vector<std::string> console_before_logout = screen.Windows(".");
    const std::vector<std::string> before_logout = first.Windows(".");
    first.Xdotool("mousemove --window " + information.id + " 90 " +
                  std::to_string(information.height - 70 + 12) + " click 1");
    std::string confirmation;
    const bool confirm =
        Until([&] { return !(confirmation = NewWindow(first, before_logout)).empty(); });
    first.Shoot("venue_" + tag + "_pc1_logout");
    ASSERT_TRUE(confirm) << "Logout asked nothing";
    first.Xdotool("windowactivate --sync " + Window::Of(confirmation).id + " key Return");
    ASSERT_TRUE(Until([&] { return full_screen(first); })) << "the lock window did not return";
    std::string shown_bill;
    ASSERT_TRUE(Until([&] {
        return !(shown_bill = NewWindow(screen, console_before_logout)).empty();
    })) << "the console did not show the bill of the computer logged out";
    EXPECT_NE(shown_bill.find("\"PC1\""), std::string::npos) << shown_bill;
    screen.Shoot("venue_" + tag + "_console_logout");
    // Escape only hides a bill's window; the bill stays open.
    screen.Xdotool("windowactivate --sync " + Window::Of(shown_bill).id + " key Escape");
    ASSERT_TRUE(Until([&] { return screen.Windows(".").size() == console_before_logout.size(); }))
        << "Escape did not hide the bill's window";

    // Idle: nothing happens for 30 s on the console and the clients.
    const double console_before = CpuSeconds(console.Pid());
    const double client_before = CpuSeconds(clients[1]->program->Pid());
    std::this_thread::sleep_for(30s);  // the measured interval itself, not a wait for work
    std::printf("[ figures  ] %s idle over 30 s: console %.2f%% of a core, client %.2f%%\n",
                locale.c_str(), (CpuSeconds(console.Pid()) - console_before) / 30 * 100,
                (CpuSeconds(clients[1]->program->Pid()) - client_before) / 30 * 100);

    // A bill's window pays: it opens with the abbreviation focused, Shift+Tab from there
    // is Pay and Space presses it; the payment opens, Enter pays, and the payment and the
    // bill's window close. Whether the payment ran and closed.
    const auto pay = [&](const std::string& bill, const std::string& picture) {
        const std::vector<std::string> with_bill = screen.Windows(".");
        screen.Xdotool("windowactivate --sync " + Window::Of(bill).id);
        screen.Xdotool("key shift+Tab space");
        std::string payment;
        if (!Until([&] { return !(payment = NewWindow(screen, with_bill)).empty(); })) return false;
        screen.Shoot("venue_" + tag + "_console_" + picture);
        screen.Xdotool("windowactivate --sync " + Window::Of(payment).id + " key Return");
        return Until([&] { return screen.Windows(".").size() < with_bill.size(); });
    };

    // The session's bill again: the computer's row (typed to, as a list is searched) and
    // Enter show it.
    before = screen.Windows(".");
    screen.Xdotool("windowactivate --sync " + main_id);
    screen.Xdotool("type --delay 30 PC1");
    screen.Xdotool("key Return");
    std::string session_bill;
    ASSERT_TRUE(Until([&] { return !(session_bill = NewWindow(screen, before)).empty(); }))
        << "Enter on the computer's row opened no bill window";
    screen.Shoot("venue_" + tag + "_console_session_bill");
    EXPECT_TRUE(pay(session_bill, "session_payment")) << "the session's bill was not paid";

    // A counter bill: Ctrl+B asks the bill's name and opens its window with the
    // abbreviation edit focused; the item's abbreviation and Enter add one.
    before = screen.Windows(".");
    screen.Xdotool("windowactivate --sync " + main_id);
    screen.Xdotool("key ctrl+b");
    std::string asked;
    ASSERT_TRUE(Until([&] { return !(asked = NewWindow(screen, before)).empty(); }))
        << "Ctrl+B asked no name";
    screen.Xdotool("windowactivate --sync " + Window::Of(asked).id);
    screen.Xdotool("type --delay 30 Bar");
    screen.Shoot("venue_" + tag + "_console_name");
    screen.Xdotool("key Return");
    ASSERT_TRUE(Until([&] { return NewWindow(screen, before) != asked; }))
        << "the name's dialog did not close: " << asked << " among "
        << ::testing::PrintToString(screen.Windows("."));
    std::string bill;
    ASSERT_TRUE(Until([&] { return !(bill = NewWindow(screen, before)).empty(); }))
        << "Ctrl+B made a bill without showing its window";
    screen.Xdotool("windowactivate --sync " + Window::Of(bill).id);
    screen.Xdotool("type --delay 30 " + kAbbreviation);
    screen.Xdotool("key Return");
    screen.Shoot("venue_" + tag + "_console_counter_bill");
    EXPECT_TRUE(pay(bill, "counter_payment")) << "the counter bill was not paid";
    screen.Shoot("venue_" + tag + "_console_paid");

    // Both receipts, as the print server got them: the header's two lines, and on the
    // counter bill's the item, in the letters they were typed in.
    std::vector<std::string> receipts;
    EXPECT_TRUE(Until([&] { return (receipts = printers.Jobs()).size() >= 2; }))
        << "receipts printed: " << receipts.size();
    std::vector<std::string> texts;
    for (const std::string& receipt : receipts) {
        texts.push_back(
            orlo::test::CommandOutput("pdftotext -layout " + Quoted(receipt) + " -").value_or(""));
        for (const std::string& line : {company, street}) {
            EXPECT_NE(texts.back().find(Utf8(line)), std::string::npos)
                << Utf8(line) << " is missing from " << receipt << ":\n"
                << texts.back();
        }
        EXPECT_EQ(texts.back().find(Utf8(company) + Utf8(street)), std::string::npos)
            << "the header's lines run together";
    }
    if (texts.size() >= 2) {
        EXPECT_EQ(texts[0].find(Utf8(item)), std::string::npos) << "the session's receipt";
        EXPECT_NE(texts[1].find(Utf8(item)), std::string::npos) << texts[1];
    }

    // The administrator ends the second client with the password.
    // Escape first closes any window besides the lock window there (none is expected: a
    // message goes only to computers with a running session).
    for (const std::string& window : second.Windows(".")) {
        const Window shape = Window::Of(window);
        if (shape.width == 1024 && shape.height == 768) continue;
        second.Xdotool("windowactivate --sync " + shape.id + " key Escape");
    }
    ASSERT_TRUE(Until([&] { return second.Windows(".").size() == 1; }))
        << "the message window stayed: " << ::testing::PrintToString(second.Windows("."));
    // The password box lies within the lock window: the end of the program is the sign
    // that it took the keys; a try before the box was up is made again.
    std::optional<int> exit;
    for (int attempt = 0; attempt < 5 && !exit; ++attempt) {
        second.Xdotool("key ctrl+shift+F4");
        second.Xdotool("type --delay 20 " + password);
        second.Shoot("venue_" + tag + "_pc2_password");
        second.Xdotool("key Return");
        exit = clients[1]->program->WaitExit(5s);
    }
    EXPECT_EQ(exit, 0) << "the right password ends the client";

    ASSERT_TRUE(platform::SendCloseRequest(runtime + "/orlo/orlosrv.sock", 1,
                                           common::CloseMessageCheckValue(1)));
    EXPECT_EQ(console.WaitExit(60s), 0);
    Tdata reopened(data + "/orlosrv.zdb", data + "/orlobak.zdb",
                   common::ReadKeySettings(data + "/orlokeys.conf").DatabasePassword);
    EXPECT_EQ(reopened.ReadConfigText("Company", ""), company);
    std::string rows;
    for (const auto& [name, state] : DataComputerRows(reopened).ReadComputerRows())
        rows += name + " ";
    EXPECT_EQ(rows, "PC1 PC2 ") << "the console knew both computers";
    const auto column = [&](const std::string& field, const std::string& table) {
        return ReadRows<std::string>(
            reopened.sql2(), "select " + field + " from " + table, {},
            [&](engine::TZEMQuery& query) { return query.FieldByName(field).GetAsString(); });
    };
    const std::vector<std::string> sold = column("ITEM", "BILLITEM");
    EXPECT_NE(std::find(sold.begin(), sold.end(), item), sold.end())
        << "the counter bill holds the item as stored";
    EXPECT_EQ(column("AMOUNT", "BILLPAYMENT").size(), 2u) << "a payment for each bill paid";
    EXPECT_EQ(column("BILLNO", "BILL where BILLNO < 0").size(), 0u) << "no bill stays open";
}

INSTANTIATE_TEST_SUITE_P(Locales, VenueDay, ::testing::Values("en_US.UTF-8", "cs_CZ.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

}  // namespace
}  // namespace orlo::console

/*
 * Drives the main window through its life, from loading the configuration to writing it back.
 * FormCreate fills config_ and shows the computers, ClockTick then keeps the display current,
 * FormClose saves the sessions, and FormDestroy copies the window's final settings into config_
 * and stores them. The closing_ flag links the steps: once FormClose has set it, ClockTick leaves
 * the sessions alone and CloseAndTerminate does not close a second time. Sessions are optional, so
 * each use of them is guarded by a null check.
 */
#include "console/commands/server_main.h"

#include <exception>
#include <iterator>

#include "common/close_request.h"
#include "common/password_verifier.h"
#include "console/data/data_module.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"

namespace orlo::console {

WindowPlacement StoredPlacement(const ConsoleConfig& config, std::int32_t screenWidth,
                                std::int32_t screenHeight) {
    WindowPlacement placement;
    placement.state = config.WindowState;
    // For a minimized or maximized window the bounds stay 0 and only the state carries meaning.
    if (placement.state != kWindowNormal) return placement;
    // On a screen 1080 high, a stored top of 1064 is kept and 1065 becomes 0, so at least 16
    // pixels remain above the lower edge.
    placement.top = config.WindowTop > screenHeight - 16 ? 0 : config.WindowTop;
    placement.left = config.WindowLeft > screenWidth - 16 ? 0 : config.WindowLeft;
    placement.height = config.WindowHeight;
    placement.width = config.WindowWidth;
    return placement;
}

std::string WindowTitle(std::string_view applicationTitle, std::string_view shortVersion,
                        std::string_view company) {
    std::string title = std::string(applicationTitle) + " " + std::string(shortVersion);
    if (!company.empty()) title += " - " + std::string(company);
    return title;
}

std::vector<std::string_view> ExitConfigKeys(bool normalState) {
    // The window's placement (entries 3 to 6) is kept only for a normal window.
    static constexpr std::string_view kKeys[] = {
        "DefaultPage",        "ReviewDefaultPage", "WindowState",        "WindowTop",
        "WindowLeft",         "WindowHeight",      "WindowWidth",        "ExportCompDaily",
        "ExportCompDetailed", "ExportCompChart",   "ExportSalesDaily",   "ExportSalesDetailed",
        "ExportSalesChart",   "ExportOverview",    "ExportRegCustomers", "Message",
        "LimitMessage",       "Printer1",          "Printer2",           "PrintBill"};
    // A half-open range of positions in kKeys, from WindowTop up to but not including
    // ExportCompDaily. Inserting or moving a key before that point means adjusting both numbers.
    constexpr std::size_t kPlacementFirst = 3, kPlacementEnd = 7;
    std::vector<std::string_view> keys;
    keys.reserve(std::size(kKeys));
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        // A normal window yields all 20 keys, any other state 16. The views point to string
        // literals, so they stay valid after the return.
        if (normalState || i < kPlacementFirst || i >= kPlacementEnd) keys.push_back(kKeys[i]);
    }
    return keys;
}

ServerMain::ServerMain(ConsoleConfig& config, Parts parts)
    : config_(config), parts_(std::move(parts)) {}

ServerMain::~ServerMain() = default;

std::string ServerMain::WindowTitle() const {
    // The namespace must be spelled out, because inside the class the plain name finds this member
    // instead of the free function.
    return console::WindowTitle(kApplicationTitle, parts_.shortVersion, config_.Company);
}

void ServerMain::ReadConfiguration() {
    parts_.data.ReadConsoleConfig(config_);
    // A password an older program stored in clear becomes its verifier, once.
    if (std::optional<std::string> verifier = common::VerifierForStoredPassword(config_.Password)) {
        // The write has to precede the next line, which moves the text out of the optional.
        parts_.data.WriteConfig("Password", *verifier);
        config_.Password = std::move(*verifier);
    }
}

// Has its own handler so that a failure here does not reach FormCreate, which would skip loading
// the computers.
void ServerMain::ApplyPlacement() {
    try {
        const auto [width, height] = parts_.window.ScreenSize();
        parts_.window.SetPlacement(StoredPlacement(config_, width, height));
    } catch (const std::exception&) {
        // the window keeps its designed placement
    }
}

void ServerMain::FormCreate() {
    try {
        // Must come first: the page, the placement and the company in the caption are all read
        // from config_.
        ReadConfiguration();
        // A stored page number that the window does not have falls back to the first page.
        if (!parts_.window.SetPage(config_.DefaultPage)) parts_.window.SetPage(0);
        ApplyPlacement();
        if (parts_.sessions != nullptr) {
            if (parts_.cardTypes != nullptr) {
                parts_.sessions->RestoreAtStart(*parts_.cardTypes);
            } else {
                parts_.sessions->LoadComputers();
            }
        }
        parts_.window.SetCaption(WindowTitle());
        parts_.window.SetUserName(parts_.userName);
        // Shows the time at once instead of leaving the clock blank until the first timer tick.
        ClockTick();
        parts_.window.ShowComputers();
    } catch (const std::exception& e) {
        parts_.messages.ErrorBox(e.what());
    }
}

bool ServerMain::FormCloseQuery() {
    // A refusal here ends the matter; the second question appears only if some computer is
    // running, and lists those by name.
    if (!parts_.messages.ConfirmationBox("Do you want to close the Orlo Server?", false)) {
        return false;
    }
    std::string running;
    if (parts_.sessions != nullptr) {
        const ComputerList& computers = parts_.sessions->computers();
        for (std::size_t i = 0; i < computers.size(); ++i) {
            if (IsRunning(computers[i])) running += computers[i].name + "\r\n";
        }
    }
    if (running.empty()) return true;
    return parts_.messages.ConfirmationBox("There is some computer logged in:\r\n\r\n" + running +
                                               "\r\nDo you really want to close the Orlo Server?",
                                           false);
}

void ServerMain::FormClose() {
    // Set before saving and regardless of the connection, so that no later tick changes a computer
    // after its state was saved.
    closing_ = true;
    if (parts_.sessions != nullptr && parts_.data.database().GetConnected()) {
        parts_.sessions->SaveAllComputers();
    }
}

void ServerMain::FormDestroy() {
    if (!parts_.data.database().GetConnected()) return;
    const WindowPlacement placement = parts_.window.Placement();
    config_.DefaultPage = parts_.window.Page();
    config_.ReviewDefaultPage = parts_.window.ReviewPage();
    config_.WindowState = placement.state;
    // In another state config_ keeps the bounds it already had, and ExitConfigKeys leaves them
    // out, so the last normal placement survives in the database.
    const bool normal = placement.state == kWindowNormal;
    if (normal) {
        config_.WindowTop = placement.top;
        config_.WindowLeft = placement.left;
        config_.WindowHeight = placement.height;
        config_.WindowWidth = placement.width;
    }
    const std::vector<std::string_view> keys = ExitConfigKeys(normal);
    parts_.data.WriteConsoleConfig(config_, keys);
}

void ServerMain::ClockTick() {
    remembered_ = parts_.clock.Now();
    parts_.window.ShowClock(remembered_);
    // The flag is tested before CheckClock, since that call can change the sessions. The rows are
    // repainted only when it reports true.
    if (parts_.sessions != nullptr && !closing_ && parts_.sessions->CheckClock()) {
        parts_.window.ShowComputers();
    }
}

void ServerMain::CloseRequest(std::int32_t parameter, std::int32_t check) {
    // A pair that does not match is ignored without a message.
    if (common::CloseRequestMatches(parameter, check)) CloseAndTerminate(false);
}

void ServerMain::CloseAndTerminate(bool restart) {
    // Stored before the loop ends, so code running after the loop can read RestartRequested.
    restart_ = restart;
    // The operator may already have closed the window; the test keeps the computers from being
    // saved a second time.
    if (!closing_) FormClose();
    parts_.window.EndLoop();
}

}  // namespace orlo::console

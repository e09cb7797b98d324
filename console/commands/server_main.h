// What the console's main window does, without the window: creation in its fixed order
// (configuration, page, placement, computers, caption, clock), the close question, the
// close and destroy steps, the clock tick and the reaction to a set clock, the close
// request and CloseAndTerminate. The window, the message boxes and the clock come in
// through interfaces, so tests drive every step with stand-ins. Rules:
// (1) a failing creation step is shown in an error box and the later steps are skipped;
// (2) the close and destroy steps write nothing while the database is not connected;
// (3) after the close step (closing flag set) nothing more changes a computer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "console/data/console_config.h"
#include "console/data/server_messages.h"
#include "console/sessions/session_seams.h"

namespace orlo::console {

class Sessions;
class Tdata;

enum WindowStateKind : std::int32_t {
    kWindowNormal = 0,
    kWindowMinimized = 1,
    kWindowMaximized = 2
};

struct WindowPlacement {
    std::int32_t state = kWindowNormal;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t height = 0;
    std::int32_t width = 0;
};

// What the logic asks of the main window.
class ServerWindow {
  public:
    virtual ~ServerWindow() = default;
    // Brings the page to front; false when there is no such page.
    virtual bool SetPage(std::int32_t index) = 0;
    virtual std::int32_t Page() const = 0;
    virtual std::int32_t ReviewPage() const = 0;
    virtual WindowPlacement Placement() const = 0;
    virtual void SetPlacement(const WindowPlacement& placement) = 0;
    // The screen's width and height in pixels.
    virtual std::pair<std::int32_t, std::int32_t> ScreenSize() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetUserName(const std::string& name) = 0;
    virtual void ShowClock(common::DateTime now) = 0;
    // Rows for the computers, the status bar and both grids repainted.
    virtual void ShowComputers() = 0;
    // Ends the message loop.
    virtual void EndLoop() = 0;
};

// The placement stored in the configuration, as creation applies it: the state, and in
// the normal state the bounds, with a top edge below the screen's height less 16 pixels
// (a left edge beyond its width less 16) moved to 0.
WindowPlacement StoredPlacement(const ConsoleConfig& config, std::int32_t screenWidth,
                                std::int32_t screenHeight);

// "Orlo Server 0.1", and " - " and the company when there is one.
std::string WindowTitle(std::string_view applicationTitle, std::string_view shortVersion,
                        std::string_view company);

// The keys the destroy step writes back; the bounds only in the normal state.
std::vector<std::string_view> ExitConfigKeys(bool normalState);

class ServerMain {
  public:
    static constexpr std::string_view kApplicationTitle = "Orlo Server";

    struct Parts {
        Tdata& data;
        ServerWindow& window;
        ServerMessages& messages;
        SessionClock& clock;
        // The computers; none until the sessions are wired (tests of the window alone).
        Sessions* sessions = nullptr;
        CardTypeLoader* cardTypes = nullptr;
        std::string shortVersion;
        std::string userName;
    };

    ServerMain(ConsoleConfig& config, Parts parts);
    ~ServerMain();

    // Creation steps 1-8 (the network servers are not part of this program yet).
    void FormCreate();
    // Whether the operator agrees to close.
    bool FormCloseQuery();
    // Close step: closing flag, computers saved.
    void FormClose();
    // Destroy step: window settings and last texts written to CONFIG.
    void FormDestroy();
    // The 1-second clock: remembers and shows the time, and has the sessions check the
    // wall clock (they move every session's times by a jump, as before each tick).
    void ClockTick();
    // A close request's two numbers: a fitting check value ends the program (no restart).
    void CloseRequest(std::int32_t parameter, std::int32_t check);
    // Close step without question, then the end of the message loop.
    void CloseAndTerminate(bool restart);

    bool Closing() const { return closing_; }
    bool RestartRequested() const { return restart_; }
    common::DateTime RememberedClockTime() const { return remembered_; }
    std::string WindowTitle() const;

  private:
    void ReadConfiguration();
    void ApplyPlacement();

    ConsoleConfig& config_;
    Parts parts_;
    common::DateTime remembered_ = 0;
    bool closing_ = false;
    bool restart_ = false;
};

}  // namespace orlo::console

// Watching printers for printed pages through the print server's job-event
// subscriptions: one thread per printer asks for events and turns them into
// job notifications for PrinterJobs. The server answers at once (or holds the
// request, where it can) and names in notify-get-interval how long to wait
// before asking again; the thread waits that long, within kMinEventPause and
// kMaxEventPause, so an idle printer costs a request a minute. Page growth is
// handed to the main thread's receiver by a queued call. Rules: (1) Stop
// signals every thread, cuts its connection and ends its wait, (2) waits for
// each thread a bounded time and joins it, (3) only then frees the monitors;
// a thread that does not end in time is logged and left detached with its
// own state.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/printer_jobs.h"

class QObject;
typedef struct _ipp_s ipp_t;
typedef struct _http_s http_t;

namespace orlo::client {

// One job event of the print server, with the job attributes it carries.
struct CupsJobEvent {
    std::string event;  // "job-created", "job-progress", "job-completed", ...
    std::int32_t job_id = 0;
    std::int32_t sequence = 0;
    std::optional<std::int32_t> impressions;  // job-impressions-completed
    std::optional<std::string> host;          // job-originating-host-name
    std::optional<std::int32_t> copies;
    std::optional<std::string> color_mode;  // print-color-mode
};

// The events of a Get-Notifications response, in order.
std::vector<CupsJobEvent> JobEventsFromResponse(ipp_t* response);
// A job event as a notification of the job's records: a created job is
// added (with its origin and settings), a completed one deleted.
JobNotification JobNotificationFromEvent(const CupsJobEvent& event);

// The wait between two requests for events: the server's notify-get-interval
// within these bounds; the lower bound when the answer names none (a server
// that held the request until an event came).
inline constexpr std::chrono::seconds kMinEventPause{1};
inline constexpr std::chrono::seconds kMaxEventPause{60};
// The pause a Get-Notifications response asks for.
std::chrono::seconds EventPauseFromResponse(ipp_t* response);

// Printers whose names start with these are never watched.
bool IsSkippedPrinter(const std::string& name);

struct PrintServer {
    std::string host = "localhost";
    int port = 631;
};

class PrinterMonitors {
  public:
    // Receives page growth on the thread that called Start (an event loop).
    using PagesReceiver = std::function<void(std::int32_t pages, bool color)>;
    // Waits `delay` on a monitor's thread before its next request for events;
    // false ends that monitor. None: a wait that Stop cuts short.
    using Pause = std::function<bool(std::chrono::seconds delay)>;
    PrinterMonitors(PrintServer server, std::string computer_name, PagesReceiver receiver,
                    Pause pause = {});
    ~PrinterMonitors();

    // StartPrinterMonitors: a monitor for every printer not skipped.
    void Start(const std::vector<std::string>& printers);
    // The print server's printer names; empty when it cannot be asked.
    std::vector<std::string> ServerPrinters() const;
    // Signals, joins (each at most `wait_ms`), frees. Safe to call twice.
    void Stop(int wait_ms = 3000);
    std::size_t Count() const { return monitors_.size(); }

    struct Monitor;

  private:
    PrintServer server_;
    std::string computer_name_;
    PagesReceiver receiver_;
    Pause pause_;
    std::vector<std::shared_ptr<Monitor>> monitors_;
    std::unique_ptr<QObject> context_;
};

}  // namespace orlo::client

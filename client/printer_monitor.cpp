/*
 * Watches printers of a CUPS server and passes on the pages that local jobs print. Start gives
 * each printer it doesn't skip a thread, whose Run connects, subscribes to job events and then
 * polls with WaitForEvents. Each new event becomes a JobNotification for that printer's
 * PrinterJobs, and the page counts that come out are queued to the thread of the context object.
 * Stop signals the threads, waits for them and lets go of one that doesn't finish in time, which
 * is why a monitor is shared between the list and its thread.
 */
#include "client/printer_monitor.h"

#include <cups/cups.h>

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <condition_variable>
#include <future>
#include <string_view>
#include <thread>

#include "platform/os/local_addresses.h"
#include "platform/os/log_file.h"

namespace orlo::client {
namespace {

constexpr std::string_view kSkippedPrefixes[] = {"doPDF", "PDFCreator",
                                                 "Microsoft XPS Document Writer"};

std::optional<std::int32_t> IntegerOf(ipp_attribute_t* attribute) {
    if (attribute == nullptr) return std::nullopt;
    return ippGetInteger(attribute, 0);
}

// Returns a copy, because ippGetString points into the response, which the callers delete.
std::optional<std::string> TextOf(ipp_attribute_t* attribute) {
    if (attribute == nullptr) return std::nullopt;
    const char* text = ippGetString(attribute, 0, nullptr);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

std::string PrinterUri(const PrintServer& server, const std::string& printer) {
    char uri[1024];
    // HTTP_URI_CODING_ALL escapes what a URI can't hold: for a printer named "Front desk" the path
    // becomes "/printers/Front%20desk".
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, server.host.c_str(),
                     server.port, "/printers/%s", printer.c_str());
    return uri;
}

}  // namespace

// Splits the response into events by its attribute groups. An event begins with the first
// attribute of an event group and ends at the separator, so two events in a row don't run
// together. Attributes with other names are passed over.
std::vector<CupsJobEvent> JobEventsFromResponse(ipp_t* response) {
    std::vector<CupsJobEvent> events;
    CupsJobEvent* current = nullptr;
    for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute != nullptr;
         attribute = ippNextAttribute(response)) {
        const char* name = ippGetName(attribute);
        if (name == nullptr) {  // a separator between groups
            current = nullptr;
            continue;
        }
        if (ippGetGroupTag(attribute) != IPP_TAG_EVENT_NOTIFICATION) continue;
        if (current == nullptr) current = &events.emplace_back();
        const std::string_view field = name;
        if (field == "notify-subscribed-event")
            current->event = TextOf(attribute).value_or("");
        else if (field == "notify-job-id")
            current->job_id = ippGetInteger(attribute, 0);
        else if (field == "notify-sequence-number")
            current->sequence = ippGetInteger(attribute, 0);
        else if (field == "job-impressions-completed")
            current->impressions = IntegerOf(attribute);
        else if (field == "job-originating-host-name")
            current->host = TextOf(attribute);
        else if (field == "copies")
            current->copies = IntegerOf(attribute);
        else if (field == "print-color-mode")
            current->color_mode = TextOf(attribute);
    }
    return events;
}

JobNotification JobNotificationFromEvent(const CupsJobEvent& event) {
    JobNotification notification;
    if (event.event == "job-created") notification.flags |= kJobAdded;
    // Completion is treated as deletion: HandleEntries still counts this event's pages before it
    // drops the record. Events other than these two set no flag and only update a record that
    // exists.
    if (event.event == "job-completed") notification.flags |= kJobDeleted;
    JobEntry entry;
    entry.job_id = event.job_id;
    entry.machine_name = event.host;
    // Copies and colour go together: a colour mode of "color" alone gives 1 copy in colour, and
    // copies alone give mono. With neither present, copies stays empty and the record keeps its
    // settings.
    if (event.copies || event.color_mode) {
        entry.copies = event.copies.value_or(1);
        entry.color = event.color_mode.value_or("") == "color";
    }
    entry.pages_printed = event.impressions;
    notification.entries.push_back(entry);
    return notification;
}

std::chrono::seconds EventPauseFromResponse(ipp_t* response) {
    const std::optional<std::int32_t> interval =
        IntegerOf(ippFindAttribute(response, "notify-get-interval", IPP_TAG_INTEGER));
    if (!interval) return kMinEventPause;
    // The server's interval is held between two bounds, so it can neither ask for less than
    // kMinEventPause nor delay the next request beyond kMaxEventPause.
    return std::clamp(std::chrono::seconds(*interval), kMinEventPause, kMaxEventPause);
}

bool IsSkippedPrinter(const std::string& name) {
    // The comparison minds upper and lower case, and a name shorter than the prefix never matches
    // it.
    for (std::string_view prefix : kSkippedPrefixes)
        if (std::string_view(name).substr(0, prefix.size()) == prefix) return true;
    return false;
}

// One printer's thread and what it owns. `http` and the end of a pause are
// shared with Stop under `lock`; everything else belongs to the thread.
struct PrinterMonitors::Monitor {
    Monitor(PrintServer server_, std::string printer_, PrinterJobs jobs_, Pause pause_)
        : server(std::move(server_)),
          printer(std::move(printer_)),
          jobs(std::move(jobs_)),
          pause(std::move(pause_)) {}

    void Run();
    bool Subscribe(int& subscription);
    // Asks for the events from `next_sequence` on and hands them to `jobs`;
    // false when the server gave no answer. `wait`: the pause it asks for.
    bool WaitForEvents(int subscription, int& next_sequence, std::chrono::seconds& wait);
    void AddJobAttributes(CupsJobEvent& event);
    // The pause before the next request; false once stopped.
    bool Pause(std::chrono::seconds delay);
    void Signal();

    const PrintServer server;
    const std::string printer;
    PrinterJobs jobs;
    const PrinterMonitors::Pause pause;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable stopped;
    // Null until the connection is made and again once it is closed, so Signal has nothing to shut
    // down then.
    http_t* http = nullptr;
    std::thread thread;
    std::promise<void> done;
};

void PrinterMonitors::Monitor::Signal() {
    std::lock_guard<std::mutex> guard(lock);
    // Set under the lock, so that a Pause between its test and its sleep can't miss the
    // notification.
    stop = true;
    // Wakes a request that is blocked on the connection; closing it is left to Run.
    if (http != nullptr) httpShutdown(http);
    stopped.notify_all();
}

bool PrinterMonitors::Monitor::Pause(std::chrono::seconds delay) {
    // A pause function given to the constructor replaces the timed wait; stop is still tested
    // after it.
    if (pause) return pause(delay) && !stop;
    std::unique_lock<std::mutex> guard(lock);
    // wait_for returns the predicate, so true means stopped and the result is negated. A stop ends
    // a long pause at once.
    return !stopped.wait_for(guard, delay, [this] { return stop.load(); });
}

void PrinterMonitors::Monitor::Run() {
    http_t* connection = httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC,
                                      HTTP_ENCRYPTION_IF_REQUESTED, 1, 2000, nullptr);
    {
        std::lock_guard<std::mutex> guard(lock);
        http = connection;
        // If the stop came during the connecting, Signal found http null and shut nothing down, so
        // that is made up for here.
        if (stop && http != nullptr) httpShutdown(http);
    }
    if (connection != nullptr) {
        // A read that waits gives up once the stop is signalled.
        httpSetTimeout(
            connection, 1.0,
            [](http_t*, void* self) { return static_cast<Monitor*>(self)->stop ? 0 : 1; }, this);
        int subscription = 0;
        if (Subscribe(subscription)) {
            int next_sequence = 1;
            std::chrono::seconds wait{};
            // Ends on a stop, on a request without an answer or on a pause that returns false. The
            // pause comes after the events were handled.
            while (!stop && WaitForEvents(subscription, next_sequence, wait) && Pause(wait)) {
            }
        }
        // The lock is held to the end of this block, so Signal can't use the connection while it
        // is being closed.
        std::lock_guard<std::mutex> guard(lock);
        http = nullptr;
        httpClose(connection);
    }
    // Run's last act, reached also without a connection or subscription, because Stop waits for
    // it.
    done.set_value();
}

bool PrinterMonitors::Monitor::Subscribe(int& subscription) {
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(server, printer).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    const char* events[] = {"job-created", "job-progress", "job-completed", "job-state-changed"};
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 4, nullptr,
                  events);
    // With the pull method the events stay at the server until WaitForEvents fetches them; the
    // lease duration of 0 below means that the subscription doesn't expire.
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", 0);
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* id =
        response ? ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER) : nullptr;
    // Read before ippDelete, since id points into the response. The request needs no delete, as
    // cupsDoRequest frees it.
    if (id != nullptr) subscription = ippGetInteger(id, 0);
    ippDelete(response);
    return id != nullptr;
}

bool PrinterMonitors::Monitor::WaitForEvents(int subscription, int& next_sequence,
                                             std::chrono::seconds& wait) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(server, printer).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                  subscription);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                  next_sequence);
    // Asks the server to hold its answer until there is an event. If it answers at once instead,
    // the pause taken from the response spaces the requests.
    ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response == nullptr) return false;
    std::vector<CupsJobEvent> events = JobEventsFromResponse(response);
    wait = EventPauseFromResponse(response);
    ippDelete(response);
    for (CupsJobEvent& event : events) {
        // With next_sequence at 6, an event 5 sent again is skipped, while event 6 is handled and
        // moves the number to 7.
        if (event.sequence < next_sequence) continue;
        next_sequence = event.sequence + 1;
        // Has to come before Handle, as PrinterJobs decides on kJobAdded whether the job is local,
        // from the host filled in here.
        if (event.event == "job-created") AddJobAttributes(event);
        jobs.Handle(JobNotificationFromEvent(event));
    }
    return true;
}

void PrinterMonitors::Monitor::AddJobAttributes(CupsJobEvent& event) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(server, printer).c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", event.job_id);
    const char* wanted[] = {"job-originating-host-name", "copies", "print-color-mode"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    // Without an answer the event keeps what it carried. Otherwise all three values are replaced,
    // with nothing where the server names none, and a job without a host counts as local.
    if (response == nullptr) return;
    event.host = TextOf(ippFindAttribute(response, "job-originating-host-name", IPP_TAG_ZERO));
    event.copies = IntegerOf(ippFindAttribute(response, "copies", IPP_TAG_INTEGER));
    event.color_mode = TextOf(ippFindAttribute(response, "print-color-mode", IPP_TAG_ZERO));
    ippDelete(response);
}

PrinterMonitors::PrinterMonitors(PrintServer server, std::string computer_name,
                                 PagesReceiver receiver, Pause pause)
    : server_(std::move(server)),
      computer_name_(std::move(computer_name)),
      receiver_(std::move(receiver)),
      pause_(std::move(pause)) {}

PrinterMonitors::~PrinterMonitors() {
    Stop();
}

void PrinterMonitors::Start(const std::vector<std::string>& printers) {
    // Reports travel to this thread by queued calls on `context`, which the
    // monitors never outlive on this side: Stop runs first.
    if (context_ == nullptr) context_ = std::make_unique<QObject>();
    QPointer<QObject> context = context_.get();
    // Read once per Start, so monitors already running don't see addresses that change later.
    const std::vector<std::string> addresses = platform::LocalIPv4Addresses();
    for (const std::string& printer : printers) {
        if (IsSkippedPrinter(printer)) continue;
        PrinterJobs jobs(
            [name = computer_name_, addresses](const std::string& machine) {
                return IsLocalMachineName(machine, name, addresses);
            },
            [this, context](std::int32_t pages, bool color) {
                // This runs on the monitor's thread; the queued call runs receiver_ on the thread
                // context belongs to, once its event loop gets there.
                QMetaObject::invokeMethod(
                    context.data(), [this, pages, color] { receiver_(pages, color); },
                    Qt::QueuedConnection);
            });
        auto monitor = std::make_shared<Monitor>(server_, printer, std::move(jobs), pause_);
        monitor->thread = std::thread([monitor] { monitor->Run(); });
        monitors_.push_back(std::move(monitor));
    }
}

std::vector<std::string> PrinterMonitors::ServerPrinters() const {
    std::vector<std::string> names;
    http_t* http = httpConnect2(server_.host.c_str(), server_.port, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 2000, nullptr);
    if (http == nullptr) return names;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    // The names are copied, because cupsFreeDests releases the originals. A server that can't be
    // reached has already led to an empty list.
    for (int i = 0; i < count; ++i) names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    httpClose(http);
    return names;
}

void PrinterMonitors::Stop(int wait_ms) {
    // All are signalled before the first wait, so the threads wind down side by side and not one
    // after another.
    for (const auto& monitor : monitors_) monitor->Signal();
    for (const auto& monitor : monitors_) {
        // A promise gives out its future only once. Clearing the list below keeps to that: a
        // second Stop, such as the destructor's, finds no monitors.
        if (monitor->done.get_future().wait_for(std::chrono::milliseconds(wait_ms)) ==
            std::future_status::ready) {
            monitor->thread.join();
        } else {
            platform::WriteLog("Printer monitor of " + monitor->printer + " did not stop",
                               platform::kLogLimit);
            monitor->thread.detach();  // it holds its own share of the monitor
        }
    }
    monitors_.clear();
    // Destroying the object drops the calls still queued on it, so those no longer reach the
    // receiver.
    context_.reset();
}

}  // namespace orlo::client

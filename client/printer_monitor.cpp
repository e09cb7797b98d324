#include "client/printer_monitor.h"

#include <cups/cups.h>

#include <QObject>
#include <QPointer>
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

std::optional<std::string> TextOf(ipp_attribute_t* attribute) {
    if (attribute == nullptr) return std::nullopt;
    const char* text = ippGetString(attribute, 0, nullptr);
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

std::string PrinterUri(const PrintServer& server, const std::string& printer) {
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, server.host.c_str(),
                     server.port, "/printers/%s", printer.c_str());
    return uri;
}

}  // namespace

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
    if (event.event == "job-completed") notification.flags |= kJobDeleted;
    JobEntry entry;
    entry.job_id = event.job_id;
    entry.machine_name = event.host;
    if (event.copies || event.color_mode) {
        entry.copies = event.copies.value_or(1);
        entry.color = event.color_mode.value_or("") == "color";
    }
    entry.pages_printed = event.impressions;
    notification.entries.push_back(entry);
    return notification;
}

bool IsSkippedPrinter(const std::string& name) {
    for (std::string_view prefix : kSkippedPrefixes)
        if (std::string_view(name).substr(0, prefix.size()) == prefix) return true;
    return false;
}

// One printer's thread and what it owns. `http` is shared with Stop under
// `lock`; everything else belongs to the thread.
struct PrinterMonitors::Monitor {
    Monitor(PrintServer server_, std::string printer_, PrinterJobs jobs_)
        : server(std::move(server_)), printer(std::move(printer_)), jobs(std::move(jobs_)) {}

    void Run();
    bool Subscribe(int& subscription);
    bool WaitForEvents(int subscription, int& next_sequence);
    void AddJobAttributes(CupsJobEvent& event);
    void Signal();

    const PrintServer server;
    const std::string printer;
    PrinterJobs jobs;
    std::atomic<bool> stop{false};
    std::mutex lock;
    http_t* http = nullptr;
    std::thread thread;
    std::promise<void> done;
};

void PrinterMonitors::Monitor::Signal() {
    stop = true;
    std::lock_guard<std::mutex> guard(lock);
    if (http != nullptr) httpShutdown(http);
}

void PrinterMonitors::Monitor::Run() {
    http_t* connection = httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC,
                                      HTTP_ENCRYPTION_IF_REQUESTED, 1, 2000, nullptr);
    {
        std::lock_guard<std::mutex> guard(lock);
        http = connection;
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
            while (!stop && WaitForEvents(subscription, next_sequence)) {
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        http = nullptr;
        httpClose(connection);
    }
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
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", 0);
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* id =
        response ? ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER) : nullptr;
    if (id != nullptr) subscription = ippGetInteger(id, 0);
    ippDelete(response);
    return id != nullptr;
}

bool PrinterMonitors::Monitor::WaitForEvents(int subscription, int& next_sequence) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_NOTIFICATIONS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(server, printer).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                  subscription);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers",
                  next_sequence);
    ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response == nullptr) return false;
    std::vector<CupsJobEvent> events = JobEventsFromResponse(response);
    ippDelete(response);
    for (CupsJobEvent& event : events) {
        if (event.sequence < next_sequence) continue;
        next_sequence = event.sequence + 1;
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
    if (response == nullptr) return;
    event.host = TextOf(ippFindAttribute(response, "job-originating-host-name", IPP_TAG_ZERO));
    event.copies = IntegerOf(ippFindAttribute(response, "copies", IPP_TAG_INTEGER));
    event.color_mode = TextOf(ippFindAttribute(response, "print-color-mode", IPP_TAG_ZERO));
    ippDelete(response);
}

PrinterMonitors::PrinterMonitors(PrintServer server, std::string computer_name,
                                 PagesReceiver receiver)
    : server_(std::move(server)),
      computer_name_(std::move(computer_name)),
      receiver_(std::move(receiver)) {}

PrinterMonitors::~PrinterMonitors() {
    Stop();
}

void PrinterMonitors::Start(const std::vector<std::string>& printers) {
    // Reports travel to this thread by queued calls on `context`, which the
    // monitors never outlive on this side: Stop runs first.
    if (context_ == nullptr) context_ = std::make_unique<QObject>();
    QPointer<QObject> context = context_.get();
    const std::vector<std::string> addresses = platform::LocalIPv4Addresses();
    for (const std::string& printer : printers) {
        if (IsSkippedPrinter(printer)) continue;
        PrinterJobs jobs(
            [name = computer_name_, addresses](const std::string& machine) {
                return IsLocalMachineName(machine, name, addresses);
            },
            [this, context](std::int32_t pages, bool color) {
                QMetaObject::invokeMethod(
                    context.data(), [this, pages, color] { receiver_(pages, color); },
                    Qt::QueuedConnection);
            });
        auto monitor = std::make_shared<Monitor>(server_, printer, std::move(jobs));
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
    for (int i = 0; i < count; ++i) names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    httpClose(http);
    return names;
}

void PrinterMonitors::Stop(int wait_ms) {
    for (const auto& monitor : monitors_) monitor->Signal();
    for (const auto& monitor : monitors_) {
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
    context_.reset();
}

}  // namespace orlo::client

/*
 * Checks how print server events become page counts, first piece by piece and then with running
 * monitor threads. A response is split into events, each event becomes a job notification, and the
 * job records turn notifications into reports of newly printed pages, leaving out jobs of other
 * computers. The thread tests put a scripted server in place of the real one; it answers in turn,
 * so a test must read and answer requests in the order the monitor sends them: subscription,
 * events, then job attributes when a job is created.
 */
#include "client/printer_monitor.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

#include "platform/os/log_file.h"
#include "tests/client/scripted_console.h"
#include "tests/client/scripted_print_server.h"
#include "tests/client/test_application.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

struct Report {
    std::int32_t pages;
    bool color;
    friend bool operator==(const Report&, const Report&) = default;
};

// Job records fed with scripted notifications; "remote" and 10.0.0.9 are
// other computers.
class JobRecords : public ::testing::Test {
  protected:
    // Both callbacks use the fixture: the first decides whether a job belongs to this computer,
    // the second collects reports. The returned object must therefore not outlive the fixture.
    PrinterJobs NewJobs() {
        return PrinterJobs(
            [](const std::string& machine) {
                return IsLocalMachineName(machine, "PC-07", {"203.0.113.7"});
            },
            [this](std::int32_t pages, bool color) {
                reports.push_back({pages, color});
            });
    }
    std::vector<Report> reports;
};

// Carries a job's settings but no page count, while Pages below carries a count but no settings.
// Cases combine the two to show that a later count still uses settings seen earlier.
JobEntry Added(std::int32_t job, const char* machine, std::int32_t copies, bool color) {
    JobEntry entry;
    entry.job_id = job;
    entry.machine_name = machine;
    entry.copies = copies;
    entry.color = color;
    return entry;
}
JobEntry Pages(std::int32_t job, std::int32_t pages) {
    JobEntry entry;
    entry.job_id = job;
    entry.pages_printed = pages;
    return entry;
}

TEST_F(JobRecords, ScriptedJobs) {
    struct Case {
        const char* shows;
        std::vector<JobNotification> notifications;
        // Each report holds only the pages new since the last one, times the copies. In the first
        // case counts 1, 2, 2, 3 with 2 copies give 2, 2, nothing, 2: the repeated count reports
        // nothing, and the deletion still reports its last page.
        std::vector<Report> reports;
        // A deleted job leaves no record and a remote one is not kept, so the batch with jobs 5
        // and 6 ends with job 5 alone.
        std::size_t records_left;
    };
    const Case cases[] = {
        {"3 pages with 2 copies report 6 in increments",
         {{kJobAdded, {Added(1, "pc-07", 2, false)}},
          {0, {Pages(1, 1)}},
          {0, {Pages(1, 2)}},
          {0, {Pages(1, 2)}},
          {kJobDeleted, {Pages(1, 3)}}},
         {{2, false}, {2, false}, {2, false}},
         0},
        {"a job from another computer is not counted",
         {{kJobAdded, {Added(2, "\\\\remote", 1, false)}}, {kJobDeleted, {Pages(2, 5)}}},
         {},
         0},
        {"a colour job reports colour pages",
         {{kJobAdded, {Added(3, " 203.0.113.7 ", 1, true)}}, {0, {Pages(3, 4)}}},
         {{4, true}},
         1},
        {"no machine name means this computer; copies below 1 count once",
         {{kJobAdded, {Pages(4, 0)}}, {0, {Added(4, "pc-07", 0, false), Pages(4, 2)}}},
         {{2, false}},
         1},
        {"two jobs in one batch each keep their own counts",
         {{kJobAdded, {Added(5, "localhost", 1, false), Added(6, "10.0.0.9", 1, true)}},
          {0, {Pages(5, 1), Pages(6, 7), Pages(5, 2)}}},
         {{1, false}, {1, false}},
         1},
        {"a job added again starts from zero",
         {{kJobAdded, {Added(7, "pc-07", 1, false)}},
          {0, {Pages(7, 3)}},
          {kJobAdded, {Added(7, "pc-07", 1, true)}},
          {0, {Pages(7, 1)}}},
         {{3, false}, {1, true}},
         1},
        {"a job known before that turns out remote is dropped",
         {{kJobAdded, {Added(8, "pc-07", 1, false)}},
          {kJobAdded, {Added(8, "remote", 1, false)}},
          {0, {Pages(8, 9)}}},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The fixture's list is shared by all cases, so it is emptied here, and new job records
        // keep one case's counts out of the next.
        reports.clear();
        PrinterJobs jobs = NewJobs();
        for (const JobNotification& notification : c.notifications) jobs.Handle(notification);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(jobs.Records().size(), c.records_left);
    }
}

TEST(PrinterMonitor, LocalNamesAndSkippedPrinters) {
    const std::vector<std::string> addresses{"203.0.113.7"};
    for (const char* local :
         {"PC-07", "pc-07", "localhost", "LOCALHOST", "127.0.0.1", "::1", "203.0.113.7"})
        EXPECT_TRUE(IsLocalMachineName(local, "pc-07", addresses)) << local;
    for (const char* remote : {"pc-08", "203.0.113.70", "", "pc-07.example.org"})
        EXPECT_FALSE(IsLocalMachineName(remote, "pc-07", addresses)) << remote;

    // Matching is by the start of the name and heeds case, so a version or copy number after it
    // still matches, while a lower-case spelling or a word in front does not.
    for (const char* skipped :
         {"doPDF", "doPDF 7", "PDFCreator-2", "Microsoft XPS Document Writer (2)"})
        EXPECT_TRUE(IsSkippedPrinter(skipped)) << skipped;
    for (const char* watched : {"dopdf", "My doPDF", "Office", "Microsoft XPS"})
        EXPECT_FALSE(IsSkippedPrinter(watched)) << watched;
}

// A response of the print server as it arrives: two events, each its own group.
TEST(PrinterMonitor, EventsFromServerResponse) {
    ipp_t* response = ippNew();
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    ippAddString(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-subscribed-event",
                 nullptr, "job-created");
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number",
                  4);
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", 31);
    // Both events use the same attribute names, so only this separator tells where the first ends
    // and the second begins.
    ippAddSeparator(response);
    ippAddString(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-subscribed-event",
                 nullptr, "job-completed");
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number",
                  5);
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", 31);
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER,
                  "job-impressions-completed", 3);
    const std::vector<CupsJobEvent> events = JobEventsFromResponse(response);
    // The events are read after the response is freed, so they must hold their own copies of its
    // strings.
    ippDelete(response);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "job-created");
    EXPECT_EQ(events[0].sequence, 4);
    EXPECT_FALSE(events[0].impressions.has_value());
    EXPECT_EQ(events[1].job_id, 31);
    EXPECT_EQ(events[1].impressions, 3);

    // The response above has no host, copies or colour mode, so they are filled in by hand. In the
    // server test below, host and copies come from a separate job attributes request.
    CupsJobEvent created = events[0];
    created.host = "localhost";
    created.copies = 2;
    created.color_mode = "color";
    const JobNotification added = JobNotificationFromEvent(created);
    EXPECT_EQ(added.flags, kJobAdded);
    ASSERT_EQ(added.entries.size(), 1u);
    EXPECT_EQ(added.entries[0].copies, 2);
    EXPECT_TRUE(added.entries[0].color);
    // Completion maps to the deleted flag and still carries the final page count, so the last
    // pages can be reported as the record goes.
    const JobNotification completed = JobNotificationFromEvent(events[1]);
    EXPECT_EQ(completed.flags, kJobDeleted);
    EXPECT_EQ(completed.entries[0].pages_printed, 3);
    EXPECT_FALSE(completed.entries[0].copies.has_value())
        << "settings only when the event has them";
}

// A server that takes the connection and never answers: Stop still ends and
// joins every thread (the old code freed the stop signal under waiting threads).
TEST(PrinterMonitor, StopJoinsThreadsWaitingOnASilentServer) {
    test::TempFolder folder;
    platform::OverrideLogFileName(folder.File("client.log"));
    test::ScriptedPrintServer silent;
    PrinterMonitors monitors({"127.0.0.1", silent.Port()}, "pc-07", [](std::int32_t, bool) {});
    // Three names but two monitors, because the middle one is a skipped printer.
    monitors.Start({"Office", "doPDF 7", "Hall"});
    EXPECT_EQ(monitors.Count(), 2u);
    // Waiting for a request from both threads makes sure Stop meets them blocked on an answer, not
    // still starting up.
    for (int thread = 0; thread < 2; ++thread) {
        ASSERT_TRUE(silent.Accept());
        ASSERT_NE(silent.NextHead(), "") << "the thread waits for the answer to its request";
    }
    monitors.Stop(5000);
    EXPECT_EQ(monitors.Count(), 0u);
    EXPECT_EQ(test::ReadFileBytes(folder.File("client.log")).find("did not stop"),
              std::string::npos);
    // Stopping again with no monitor left must simply return.
    monitors.Stop();
    platform::OverrideLogFileName("");
}

TEST(PrinterMonitor, PauseFromTheServersInterval) {
    const struct {
        // An empty value means the attribute is left out of the response altogether, unlike an
        // interval of 0.
        std::optional<int> interval;
        int seconds;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {-5, 1}, {10, 10}, {60, 60}, {3600, 60}};
    // The pause is held between 1 and 60 seconds: missing, 0 and -5 give 1, 10 stays 10, and 3600
    // is cut to 60.
    for (const auto& c : cases) {
        ipp_t* response = ippNew();
        if (c.interval)
            ippAddInteger(response, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-get-interval",
                          *c.interval);
        EXPECT_EQ(EventPauseFromResponse(response).count(), c.seconds) << c.interval.value_or(-999);
        ippDelete(response);
    }
}

// The monitor against a scripted print server that answers every request for
// events at once, as the real one does: between two requests the monitor
// waits the interval the answer names, and asks from the next event on.
class PrinterMonitorAgainstServer : public ::testing::Test {
  protected:
    // A pause that records its length and returns at once; the `rounds`th ends
    // the monitor.
    PrinterMonitors::Pause CountedPause(std::size_t rounds) {
        // Returning false ends the monitor. With 2 rounds the first pause leaves one entry and
        // returns true, the second leaves two and returns false. It runs on the monitor's thread,
        // hence the lock.
        return [this, rounds](std::chrono::seconds delay) {
            std::lock_guard<std::mutex> guard(lock);
            pauses.push_back(static_cast<int>(delay.count()));
            return pauses.size() < rounds;
        };
    }
    // Reads the subscription request and gives it kSubscription.
    void AnswerSubscription() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(cups.Accept());
        ipp_t* request = cups.NextRequest();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(ippGetOperation(request), IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
        ipp_t* response = test::ScriptedPrintServer::OkResponse(request);
        ippAddInteger(response, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-subscription-id",
                      kSubscription);
        ippDelete(request);
        cups.Answer(response);
    }
    // Reads a request for events (null at the connection's end) and checks
    // the subscription and the sequence number it asks from.
    ipp_t* NextEventRequest(int sequence) {
        ipp_t* request = cups.NextRequest();
        if (request == nullptr) return nullptr;
        EXPECT_EQ(ippGetOperation(request), IPP_OP_GET_NOTIFICATIONS);
        // ippGetInteger gives 0 for a missing attribute, so a request without an id or sequence
        // number fails these checks instead of crashing.
        EXPECT_EQ(
            ippGetInteger(ippFindAttribute(request, "notify-subscription-ids", IPP_TAG_INTEGER), 0),
            kSubscription);
        EXPECT_EQ(
            ippGetInteger(ippFindAttribute(request, "notify-sequence-numbers", IPP_TAG_INTEGER), 0),
            sequence);
        return request;
    }
    // Frees the request, so the caller must not use it afterwards. The response comes back unsent
    // so that events can be added first; sent as it is, it means nothing happened.
    static ipp_t* EventsAnswer(ipp_t* request, int interval) {
        ipp_t* response = test::ScriptedPrintServer::OkResponse(request);
        ippAddInteger(response, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-get-interval",
                      interval);
        ippDelete(request);
        return response;
    }
    static void AddEvent(ipp_t* response, const char* event, int sequence, int job,
                         std::optional<int> impressions = std::nullopt) {
        // Starts a new group before each event, so several can be added to one answer without
        // running together.
        ippAddSeparator(response);
        ippAddString(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD,
                     "notify-subscribed-event", nullptr, event);
        ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER,
                      "notify-sequence-number", sequence);
        ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", job);
        if (impressions)
            ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER,
                          "job-impressions-completed", *impressions);
    }
    // Returns a copy taken under the lock, so the caller can compare it without holding the lock.
    std::vector<int> Pauses() {
        std::lock_guard<std::mutex> guard(lock);
        return pauses;
    }

    // Not 0, so it can't be mistaken for what a missing attribute yields.
    static constexpr int kSubscription = 7;
    test::ScriptedPrintServer cups;
    // Guards pauses, which the monitor thread fills while the test thread may read it.
    std::mutex lock;
    std::vector<int> pauses;
};

// An idle printer: every answer is empty and names 60 s. Each request follows
// one pause of 60 s, and the monitor asks nothing more once its pause ends it
// (the connection's end arrives where a further request would).
TEST_F(PrinterMonitorAgainstServer, IdlePrinterAsksOncePerInterval) {
    constexpr std::size_t kRounds = 4;
    PrinterMonitors monitors(
        {"127.0.0.1", cups.Port()}, "pc-07", [](std::int32_t, bool) {}, CountedPause(kRounds));
    monitors.Start({"Office"});
    AnswerSubscription();
    std::size_t requests = 0;
    // The expected sequence number stays 1 because no answer carries an event. The fourth pause
    // returns false, the connection ends and the null request ends the loop.
    while (ipp_t* request = NextEventRequest(1)) {
        ++requests;
        ASSERT_LE(requests, kRounds) << "a request without a pause before it";
        cups.Answer(EventsAnswer(request, 60));
    }
    monitors.Stop();
    EXPECT_EQ(requests, kRounds);
    EXPECT_EQ(Pauses(), std::vector<int>(kRounds, 60));
}

// A job printed on this computer: the events reach the page count, the next
// request asks from the event after the last one, and each pause is the one
// its answer named.
TEST_F(PrinterMonitorAgainstServer, EventsReportPagesAndMoveTheSequenceOn) {
    // WaitFor below runs the Qt event loop, which needs an application object; the idle test
    // doesn't wait that way and has none.
    test::TestApplication<QCoreApplication> application;
    std::vector<Report> reports;
    PrinterMonitors monitors(
        {"127.0.0.1", cups.Port()}, "pc-07",
        [&](std::int32_t pages, bool color) {
            reports.push_back({pages, color});
        },
        CountedPause(2));
    monitors.Start({"Office"});
    AnswerSubscription();

    ipp_t* first = NextEventRequest(1);
    ASSERT_NE(first, nullptr);
    ipp_t* events = EventsAnswer(first, 10);
    // Both events travel in one answer, so the job's settings must be fetched before the 2 pages
    // of the second event can be counted properly.
    AddEvent(events, "job-created", 1, 31);
    AddEvent(events, "job-progress", 2, 31, 2);
    cups.Answer(events);

    // The job-created event makes the monitor ask for the job's attributes before its next request
    // for events. It asks once, although two events name job 31.
    ipp_t* attributes = cups.NextRequest();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(ippGetOperation(attributes), IPP_OP_GET_JOB_ATTRIBUTES);
    EXPECT_EQ(ippGetInteger(ippFindAttribute(attributes, "job-id", IPP_TAG_INTEGER), 0), 31);
    ipp_t* job = test::ScriptedPrintServer::OkResponse(attributes);
    ippDelete(attributes);
    // This host name makes the job local. No colour mode is given, so the report below expects
    // false for colour.
    ippAddString(job, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-host-name", nullptr, "localhost");
    ippAddInteger(job, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
    cups.Answer(job);

    // The last event had number 2, so the next request starts at 3.
    ipp_t* second = NextEventRequest(3);
    ASSERT_NE(second, nullptr);
    cups.Answer(EventsAnswer(second, 30));
    EXPECT_EQ(NextEventRequest(3), nullptr) << "the second pause ended the monitor";
    // The report may arrive after the last request, so the test waits for it before stopping the
    // monitor.
    ASSERT_TRUE(test::WaitFor([&] { return !reports.empty(); }));
    monitors.Stop();
    EXPECT_EQ(reports, (std::vector<Report>{{4, false}})) << "2 pages of 2 copies";
    EXPECT_EQ(Pauses(), (std::vector<int>{10, 30}));
}

}  // namespace
}  // namespace orlo::client

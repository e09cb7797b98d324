#include "client/printer_monitor.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/log_file.h"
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
    PrinterJobs NewJobs() {
        return PrinterJobs(
            [](const std::string& machine) {
                return IsLocalMachineName(machine, "PC-07", {"192.168.1.7"});
            },
            [this](std::int32_t pages, bool color) {
                reports.push_back({pages, color});
            });
    }
    std::vector<Report> reports;
};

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
        std::vector<Report> reports;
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
         {{kJobAdded, {Added(3, " 192.168.1.7 ", 1, true)}}, {0, {Pages(3, 4)}}},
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
        reports.clear();
        PrinterJobs jobs = NewJobs();
        for (const JobNotification& notification : c.notifications) jobs.Handle(notification);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(jobs.Records().size(), c.records_left);
    }
}

TEST(PrinterMonitor, LocalNamesAndSkippedPrinters) {
    const std::vector<std::string> addresses{"192.168.1.7"};
    for (const char* local :
         {"PC-07", "pc-07", "localhost", "LOCALHOST", "127.0.0.1", "::1", "192.168.1.7"})
        EXPECT_TRUE(IsLocalMachineName(local, "pc-07", addresses)) << local;
    for (const char* remote : {"pc-08", "192.168.1.70", "", "pc-07.example.org"})
        EXPECT_FALSE(IsLocalMachineName(remote, "pc-07", addresses)) << remote;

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
    ippAddSeparator(response);
    ippAddString(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-subscribed-event",
                 nullptr, "job-completed");
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number",
                  5);
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", 31);
    ippAddInteger(response, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER,
                  "job-impressions-completed", 3);
    const std::vector<CupsJobEvent> events = JobEventsFromResponse(response);
    ippDelete(response);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "job-created");
    EXPECT_EQ(events[0].sequence, 4);
    EXPECT_FALSE(events[0].impressions.has_value());
    EXPECT_EQ(events[1].job_id, 31);
    EXPECT_EQ(events[1].impressions, 3);

    CupsJobEvent created = events[0];
    created.host = "localhost";
    created.copies = 2;
    created.color_mode = "color";
    const JobNotification added = JobNotificationFromEvent(created);
    EXPECT_EQ(added.flags, kJobAdded);
    ASSERT_EQ(added.entries.size(), 1u);
    EXPECT_EQ(added.entries[0].copies, 2);
    EXPECT_TRUE(added.entries[0].color);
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
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    PrinterMonitors monitors({"127.0.0.1", ntohs(address.sin_port)}, "pc-07",
                             [](std::int32_t, bool) {});
    monitors.Start({"Office", "doPDF 7", "Hall"});
    EXPECT_EQ(monitors.Count(), 2u);
    usleep(100 * 1000);  // let the threads reach their requests
    monitors.Stop(5000);
    EXPECT_EQ(monitors.Count(), 0u);
    EXPECT_EQ(test::ReadFileBytes(folder.File("client.log")).find("did not stop"),
              std::string::npos);
    monitors.Stop();
    close(listener);
    platform::OverrideLogFileName("");
}

}  // namespace
}  // namespace orlo::client

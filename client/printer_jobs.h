// The job records of one watched printer and what its change notifications do
// to them. A notification carries entries, each naming its job; every entry
// acts on the record of its own job (a batch may mix jobs). Jobs sent from
// another computer get no record and are never counted. Counts are pages x
// copies; each report hands on only the growth since the last one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlo::client {

// Change flags of a notification.
inline constexpr std::uint32_t kJobAdded = 0x100;
inline constexpr std::uint32_t kJobDeleted = 0x400;

struct JobEntry {
    std::int32_t job_id = 0;
    std::optional<std::string> machine_name;  // where the job came from
    std::optional<std::int32_t> copies;       // with `color`: the job's settings
    bool color = false;
    std::optional<std::int32_t> pages_printed;
};

struct JobNotification {
    std::uint32_t flags = 0;
    std::vector<JobEntry> entries;
};

struct JobRecord {
    std::int32_t job_id = 0;
    std::int32_t copies = 1;
    bool color = false;
    std::uint32_t pages_reported = 0;
    std::int32_t pages_printed = 0;
};

// IsLocalMachineName: the computer's own name (compared in upper case),
// "localhost", a loopback address or one of the local IPv4 addresses.
bool IsLocalMachineName(const std::string& name, const std::string& computer_name,
                        const std::vector<std::string>& local_addresses);

class PrinterJobs {
  public:
    // Receives the growth of a job's printed pages (mono or colour).
    using Report = std::function<void(std::int32_t pages, bool color)>;
    // `is_local`: IsLocalMachineName bound to this computer.
    PrinterJobs(std::function<bool(const std::string&)> is_local, Report report);

    void Handle(const JobNotification& notification);
    const std::vector<JobRecord>& Records() const { return records_; }

  private:
    void HandleEntries(std::uint32_t flags, std::int32_t job_id,
                       const std::vector<const JobEntry*>& entries);
    JobRecord* Find(std::int32_t job_id);
    void ReportPages(JobRecord& record);

    std::function<bool(const std::string&)> is_local_;
    Report report_;
    std::vector<JobRecord> records_;
};

}  // namespace orlo::client

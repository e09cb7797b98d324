/*
 * Keeps a record for each local print job and reports its newly printed pages. Handle splits a
 * notification by job and passes each job's entries to HandleEntries, which creates the record on
 * kJobAdded, applies the copies, then the page counts, and drops the record on kJobDeleted.
 * Entries of a job without a record are ignored, which is how a remote job stays uncounted.
 * ReportPages compares the total with what was reported before and hands the difference to the
 * callback.
 */
#include "client/printer_jobs.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "platform/qt/ansi_text.h"

namespace orlo::client {

bool IsLocalMachineName(const std::string& name, const std::string& computer_name,
                        const std::vector<std::string>& local_addresses) {
    const QString upper = platform::FromAnsi(name).toUpper();
    if (upper == platform::FromAnsi(computer_name).toUpper() || upper == "LOCALHOST") return true;
    if (name == "::1" || name.rfind("127.", 0) == 0) return true;
    return std::find(local_addresses.begin(), local_addresses.end(), name) != local_addresses.end();
}

PrinterJobs::PrinterJobs(std::function<bool(const std::string&)> is_local, Report report)
    : is_local_(std::move(is_local)), report_(std::move(report)) {}

void PrinterJobs::Handle(const JobNotification& notification) {
    // Entries grouped by job in the order their jobs first appear.
    std::vector<std::int32_t> jobs;
    for (const JobEntry& entry : notification.entries)
        if (std::find(jobs.begin(), jobs.end(), entry.job_id) == jobs.end())
            jobs.push_back(entry.job_id);
    for (std::int32_t job : jobs) {
        std::vector<const JobEntry*> entries;
        for (const JobEntry& entry : notification.entries)
            if (entry.job_id == job) entries.push_back(&entry);
        HandleEntries(notification.flags, job, entries);
    }
}

void PrinterJobs::HandleEntries(std::uint32_t flags, std::int32_t job_id,
                                const std::vector<const JobEntry*>& entries) {
    if (flags & kJobAdded) {
        std::string machine;  // none named: this computer
        bool named = false;
        for (const JobEntry* entry : entries)
            if (entry->machine_name) {
                machine = common::TrimBlanks(*entry->machine_name);
                if (machine.rfind("\\\\", 0) == 0) machine.erase(0, 2);
                named = true;
            }
        const bool local = !named || is_local_(machine);
        if (!local) {
            // A remote job may come with an id that still has a record here; without the erase its
            // pages would count for that older job.
            std::erase_if(records_, [&](const JobRecord& r) { return r.job_id == job_id; });
            return;
        }
        JobRecord* known = Find(job_id);
        if (known == nullptr) known = &records_.emplace_back();
        *known = JobRecord{job_id, 1, false, 0, 0};
    }
    JobRecord* record = Find(job_id);
    if (record == nullptr) return;
    // Copies have a loop of their own ahead of the pages, so a page count in the same batch is
    // multiplied by the new number wherever its entry stands.
    for (const JobEntry* entry : entries)
        if (entry->copies) {
            record->copies = std::max<std::int32_t>(*entry->copies, 1);
            record->color = entry->color;
        }
    for (const JobEntry* entry : entries)
        if (entry->pages_printed) {
            // The product is formed in 64 bits and then clamped, so 2,000,000,000 pages with 2
            // copies give INT32_MAX instead of overflowing.
            std::int64_t pages = std::int64_t{*entry->pages_printed} * record->copies;
            record->pages_printed =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(pages, 0, INT32_MAX));
            ReportPages(*record);
        }
    // Comes last, so that pages counted in the deleting notification are still reported.
    if (flags & kJobDeleted)
        std::erase_if(records_, [&](const JobRecord& r) { return r.job_id == job_id; });
}

JobRecord* PrinterJobs::Find(std::int32_t job_id) {
    for (JobRecord& record : records_)
        if (record.job_id == job_id) return &record;
    return nullptr;
}

void PrinterJobs::ReportPages(JobRecord& record) {
    const auto printed = static_cast<std::uint32_t>(record.pages_printed);
    // With 2 copies, counts of 3 and then 5 pages report 6 and then 4; an unchanged count reports
    // nothing.
    if (record.pages_reported < printed)
        report_(static_cast<std::int32_t>(printed - record.pages_reported), record.color);
    record.pages_reported = printed;
}

}  // namespace orlo::client

/*
 * Carries what a job says to standard error and turns how it went into a JobOutcome. Small
 * builders make a ReportEntry, line words it and the free tell prints it; JobReport::tell also
 * remembers the first failure, which failed and ended put into the outcome. Failures therefore
 * have to be told before ended is called, or the outcome names none.
 */
#include "gallery/report/job_report.h"

#include <algorithm>

#include "files/console.h"
#include "files/counted.h"
#include "files/quoted.h"

namespace mosaiko {

std::string ReportEntry::line() const {
    std::string line = kind == Kind::stop ? "stopped: " : "";
    if (!entry.empty()) line += "entry " + quoted_path(entry) + ": ";
    return line + words;
}

ReportEntry entry_failure(std::string entry_path, const Failure& failure) {
    return {ReportEntry::Kind::entry_failure, std::move(entry_path), failure.text()};
}

ReportEntry job_failure(std::string words) { return {ReportEntry::Kind::failure, "", std::move(words)}; }

ReportEntry job_failure(const Failure& failure) { return job_failure(failure.text()); }

ReportEntry note(std::string words) { return {ReportEntry::Kind::note, "", std::move(words)}; }

ReportEntry entry_note(std::string entry_path, std::string words) {
    return {ReportEntry::Kind::note, std::move(entry_path), std::move(words)};
}

void tell(const ReportEntry& entry) { print_diagnostic(program_name() + ": " + entry.line()); }

void JobReport::tell(const ReportEntry& entry) {
    const bool is_failure = entry.kind == ReportEntry::Kind::entry_failure || entry.kind == ReportEntry::Kind::failure;
    // The lock covers first_ alone and is released before printing, so one thread's write does not
    // hold up another's bookkeeping. When two threads fail at once, the line kept is not
    // necessarily the one printed first.
    if (is_failure) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!first_) first_ = entry.line();
    }
    // Qualified because a plain tell would find this member and call itself without end.
    mosaiko::tell(entry);
}

std::optional<std::string> JobReport::first_failure() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
}

JobOutcome JobReport::failed(const ReportEntry& failure) {
    // Told before first_failure is read, so first_ is set by then; a failure told earlier still
    // wins. The fallback serves an entry whose kind is no failure, which tell does not keep.
    tell(failure);
    JobOutcome outcome;
    outcome.kind = JobOutcome::Kind::failed;
    outcome.first_failure = first_failure().value_or(failure.line());
    return outcome;
}

JobOutcome JobReport::ended(JobOutcome counts) const {
    if (counts.failed_entries == 0) return counts;
    counts.kind = JobOutcome::Kind::failed;
    counts.first_failure = first_failure().value_or("");
    return counts;
}

JobOutcome stopped(std::string reason, JobOutcome counts) {
    counts.kind = JobOutcome::Kind::stopped_early;
    counts.reason = std::move(reason);
    return counts;
}

JobOutcome stopped_by_request(JobOutcome counts, std::uint64_t never_begun) {
    // Capped so that the unsigned difference cannot wrap: 10 entries with 4 never begun read as
    // "after 6 of 10 pictures".
    const std::uint64_t reached = counts.entries - std::min(counts.entries, never_begun);
    return stopped("after " + std::to_string(reached) + " of " + counted(counts.entries, "picture") +
                       ", as asked; what was finished is kept, and the next run makes the rest",
                   std::move(counts));
}

}  // namespace mosaiko

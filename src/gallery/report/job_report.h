#pragma once

// What a job tells its user besides its outcome, handed in from any of its threads as typed
// entries and turned into lines in this one place: failures (an entry's step, a folder that cannot
// be listed or used, a page that cannot be written), each counted in the outcome by the code that
// met it, notes that change nothing about how the job ended (files left out, an update run that
// knows nothing of the last one, what pruning removed), and the stop of a job that ended early.
// Each is one line on standard error as it happens, so the command line shows it as it comes and
// the window's log has it; only here does a line get the name of the program that runs the job
// (program_name, console.h) before it. The first failure is kept for the line that says how the
// job ended. How a job ended (JobOutcome) is made here too, and nowhere else.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "files/failure.h"
#include "state/job_outcome.h"

namespace mosaiko {

// One thing a job tells its user. The words name what was done, to which file or folder (quoted
// as quoted_path does), and why; the report adds what the kind says before them.
struct ReportEntry {
    enum class Kind {
        entry_failure,  // an entry's step failed
        failure,        // the job's own: a folder, the page, a file of the site; or the command line
        note,           // says something of the job or an entry without being a failure of it
        stop,           // the job ended early: `stopped: ` before the words
    };
    Kind kind = Kind::note;
    std::string entry;  // the entry it is about, if any: `entry "PATH": ` before the words
    std::string words;

    // The line without the program's name: "entry "/p/cat.jpg": cannot decode the picture: …".
    std::string line() const;
};

// The entries of each kind: the failure an entry's step met, the job's own failure, a note of
// the job or of one entry.
ReportEntry entry_failure(std::string entry_path, const Failure& failure);
ReportEntry job_failure(std::string words);
ReportEntry job_failure(const Failure& failure);
ReportEntry note(std::string words);
ReportEntry entry_note(std::string entry_path, std::string words);

// Writes `entry` as one line on standard error, with the program's name before it; for what is
// told outside any job (a command line that cannot be read, a folder that cannot be counted).
void tell(const ReportEntry& entry);

// The report of one job.
class JobReport {
public:
    // Writes `entry` (as the free tell does); a failure is kept when it is the job's first.
    void tell(const ReportEntry& entry);

    // Reports `failure` and answers the outcome of a job that it ended.
    JobOutcome failed(const ReportEntry& failure);

    // The outcome of a job that ran to its end, with what it counted in `counts`: complete, or
    // failed with the first failure when any entry failed.
    JobOutcome ended(JobOutcome counts) const;

private:
    // The line of the first failure reported (ReportEntry::line), if any.
    std::optional<std::string> first_failure() const;

    mutable std::mutex lock_;
    std::optional<std::string> first_;
};

// The outcome of a job that stopped early for `reason` (the system's reason where there is one),
// with what it had counted so far.
JobOutcome stopped(std::string reason, JobOutcome counts = {});

// The outcome of a job asked to stop (`counts` as far as it got, `never_begun` entries left):
// stopped, saying how far it got.
JobOutcome stopped_by_request(JobOutcome counts, std::uint64_t never_begun);

}  // namespace mosaiko

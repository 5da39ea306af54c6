/*
 * Puts the end of a job into the sentences its user reads. Two of the functions write to standard
 * error through the free tell, the other two return a string for the caller to show. They keep no
 * state and only read the outcome, so it must hold its final counts before it comes here.
 */
#include "gallery/report/job_ending.h"

#include <algorithm>
#include <cstdio>

#include "files/counted.h"
#include "gallery/report/job_report.h"

namespace mosaiko {

void tell_stop(const JobOutcome& outcome) {
    if (outcome.kind == JobOutcome::Kind::stopped_early) tell({ReportEntry::Kind::stop, "", outcome.reason});
}

// The subtracted sum is capped at the number of entries so that the unsigned result cannot wrap: 5
// entries with 2 up to date and 1 failed give 2 made, and 1 entry with 2 up to date gives 0.
void tell_what_was_made(const JobOutcome& outcome, std::string_view noun, bool albums, double seconds) {
    // Entries that failed were tried, not made.
    const std::uint64_t made =
        outcome.entries - std::min(outcome.entries, outcome.up_to_date_entries + outcome.failed_entries);
    std::string line = std::string(albums ? "albums: " : "update: ") + counted(made, noun) + " made, " +
                       std::to_string(outcome.up_to_date_entries) + " up to date";
    if (albums) {
        char time[32];
        // snprintf cuts the text to fit the array, so an outsized duration is shortened, not
        // written past its end.
        std::snprintf(time, sizeof time, "%.2f s", seconds);
        line += " (" + counted(outcome.entries, "picture") + ", " + counted(outcome.films, "film") + ", in " +
                counted(outcome.albums, "album") + "; " + counted(outcome.left_out, "file") + " left out; " + time +
                ")";
    }
    tell(note(line));
}

std::string summary_line(const JobOutcome& outcome, std::string_view noun, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return counted(outcome.entries, noun) + ", " + std::to_string(outcome.failed_entries) + " failed, " + time;
}

std::string ending_line(const JobOutcome& outcome) {
    switch (outcome.kind) {
    case JobOutcome::Kind::complete: return "Done: " + counted(outcome.entries, "picture");
    case JobOutcome::Kind::failed:
        // A job that failed as a whole (a name that is not UTF-8, no memory) made no step fail.
        if (outcome.failed_entries == 0) return "Stopped: " + outcome.first_failure;
        return "Done with " + counted(outcome.failed_entries, "failure") +
               " \u2014 the first: " + outcome.first_failure;
    case JobOutcome::Kind::stopped_early: return "Stopped: " + outcome.reason;
    }
    return {};
}

}  // namespace mosaiko

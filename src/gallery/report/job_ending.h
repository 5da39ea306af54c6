#pragma once

// What the front ends say once a job has ended, in the report's words: its numbers with their
// nouns, and the stop of a job that ended early with the program's name before it, as every other
// line of the job has it (job_report.h).

#include <string>
#include <string_view>

#include "state/job_outcome.h"

namespace mosaiko {

// Of a job that stopped early, one line on standard error that says why ("mosaiko-cli: stopped:
// …"); nothing for any other end.
void tell_stop(const JobOutcome& outcome);

// How much of the source a run that knows its record made, and how much it found up to date, as
// one line on standard error ("mosaiko-cli: update: 3 entries made, 2 up to date" for a plain
// gallery). An album site's is its run's one summary, which adds what the tree holds and how long
// the run took ("mosaiko-cli: albums: 3 pictures made, 2 up to date (5 pictures, 1 film, in 2
// albums; 4 files left out; 1.52 s)"). `noun` is what the job works on ("picture", "entry").
void tell_what_was_made(const JobOutcome& outcome, std::string_view noun, bool albums, double seconds = 0);

// The command line's summary below its bar: "2 entries, 1 failed, 0.12 s".
std::string summary_line(const JobOutcome& outcome, std::string_view noun, double seconds);

// The window's line below its button, in the words the command line prints: "Done: N pictures",
// "Done with N failures — the first: …" or "Stopped: …".
std::string ending_line(const JobOutcome& outcome);

}  // namespace mosaiko

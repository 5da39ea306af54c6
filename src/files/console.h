#pragma once

// Standard output and error as the program uses them: whole lines that concurrent steps never
// interleave, diagnostics that cannot fail, and a line kept at the bottom of a terminal. Missing
// standard streams are opened on /dev/null first, so no file of ours ever takes their numbers.

#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

// Opens /dev/null on any of standard input, output and error that the process was started
// without. Otherwise the next file the program opens would take that number, and the lines meant
// for the terminal would be written into a thumbnail or the page. Call it first thing in main.
void keep_standard_streams_open();

// A reader that goes away (`mosaiko-cli … | head`) would otherwise end the program silently in the
// middle of a job; the write fails instead, and the step that made it reports the failure.
void ignore_broken_pipes();

// Writes one whole line (the text plus a line feed) to standard output at once, so that lines of
// concurrent steps never mix. Answers the failed write; when standard output is not open at all
// the line is dropped, which is no failure.
MaybeFailure print_line(std::string_view text);

// The name that begins the program's diagnostics ("mosaiko" unless set): set once at start-up,
// before any thread starts, by a program of another name.
void set_program_name(std::string_view name);
const std::string& program_name();

// Writes one diagnostic line to standard error. A failure to write it is ignored: there is no
// one left to tell.
void print_diagnostic(std::string_view text);

// A line kept at the bottom of standard error (the command line's progress bar): lines printed
// meanwhile go above it. `erase` takes the line away again (the terminal's own sequence, which
// the caller knows); an empty `line` leaves none.
void set_bottom_line(std::string_view erase, std::string_view line);

}  // namespace mosaiko

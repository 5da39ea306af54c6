#pragma once

// How the gallery's code reports a failure: one value that says what was being done, to which
// file, and why, in the system's or the library's own words. Operations that can fail return
// `std::optional<Failure>` (empty: done); the job prints a step's failure once, as one line.

#include <optional>
#include <string>

namespace mosaiko {

struct Failure {
    std::string operation;  // "cannot create the thumbnail", "cannot copy it to"
    std::string path;       // the file or folder it was done to; empty when it names none
    std::string reason;     // the system's or the library's own message

    // "cannot copy it to "PATH": No space left on device" (the path quoted as quoted_path does);
    // the reason alone when neither an operation nor a path is named.
    std::string text() const;
};

// An operation's answer: empty when it was done.
using MaybeFailure = std::optional<Failure>;

// The Failure of `operation` on `path` for the system error number `error`.
Failure system_failure(std::string operation, std::string path, int error);

}  // namespace mosaiko

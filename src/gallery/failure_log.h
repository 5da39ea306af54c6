#pragma once

// Where a job's diagnostics go: each is printed on standard error as it happens (the command line
// shows them as they come), and the first is kept, so that the window can say how the job ended.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mosaiko {

// The diagnostics of one job, reported from any of its threads.
class FailureLog {
public:
    // Prints `diagnostic` ("mosaiko: entry "…": cannot decode the picture: …") as one line on
    // standard error, and keeps it when it is the job's first.
    void report(std::string_view diagnostic);

    // The first diagnostic reported, if any.
    std::optional<std::string> first() const;

private:
    mutable std::mutex lock_;
    std::optional<std::string> first_;
};

}  // namespace mosaiko

#include "gallery/report/job_report.h"

#include "files/console.h"

namespace mosaiko {

namespace {

// `line` with the running program's name in place of the window's.
std::string with_program_name(std::string_view line) {
    constexpr std::string_view written_with = "mosaiko: ";
    if (!line.starts_with(written_with)) return std::string(line);
    return program_name() + ": " + std::string(line.substr(written_with.size()));
}

}  // namespace

void JobReport::failure(std::string_view diagnostic) {
    const std::string line = with_program_name(diagnostic);
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!first_) first_ = line;
    }
    print_diagnostic(line);
}

void JobReport::note(std::string_view line) { print_diagnostic(with_program_name(line)); }

std::optional<std::string> JobReport::first_failure() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
}

}  // namespace mosaiko

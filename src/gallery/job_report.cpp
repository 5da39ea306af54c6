/*
 * Keeps a job's first failure under a lock and hands every reported line to print_diagnostic.
 */
#include "gallery/job_report.h"

#include "files/console.h"

namespace mosaiko {

void JobReport::failure(std::string_view diagnostic) {
    {
        // Released before printing, so that a slow print does not hold up first_failure().
        const std::lock_guard<std::mutex> hold(lock_);
        if (!first_) first_ = std::string(diagnostic);
    }
    print_diagnostic(diagnostic);
}

void JobReport::note(std::string_view line) { print_diagnostic(line); }

std::optional<std::string> JobReport::first_failure() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
}

}  // namespace mosaiko

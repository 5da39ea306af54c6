/*
 * Prints each diagnostic and keeps a copy of the first, guarded by a mutex.
 */
#include "gallery/failure_log.h"

#include "files/console.h"

namespace mosaiko {

void FailureLog::report(std::string_view diagnostic) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!first_) first_ = std::string(diagnostic);
    }
    // Printed outside the lock, so slow output does not block first().
    print_diagnostic(diagnostic);
}

std::optional<std::string> FailureLog::first() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
}

}  // namespace mosaiko

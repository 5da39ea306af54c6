/*
 * Builds failures from system error numbers and puts them into one line of text.
 */
#include "files/failure.h"

#include <cstring>

#include "files/quoted.h"

namespace mosaiko {

std::string Failure::text() const {
    // A bare reason would otherwise begin with ": ".
    if (operation.empty() && path.empty()) return reason;
    return operation + (path.empty() ? "" : " " + quoted_path(path)) + ": " + reason;
}

Failure system_failure(std::string operation, std::string path, int error) {
    return {std::move(operation), std::move(path), std::strerror(error)};
}

}  // namespace mosaiko

#pragma once

// One job per destination: an advisory lock on the destination folder, held for the job's life.

#include <string>

#include "files/failure.h"
#include "files/unique_fd.h"

namespace mosaiko {

// An exclusive lock on the destination folder, held for a job's whole life, so that two jobs (two
// runs of the command line, or one of it and the window) never write one gallery at once.
struct DestinationLock {
    UniqueFd folder{-1};   // holds the lock while open
    MaybeFailure failure;  // why the lock could not be taken; its text is a whole stop reason
};

// Takes the lock at once or says why not: another job holds it, or the folder cannot be opened.
// A folder that does not exist is not locked and not refused here: the page cannot be made in it.
DestinationLock lock_destination(const std::string& folder);

}  // namespace mosaiko

#include "files/destination_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "files/quoted.h"

namespace mosaiko {

DestinationLock lock_destination(const std::string& folder) {
    DestinationLock lock;
    lock.folder = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.folder.is_open()) {
        // A missing folder holds no gallery to garble: opening the page then says what is wrong.
        if (errno != ENOENT && errno != ENOTDIR)
            lock.failure = system_failure("cannot open the destination folder", folder, errno);
        return lock;
    }
    // The lock goes with the open descriptor: it ends with the job, or with the process.
    if (::flock(lock.folder.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EWOULDBLOCK) {
        lock.failure = Failure{"", "", "another job is writing the gallery in " + quoted_path(folder)};
        lock.folder = UniqueFd(-1);
    }
    // Any other error means the file system keeps no such locks (some network and FUSE file
    // systems): the job goes on unlocked, as it would have on a file system that had them and no
    // other job.
    return lock;
}

}  // namespace mosaiko

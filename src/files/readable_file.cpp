#include "files/readable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/file_identity.h"

namespace mosaiko {

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Opens the very file that `located` (an O_PATH descriptor) stands for, for reading. The name in
// /proc reaches that inode even if the path now names another file. Without /proc (a bare
// chroot) the path is opened again, and a file other than the one located is refused.
int reopen_for_reading(int located, const std::string& path, const struct stat& status) {
    constexpr int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(located);
    const int fd = ::open(by_descriptor.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    UniqueFd again(::open(path.c_str(), flags));
    struct stat now {};
    if (!again.is_open()) return -1;
    if (::fstat(again.get(), &now) != 0) return -1;
    if (!same_file(now, status)) {
        errno = ESTALE;  // another file took the name between the two opens
        return -1;
    }
    return again.release();
}

}  // namespace

MaybeFailure open_regular_file(const std::string& path, ReadableFile& opened) {
    // O_PATH opens nothing: no driver is called, no FIFO waits, the file's times stay.
    const UniqueFd located(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!located.is_open()) return system_failure("cannot open the file", "", errno);
    struct stat status {};
    if (::fstat(located.get(), &status) != 0) return system_failure("cannot read the file's status", "", errno);
    if (!S_ISREG(status.st_mode)) return Failure{"", "", "not a regular file"};
    UniqueFd file(reopen_for_reading(located.get(), path, status));
    if (!file.is_open()) return system_failure("cannot open the file", "", errno);
    // Regular files never block; reads should not see O_NONBLOCK's short answers on odd file systems.
    if (const int flags = ::fcntl(file.get(), F_GETFL); flags >= 0)
        (void)::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    opened.descriptor = std::move(file);
    opened.status = status;
    return std::nullopt;
}

bool unchanged_since_opened(const ReadableFile& file) {
    struct stat now {};
    if (::fstat(file.descriptor.get(), &now) != 0) return false;
    // Not the status-change time: a file renamed over this one unlinks it, which moves its
    // status-change time but not a byte of what was read.
    return now.st_size == file.status.st_size && same_time(now.st_mtim, file.status.st_mtim);
}

namespace {

// Reads until `count` bytes are in, the file ends or reading fails, going on after short reads
// and interruptions; `read_some(at, n, done)` reads once.
template <typename ReadSome>
long long read_fully_with(void* to, std::size_t count, ReadSome&& read_some) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read_some(static_cast<char*>(to) + done, count - done, done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

}  // namespace

long long read_up_to(int fd, void* to, std::size_t count) {
    return read_fully_with(to, count, [&](char* at, std::size_t n, std::size_t) { return ::read(fd, at, n); });
}

long long read_up_to_at(int fd, void* to, std::size_t count, std::uint64_t offset) {
    return read_fully_with(to, count, [&](char* at, std::size_t n, std::size_t done) {
        return ::pread(fd, at, n, static_cast<off_t>(offset + done));
    });
}

}  // namespace mosaiko

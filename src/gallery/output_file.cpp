/*
 * Opens a file for writing, emptied, and writes a buffer to it in full despite short writes. The
 * caller gets either an open descriptor or a reason in `failure`; `error` stays 0 when an opened
 * file is refused for not being regular.
 */
#include "gallery/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mosaiko {

namespace {

constexpr const char* not_regular = "it is not a regular file";

}  // namespace

OutputFile open_output_file(const std::string& path) {
    OutputFile out;
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one.
    out.descriptor = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!out.descriptor.is_open()) {
        // Saved first, because the stat below may overwrite errno. That stat lets a FIFO's ENXIO
        // be reported as what the path is, not as the system's text.
        out.error = errno;
        struct stat there {};
        out.failure = out.error == ENXIO && ::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)
                          ? not_regular
                          : std::strerror(out.error);
        return out;
    }
    struct stat opened {};
    if (::fstat(out.descriptor.get(), &opened) != 0) {
        out.error = errno;
        out.failure = std::strerror(out.error);
        out.descriptor = UniqueFd(-1);
    } else if (!S_ISREG(opened.st_mode)) {
        out.failure = not_regular;
        out.descriptor = UniqueFd(-1);
    } else {
        const int flags = ::fcntl(out.descriptor.get(), F_GETFL);
        if (flags >= 0) (void)::fcntl(out.descriptor.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return out;
}

int write_fully(int fd, const void* bytes, std::size_t size) {
    const auto* next = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        next += written;
        // If 4 of 10 bytes were written, the next round starts 4 bytes further on with 6 left.
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace mosaiko

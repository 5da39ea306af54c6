#include "gallery/copy_file.h"
#include "gallery/output_file.h"
#include "imaging/unique_fd.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mosaiko {

namespace {

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A copy takes its original's permission bits, so the copy of a read-only original is read-only
// too and the next run could not replace it. A file of the user's own at the copy path is made
// writable again; anyone else's is left alone, and the copy fails.
bool make_own_copy_writable(const std::string& target) {
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode) || existing.st_uid != ::geteuid())
        return false;
    return ::chmod(target.c_str(), (existing.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace

std::string copy_file(const std::string& source, const std::string& target) {
    // O_NONBLOCK: a FIFO must not block the open; fstat then refuses it.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return failure("cannot open the entry for reading");
    struct stat from {};
    if (::fstat(in.get(), &from) != 0) return failure("cannot read the entry's status");
    if (!S_ISREG(from.st_mode)) return "the entry is not a regular file";

    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && existing.st_dev == from.st_dev && existing.st_ino == from.st_ino)
        return {};  // the image folder is the source folder: the original is its own copy

    OutputFile opened = open_output_file(target);
    if (opened.error == EACCES && make_own_copy_writable(target)) opened = open_output_file(target);
    if (!opened.descriptor.is_open()) return "cannot create the copy: " + opened.failure;
    UniqueFd out = std::move(opened.descriptor);

    off_t offset = 0;
    while (offset < from.st_size) {
        const ssize_t sent = ::sendfile(out.get(), in.get(), &offset, static_cast<std::size_t>(from.st_size - offset));
        if (sent < 0) {
            if (errno == EINTR) continue;
            return failure("cannot write the copy");
        }
        if (sent == 0) break;  // the entry shrank while we copied it
    }
    // The entry may have grown while we copied it: take the rest too.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(in.get(), buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure("cannot read the entry");
        }
        if (got == 0) break;
        if (const int error = write_fully(out.get(), buffer, static_cast<std::size_t>(got)); error != 0) {
            errno = error;
            return failure("cannot write the copy");
        }
        offset += got;
    }
    if (::fchmod(out.get(), from.st_mode & 07777) != 0) return failure("cannot set the copy's permissions");
    // Errors of delayed writes (a full disk on NFS, say) surface only at close.
    if (::close(out.release()) != 0) return failure("cannot finish writing the copy");
    return {};
}

}  // namespace mosaiko

#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/site_folders.h"
#include "files/source_files.h"

namespace mosaiko {

namespace {

constexpr const char* not_regular = "it is not a regular file";

OutputFile refused(const char* why, int error = 0) {
    OutputFile out;
    out.failure = Failure{"", "", why};
    out.error = error;
    return out;
}

// Why opening `path` failed with `error`, in the words the user needs.
OutputFile open_failure(const SitePlace& at, int error) {
    struct stat there {};
    const bool found = ::fstatat(at.folder.get(), at.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    // O_NOFOLLOW fails with ELOOP on a link as the last component.
    if (error == ELOOP && found && S_ISLNK(there.st_mode)) return refused("it is a symbolic link", error);
    if (error == ENXIO && found && !S_ISREG(there.st_mode)) return refused(not_regular, error);
    return refused(std::strerror(error), error);
}

}  // namespace

OutputFile open_output_file(const SitePlace& at, const SourceFiles* originals) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for one. No O_TRUNC:
    // nothing is emptied before it has been checked.
    UniqueFd file(
        ::openat(at.folder.get(), at.name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!file.is_open()) return open_failure(at, errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return refused(std::strerror(errno), errno);
    if (!S_ISREG(opened.st_mode)) return refused(not_regular);
    if (originals != nullptr && originals->contains(opened)) return refused("it is a file of the source folder");
    if (::ftruncate(file.get(), 0) != 0) return refused(std::strerror(errno), errno);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    OutputFile out;
    out.descriptor = std::move(file);
    return out;
}

MaybeFailure write_fully(int fd, std::string_view bytes, std::string_view operation, std::string_view path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_failure(std::string(operation), std::string(path), errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

}  // namespace mosaiko

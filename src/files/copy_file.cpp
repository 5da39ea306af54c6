#include "files/copy_file.h"
#include "files/file_identity.h"
#include "files/output_file.h"
#include "files/site_folders.h"
#include "files/source_files.h"
#include "files/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace mosaiko {

namespace {

// A copy's failure reads "cannot copy it to "TARGET": what failed: why".
Failure copy_failure(const std::string& target, std::string what) {
    return {"cannot copy it to", target, std::move(what)};
}
Failure copy_failure_of_system(const std::string& target, const char* what) {
    return copy_failure(target, std::string(what) + ": " + std::strerror(errno));
}

// What stands at the copy path, when opening it for writing was denied.
enum class DeniedCopy { made_writable, original, not_ours };

// A copy takes its original's permission bits, so the copy of a read-only original is read-only
// too and the next run could not replace it. A file of the user's own at the copy path is made
// writable again; anyone else's is left alone, and the copy fails. The file is checked and changed
// through one descriptor, so that a file of the source folder is never the one made writable.
DeniedCopy make_own_copy_writable(const SitePlace& target, const SourceFiles& originals) {
    UniqueFd file(::openat(target.folder.get(), target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat existing {};
    if (!file.is_open() || ::fstat(file.get(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return DeniedCopy::not_ours;
    if (originals.contains(existing)) return DeniedCopy::original;
    if (existing.st_uid != ::geteuid()) return DeniedCopy::not_ours;
    // A descriptor opened with O_PATH cannot be given to fchmod; its /proc name reaches that very file.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(file.get());
    return ::chmod(by_descriptor.c_str(), (existing.st_mode & 07777) | S_IWUSR) == 0 ? DeniedCopy::made_writable
                                                                                     : DeniedCopy::not_ours;
}

// Whether `target` is the original itself: the image folder is the source folder, or the copy is
// a hard link to its own original. Writing it would truncate what it is copied from.
bool is_its_own_copy(const std::string& source, const SitePlace& target, const struct stat& original) {
    struct stat at_target {};
    struct stat at_source {};
    if (::fstatat(target.folder.get(), target.name.c_str(), &at_target, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // The very entry of the source folder, be it a link or not.
    if (::lstat(source.c_str(), &at_source) == 0 && same_file(at_target, at_source)) return true;
    return S_ISREG(at_target.st_mode) && same_file(at_target, original);
}

// Writes the copy's content into `out`: a failure's reason, or nothing.
using ContentWriter = std::function<MaybeFailure(int out)>;

// What both kinds of copy share: the checks of the target, its opening, the content written by
// `write_content`, the permissions and the close.
MaybeFailure copy_with(const ContentWriter& write_content, const struct stat& from, const std::string& source,
                       const SitePlace& at, const SourceFiles& originals) {
    const std::string& target = at.shown;
    if (!S_ISREG(from.st_mode)) return copy_failure(target, "the entry is not a regular file");
    if (is_its_own_copy(source, at, from)) return std::nullopt;

    OutputFile opened = open_output_file(at, &originals);
    if (opened.error == EACCES) {
        switch (make_own_copy_writable(at, originals)) {
        case DeniedCopy::made_writable: opened = open_output_file(at, &originals); break;
        case DeniedCopy::original:
            return copy_failure(target, "cannot create the copy: it is a file of the source folder");
        case DeniedCopy::not_ours: break;
        }
    }
    if (!opened.descriptor.is_open()) return copy_failure(target, "cannot create the copy: " + opened.failure->reason);
    UniqueFd out = std::move(opened.descriptor);
    if (MaybeFailure failed = write_content(out.get())) return copy_failure(target, failed->reason);
    if (::fchmod(out.get(), from.st_mode & 0777) != 0)
        return copy_failure_of_system(target, "cannot set the copy's permissions");
    // Errors of delayed writes (a full disk on NFS, say) surface only at close.
    if (::close(out.release()) != 0) return copy_failure_of_system(target, "cannot finish writing the copy");
    return std::nullopt;
}

}  // namespace

MaybeFailure copy_file(std::string_view bytes, const struct stat& from, const std::string& source,
                       const SitePlace& target, const SourceFiles& originals) {
    const ContentWriter write_bytes = [&](int out) -> MaybeFailure {
        if (MaybeFailure failed = write_fully(out, bytes, "", ""))
            return Failure{"", "", "cannot write the copy: " + failed->reason};
        return std::nullopt;
    };
    return copy_with(write_bytes, from, source, target, originals);
}

MaybeFailure copy_file_from(int fd, const struct stat& from, const std::string& source, const SitePlace& target,
                            const SourceFiles& originals, const std::function<void(std::string_view)>& copied) {
    return copy_file_from_edited(fd, from, source, target, originals, nullptr, copied);
}

MaybeFailure copy_file_from_edited(int fd, const struct stat& from, const std::string& source, const SitePlace& target,
                                   const SourceFiles& originals, const ChunkEdit& edit,
                                   const std::function<void(std::string_view)>& copied) {
    const ContentWriter write_chunks = [&](int out) -> MaybeFailure {
        std::vector<char> chunk(std::size_t(1) << 20);
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Failure{"", "", std::string("cannot read the entry: ") + std::strerror(errno)};
            if (got == 0) return std::nullopt;
            const std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
            if (edit) {
                copied(piece);
                edit(static_cast<std::uint64_t>(offset), std::span(chunk.data(), piece.size()));
            }
            if (MaybeFailure failed = write_fully(out, piece, "", ""))
                return Failure{"", "", "cannot write the copy: " + failed->reason};
            if (!edit) copied(piece);
            offset += got;
        }
    };
    return copy_with(write_chunks, from, source, target, originals);
}

}  // namespace mosaiko

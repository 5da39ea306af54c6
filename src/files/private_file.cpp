/*
 * Replaces, reads, removes and appends to files given by path, making the two folders above them
 * when writing. Replacing goes through a temporary file in the same folder, so the rename stays
 * within one folder, and first clears leftovers that match its naming pattern. Appending instead
 * keeps one descriptor open, shared between threads under a mutex. Replacing and reading tell the
 * caller of a failure; removing and appending ignore it.
 */
#include "files/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/listing.h"
#include "files/output_file.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// Whether `name` is one of the temporary files that replacing the file `file_name` makes.
bool is_temporary_of(std::string_view name, std::string_view file_name) {
    // The 7 is a dot and mkstemp's six characters: for "record", "record.a1B2c3" matches and
    // "record.backup1" is one too long.
    if (name.size() != file_name.size() + 7 || !name.starts_with(file_name) || name[file_name.size()] != '.')
        return false;
    for (const char c : name.substr(file_name.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A process killed while it saved leaves its temporary file behind, as large as the file.
void remove_stale_temporaries(const std::string& path, std::int64_t run_started_ns) {
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string record_name = path.substr(path.rfind('/') + 1);
    Listing listing(folder);
    if (!listing.is_open()) return;
    while (const dirent* entry = listing.next()) {
        if (!is_temporary_of(entry->d_name, record_name)) continue;
        struct stat status {};
        // The entry itself is examined, not a link's target, and only regular files of the
        // effective user go on to the age test.
        if (::fstatat(listing.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        // Nanoseconds since the epoch, the unit and origin run_started_ns must share for the
        // comparison to hold.
        const std::int64_t modified_ns = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        if (modified_ns < run_started_ns) (void)::unlinkat(listing.fd(), entry->d_name, 0);
    }
}

// The file's folder and that folder's parent, private to the user as the folders of ~/.cache
// are; the one that could not be made, if any.
std::optional<std::string> make_private_folders(const std::string& path) {
    // For "/a/b/c/f" this makes "/a/b", then "/a/b/c"; "/a" must already exist. Folders already
    // there keep their permissions.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return parent;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder;
    return std::nullopt;
}

}  // namespace

MaybeFailure replace_private_file(const std::string& path, std::string_view bytes, std::int64_t run_started_ns,
                                  const std::string& operation) {
    const auto failed = [&](const std::string& what) {
        return Failure{operation, path, what + ": " + std::strerror(errno)};
    };
    if (const std::optional<std::string> folder = make_private_folders(path))
        return failed("cannot make " + quoted_path(*folder));

    remove_stale_temporaries(path, run_started_ns);
    // mkstemp overwrites the six X's in place, so this string then names the real file for the
    // unlink and rename below.
    std::string temporary = path + ".XXXXXX";
    UniqueFd file(::mkstemp(temporary.data()));
    if (!file.is_open()) return failed("cannot create a temporary file");
    if (const MaybeFailure written = write_fully(file.get(), bytes, "cannot write", temporary)) {
        ::unlink(temporary.c_str());
        return Failure{operation, path, written->text()};
    }
    // Closing comes first because it can still report a write error, and then the old file must
    // stay in place.
    if (::close(file.release()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // unlink may change errno, which failed() reads for its message.
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return failed("cannot put " + quoted_path(temporary) + " in its place");
    }
    return std::nullopt;
}

std::optional<std::string> read_private_file(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // An empty file gives an empty string, distinct from the nothing returned on failure.
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    const long long got = read_up_to(file.get(), bytes.data(), bytes.size());
    if (got < 0) return std::nullopt;
    // The file may have shrunk since its size was taken; the unread tail of zeros is dropped.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

void remove_private_file(const std::string& path) { (void)::unlink(path.c_str()); }

AppendOnlyFile::AppendOnlyFile(const std::string& path) : file_(-1) {
    (void)make_private_folders(path);
    file_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
}

void AppendOnlyFile::append(std::string_view piece) {
    if (!file_.is_open()) return;
    // write_fully may need several writes for one piece; the lock keeps another thread's piece
    // from landing between them.
    const std::lock_guard<std::mutex> hold(lock_);
    (void)write_fully(file_.get(), piece, "", "");
}

}  // namespace mosaiko

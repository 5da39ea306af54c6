/*
 * Fills a temporary through a descriptor over a span of the caller's own choosing, then renames it
 * over the target. The constructor checks the place and creates the temporary, the caller writes
 * through fd(), and put_in_place finishes. temporary_ is the state that ties them together: while
 * it holds a name, the destructor has a file to remove.
 */
#include "files/replacing_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/readable_file.h"
#include "files/replace_file.h"
#include "files/site_folders.h"
#include "files/source_files.h"

namespace mosaiko {

// The umask is read from /proc, since umask() can only be asked by changing it, which would race
// with the other threads' new files.
mode_t new_file_mode() {
    mode_t mask = 022;
    UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const long long read = status.is_open() ? read_up_to(status.get(), text, sizeof text - 1) : -1;
    if (read > 0) {
        text[read] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:\t"))
            mask = static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8));
    }
    return 0666 & ~mask;
}

UniqueFd create_temporary_beside(const SitePlace& at, std::string& name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t random[6];
        if (::getentropy(random, sizeof random) != 0) return UniqueFd(-1);
        name = at.name + std::string(temporary_mark);
        for (const std::uint8_t r : random) name += letters[r % (sizeof letters - 1)];
        UniqueFd file(
            ::openat(at.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.is_open() || errno != EEXIST) return file;
    }
    return UniqueFd(-1);
}

// On success `failure` is left as it came, so pass an empty one. On refusal file_ stays closed and
// temporary_ empty, and the destructor then removes nothing.
ReplacingFile::ReplacingFile(const SitePlace& at, const SourceFiles& originals, MaybeFailure& failure) : at_(at) {
    const std::string operation = "cannot write";
    struct stat status {};
    if (::fstatat(at.folder.get(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(status.st_mode)) {
            failure = Failure{operation, at.shown, "something other than a regular file is in its place"};
            return;
        }
        if (originals.contains(status)) {
            failure = Failure{operation, at.shown, "it is a file of the source folder, not one this program wrote"};
            return;
        }
    }
    file_ = create_temporary_beside(at, temporary_);
    if (file_.is_open()) return;
    failure = system_failure(operation, at.shown, errno);
    temporary_.clear();  // the name of a file of someone else's, or of none
}

ReplacingFile::~ReplacingFile() {
    if (!temporary_.empty()) ::unlinkat(at_.folder.get(), temporary_.c_str(), 0);
}

MaybeFailure ReplacingFile::put_in_place() {
    int error = 0;
    // fchmod is not filtered by the umask, unlike the mode given to open, so new_file_mode has
    // already taken it off.
    if (::fchmod(file_.get(), new_file_mode()) != 0) error = errno;
    // The file is closed even when fchmod failed, but the first error is the one reported.
    if (::close(file_.release()) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(at_.folder.get(), temporary_.c_str(), at_.folder.get(), at_.name.c_str()) != 0)
        error = errno;
    // temporary_ keeps its name here, so the file goes when the object is destroyed.
    if (error != 0) return system_failure("cannot write", at_.shown, error);
    // The file now bears its final name; clearing this keeps the destructor from unlinking a
    // temporary name it no longer owns.
    temporary_.clear();
    return std::nullopt;
}

}  // namespace mosaiko

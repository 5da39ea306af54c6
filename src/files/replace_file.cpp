/*
 * Replaces a file by filling a temporary in the same folder and renaming it over the target, so
 * the name passes from old contents to new in one step. Both entry points ask refusal() what
 * stands there, then keep one order: create the temporary exclusively, set its mode, write, close,
 * rename. A failure reported after the temporary exists removes it again. Only replace_file
 * compares the old contents first and skips an identical file. Target and temporary are reached
 * through the open folder descriptor in SitePlace, so the folder's path is not looked up again
 * between steps.
 */
#include "files/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "files/output_file.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/site_folders.h"
#include "files/source_files.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// Whether the regular file at `path` holds exactly `bytes`.
bool holds(const SitePlace& at, const struct stat& status, std::string_view bytes) {
    if (std::uint64_t(status.st_size) != bytes.size()) return false;
    // The name may have changed hands since the caller's stat: O_NOFOLLOW fails on a link, and
    // O_NONBLOCK keeps a FIFO from blocking the open. Failing here answers "differs", which costs
    // only a rewrite.
    UniqueFd file(::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) return false;
    std::string now(bytes.size(), '\0');
    const long long read = read_up_to(file.get(), reinterpret_cast<std::uint8_t*>(now.data()), now.size());
    return read == static_cast<long long>(bytes.size()) && now == bytes;
}

// The mode open() would give a new file. The umask is read from /proc, since umask() can only
// be asked by changing it, which would race with the other threads' new files.
mode_t new_file_mode() {
    mode_t mask = 022;
    UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const long long read = status.is_open() ? read_up_to(status.get(), text, sizeof text - 1) : -1;
    if (read > 0) {
        text[read] = '\0';
        // The searched text is eight characters long, so line + 8 is the first octal digit: "0022"
        // gives 022, and 0666 & ~022 is 0644. The leading newline ties the match to the start of a
        // line. Without a match 022 stands.
        if (const char* line = std::strstr(text, "\nUmask:\t"))
            mask = static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8));
    }
    return 0666 & ~mask;
}

// A new file beside `at`, named after it with the mark and six random letters and digits, as
// mkstemp names its files (which has no form relative to a folder's descriptor).
UniqueFd create_temporary(const SitePlace& at, std::string& name, int access = O_WRONLY) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint8_t random[6];
        if (::getentropy(random, sizeof random) != 0) return UniqueFd(-1);
        name = at.name + std::string(temporary_mark);
        // sizeof counts the closing NUL, so the divisor is 62: a random byte of 200 picks index
        // 14, 'o'.
        for (const std::uint8_t r : random) name += letters[r % (sizeof letters - 1)];
        UniqueFd file(
            ::openat(at.folder.get(), name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a name already taken is worth another draw; another error goes back at once.
        if (file.is_open() || errno != EEXIST) return file;
    }
    return UniqueFd(-1);
}

}  // namespace

bool is_replace_temporary(std::string_view name) {
    const auto mark = name.rfind(temporary_mark);
    // The last mark counts, and exactly six characters must follow it: in
    // "index.html.mosaiko-tmp-Xk3a9Q" it starts at 10 and is 13 long, and 10 + 13 + 6 is the full
    // 29. A name that starts with the mark has no place before it and is no temporary.
    if (mark == std::string_view::npos || mark == 0 || name.size() != mark + temporary_mark.size() + 6) return false;
    for (const char c : name.substr(mark + temporary_mark.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

namespace {

// Why the file at `at` may not be replaced; `status` receives what stands there, when anything does.
MaybeFailure refusal(const SitePlace& at, const SourceFiles& originals, std::optional<struct stat>& status) {
    struct stat now {};
    // A failed stat leaves `status` empty and refuses nothing; creating or renaming then reports
    // what is really in the way.
    if (::fstatat(at.folder.get(), at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    status = now;
    if (!S_ISREG(now.st_mode))
        return Failure{"cannot write", at.shown, "something other than a regular file is in its place"};
    if (originals.contains(now))
        return Failure{"cannot write", at.shown, "it is a file of the source folder, not one this program wrote"};
    return std::nullopt;
}

}  // namespace

MaybeFailure replace_file_by(const SitePlace& at, const SourceFiles& originals,
                             const std::function<MaybeFailure(int fd)>& write) {
    std::optional<struct stat> status;
    if (MaybeFailure refused = refusal(at, originals, status)) return refused;
    std::string temporary;
    UniqueFd file = create_temporary(at, temporary, O_RDWR);
    if (!file.is_open()) return system_failure("cannot write", at.shown, errno);
    // The failure is built as the argument, from errno, before unlinkat runs and can overwrite it.
    const auto failed = [&](MaybeFailure failure) {
        ::unlinkat(at.folder.get(), temporary.c_str(), 0);
        return failure;
    };
    if (::fchmod(file.get(), new_file_mode()) != 0) return failed(system_failure("cannot write", at.shown, errno));
    if (MaybeFailure written = write(file.get())) return failed(std::move(written));
    // release() gives up ownership first, so the descriptor is not closed twice. The result of
    // close matters because some file systems report a failed write only there.
    if (::close(file.release()) != 0) return failed(system_failure("cannot write", at.shown, errno));
    if (::renameat(at.folder.get(), temporary.c_str(), at.folder.get(), at.name.c_str()) != 0)
        return failed(system_failure("cannot write", at.shown, errno));
    return std::nullopt;
}

MaybeFailure replace_file(const SitePlace& at, std::string_view bytes, const SourceFiles& originals) {
    const std::string operation = "cannot write";
    const std::string& path = at.shown;
    std::optional<struct stat> status;
    if (MaybeFailure refused = refusal(at, originals, status)) return refused;
    // An identical file keeps its mode as well as its time, since nothing below runs.
    if (status && holds(at, *status, bytes)) return std::nullopt;
    std::string temporary;
    UniqueFd file = create_temporary(at, temporary);
    if (!file.is_open()) return system_failure(operation, path, errno);
    const auto failed = [&](int error) {
        ::unlinkat(at.folder.get(), temporary.c_str(), 0);
        return system_failure(operation, path, error);
    };
    if (::fchmod(file.get(), new_file_mode()) != 0) return failed(errno);
    if (MaybeFailure written = write_fully(file.get(), bytes, operation, path)) {
        ::unlinkat(at.folder.get(), temporary.c_str(), 0);
        return written;
    }
    if (::close(file.release()) != 0) return failed(errno);
    if (::renameat(at.folder.get(), temporary.c_str(), at.folder.get(), at.name.c_str()) != 0) return failed(errno);
    return std::nullopt;
}

}  // namespace mosaiko

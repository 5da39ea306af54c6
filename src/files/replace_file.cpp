/*
 * Checks what stands at the path first: anything but a regular file, or one of the originals, is
 * refused, and equal content ends the call with nothing written. Otherwise the bytes go to a
 * temporary file in the same folder, which gets its mode, is filled and closed, and only then
 * takes the name by rename. A failure before that removes the temporary file and leaves the old
 * one in place.
 */
#include "files/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/output_file.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/source_files.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// Whether the regular file at `path` holds exactly `bytes`.
bool holds(const std::string& path, const struct stat& status, std::string_view bytes) {
    if (std::uint64_t(status.st_size) != bytes.size()) return false;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
        // The 8 skips the line feed, "Umask:" and the tab; the digits are octal, so "0022" gives
        // 022 and a mode of 0644.
        if (const char* line = std::strstr(text, "\nUmask:\t")) mask = static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8));
    }
    return 0666 & ~mask;
}

}  // namespace

MaybeFailure replace_file(const std::string& path, std::string_view bytes, const SourceFiles& originals) {
    const std::string operation = "cannot write";
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return Failure{operation, path, "something other than a regular file is in its place"};
        if (originals.contains(status))
            return Failure{operation, path, "it is a file of the source folder, not one this program wrote"};
        if (holds(path, status, bytes)) return std::nullopt;
    }
    std::string temporary = path + ".XXXXXX";
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.is_open()) return system_failure(operation, path, errno);
    // The error comes in by value, read before unlink() can change errno.
    const auto failed = [&](int error) {
        ::unlink(temporary.c_str());
        return system_failure(operation, path, error);
    };
    // mkostemp() makes a file that only its owner can read, and rename keeps that mode, so it is
    // widened here.
    if (::fchmod(file.get(), new_file_mode()) != 0) return failed(errno);
    if (MaybeFailure written = write_fully(file.get(), bytes, operation, path)) {
        ::unlink(temporary.c_str());
        return written;
    }
    // Released first, so that a failed close is seen here and the destructor does not close the
    // same number again.
    if (::close(file.release()) != 0) return failed(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
    return std::nullopt;
}

}  // namespace mosaiko

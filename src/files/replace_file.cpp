#include "files/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/output_file.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/replacing_file.h"
#include "files/site_folders.h"
#include "files/source_files.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// Whether the regular file at `path` holds exactly `bytes`.
bool holds(const SitePlace& at, const struct stat& status, std::string_view bytes) {
    if (std::uint64_t(status.st_size) != bytes.size()) return false;
    UniqueFd file(::openat(at.folder.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) return false;
    std::string now(bytes.size(), '\0');
    const long long read = read_up_to(file.get(), reinterpret_cast<std::uint8_t*>(now.data()), now.size());
    return read == static_cast<long long>(bytes.size()) && now == bytes;
}

}  // namespace

bool is_replace_temporary(std::string_view name) {
    const auto mark = name.rfind(temporary_mark);
    if (mark == std::string_view::npos || mark == 0 || name.size() != mark + temporary_mark.size() + 6) return false;
    for (const char c : name.substr(mark + temporary_mark.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

MaybeFailure replace_file(const SitePlace& at, std::string_view bytes, const SourceFiles& originals) {
    const std::string operation = "cannot write";
    const std::string& path = at.shown;
    struct stat status {};
    if (::fstatat(at.folder.get(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(status.st_mode))
            return Failure{operation, path, "something other than a regular file is in its place"};
        if (originals.contains(status))
            return Failure{operation, path, "it is a file of the source folder, not one this program wrote"};
        if (holds(at, status, bytes)) return std::nullopt;
    }
    std::string temporary;
    UniqueFd file = create_temporary_beside(at, temporary);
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

#include "files/source_bounds.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "files/file_identity.h"

namespace mosaiko {

namespace {

constexpr const char* kernel_folders[] = {"/proc", "/sys", "/dev"};

// Whether `path` is `folder` or lies below it, a whole component at a time: "/procession" does
// not lie in "/proc". Both are resolved paths, without "." or ".." or a trailing "/".
bool lies_in(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// `path` with every link on its way resolved; nothing when that cannot be done, with errno set.
std::optional<std::string> resolved(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

bool in_kernel_folder(std::string_view resolved_path) {
    for (const char* folder : kernel_folders)
        if (lies_in(resolved_path, folder)) return true;
    return false;
}

}  // namespace

SourceBounds::SourceBounds(const std::string& source, bool follow_links)
    : resolved_source_(resolved(source).value_or("")), follow_links_(follow_links) {
    for (const char* folder : kernel_folders) {
        struct stat status {};
        if (::stat(folder, &status) == 0) system_folders_.emplace_back(status.st_dev, status.st_ino);
    }
}

bool SourceBounds::holds(std::string_view resolved_path) const {
    return !resolved_source_.empty() && lies_in(resolved_path, resolved_source_);
}

LinkTarget SourceBounds::judge_link(const std::string& path) const {
    const std::optional<std::string> target = resolved(path);
    // Followed links still stop at the kernel's folders when they are entered (is_system_folder).
    if (!target) return follow_links_ ? LinkTarget::allowed : LinkTarget::outside_source;
    if (!follow_links_ && !holds(*target)) return LinkTarget::outside_source;
    if (in_kernel_folder(*target)) return LinkTarget::system_folder;
    return LinkTarget::allowed;
}

bool SourceBounds::is_system_folder(const std::string& path, const struct stat& status) const {
    for (const auto& [device, inode] : system_folders_)
        if (status.st_dev == device && status.st_ino == inode) return true;
    // A chroot's or a container's own /proc and /sys are met as ordinary folders.
    struct statfs file_system {};
    return ::statfs(path.c_str(), &file_system) == 0 &&
           (file_system.f_type == PROC_SUPER_MAGIC || file_system.f_type == SYSFS_MAGIC);
}

MaybeFailure SourceBounds::admits(const std::string& path, const struct stat& opened) const {
    if (follow_links_) return std::nullopt;
    const std::optional<std::string> target = resolved(path);
    if (!target) return system_failure("cannot tell where the entry leads", "", errno);
    if (!holds(*target)) return Failure{"cannot use the entry", "", "it is a link to a file outside the source folder"};
    // The name may have been pointed elsewhere between the opening and the resolving.
    struct stat there {};
    if (::stat(target->c_str(), &there) != 0 || !same_file(there, opened))
        return Failure{"cannot use the entry", "", "it was replaced while it was opened; run the job again"};
    return std::nullopt;
}

}  // namespace mosaiko

/*
 * Matches a file against recorded device and inode pairs, then confirms the match by looking its
 * recorded names up again.
 */
#include "files/source_files.h"

#include <fcntl.h>

#include "files/file_identity.h"

namespace mosaiko {

SourceFiles::SourceFiles(int folder_fd) : folder_(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0)) {}

SourceFiles::SourceFiles() : folder_(-1), by_path_(true) {}

void SourceFiles::add(const std::string& name, const struct stat& file) {
    names_[{file.st_dev, file.st_ino}].push_back(name);
}

bool SourceFiles::contains(const struct stat& file) const {
    const auto found = names_.find({file.st_dev, file.st_ino});
    if (found == names_.end()) return false;
    if (!folder_.is_open() && !by_path_) return true;
    // AT_FDCWD starts relative paths at the process's current folder, so a tree added by relative
    // paths relies on that folder staying the same.
    const int folder = by_path_ ? AT_FDCWD : folder_.get();
    for (const std::string& name : found->second) {
        struct stat now {};
        if (::fstatat(folder, name.c_str(), &now, 0) == 0 && same_file(now, file)) return true;
    }
    return false;
}

}  // namespace mosaiko

#pragma once

// A folder's entries in the system's order, as the job and the window's entry count both read
// them: "." and ".." skipped, a failed read ending the listing (and saying why).

#include <dirent.h>

#include <cerrno>

#include <cstring>
#include <string>
#include <string_view>

#include "files/failure.h"

namespace mosaiko {

// A folder's entries in the order the system lists them.
class Listing {
public:
    explicit Listing(const std::string& folder) : folder_(folder), dir_(::opendir(folder.c_str())) {}
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    bool is_open() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }
    // The next entry other than "." and ".."; null at the end or when reading fails, which ends
    // the listing there.
    const dirent* next() {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                error_ = errno;
                return nullptr;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") return entry;
        }
    }
    // Why the listing ended early, when reading the next entry failed: "cannot list FOLDER".
    MaybeFailure failure() const {
        if (error_ == 0) return std::nullopt;
        return system_failure("cannot list", folder_, error_);
    }

private:
    std::string folder_;
    DIR* dir_;
    int error_ = 0;
};

}  // namespace mosaiko

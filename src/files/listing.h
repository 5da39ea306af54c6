#pragma once

// A folder's entries in the system's order, as the job and the window's entry count both read
// them: "." and ".." skipped, a failed read ending the listing (and said so).

#include <dirent.h>

#include <cerrno>

#include <string>
#include <string_view>

namespace mosaiko {

// A folder's entries in the order the system lists them.
class Listing {
public:
    explicit Listing(const std::string& folder) : dir_(::opendir(folder.c_str())) {}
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
                failed_ = errno != 0;
                return nullptr;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") return entry;
        }
    }
    // Whether the listing ended because reading the next entry failed.
    bool failed() const { return failed_; }

private:
    DIR* dir_;
    bool failed_ = false;
};

}  // namespace mosaiko

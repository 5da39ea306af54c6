#pragma once

#include <dirent.h>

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
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) return nullptr;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") return entry;
        }
    }

private:
    DIR* dir_;
};

}  // namespace mosaiko

#include "panel/count_entries.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "gallery/console.h"
#include "gallery/quoted.h"

namespace mosaiko::panel {

std::optional<std::uint64_t> count_entries(const FolderPath& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        print_diagnostic("mosaiko: cannot list the source folder " + quoted_path(folder) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::uint64_t count = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) ++count;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    ::closedir(listing);
    return count;
}

}  // namespace mosaiko::panel

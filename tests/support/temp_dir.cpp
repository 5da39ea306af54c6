#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace mosaiko::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mosaiko-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + " failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave folders without permissions behind; give them back first. Not through a
    // link: giving permissions follows it, to "/" or a user's folder as a test may have made it.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::folder(const std::string& name) const {
    const std::filesystem::path made = path_ / name;
    std::filesystem::create_directories(made);
    return made;
}

}  // namespace mosaiko::test

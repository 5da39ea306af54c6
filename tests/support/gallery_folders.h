#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace mosaiko::test {

// A source folder and a destination folder side by side in a fresh temporary folder, and where a
// job with the default folder names puts each entry's files.
struct Gallery {
    TempDir root;
    std::string source = root / "source";
    std::string destination = root / "gallery";
    Gallery() {
        std::filesystem::create_directory(source);
        std::filesystem::create_directory(destination);
    }
    std::string in_source(const std::string& name) const { return source + "/" + name; }
    std::string thumbnail(const std::string& stem) const { return destination + "/prev/" + stem + ".webp"; }
    std::string copy(const std::string& name) const { return destination + "/img/" + name; }
    std::string page() const { return read_file(destination + "/index.html"); }
    CliRun run(std::vector<std::string> extra = {}) const {
        extra.push_back(source);
        extra.push_back(destination);
        return run_cli(extra);
    }
};

}  // namespace mosaiko::test

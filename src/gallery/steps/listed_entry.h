#pragma once

// One entry of the source folder on its way from the listing to its step.

#include <cstdint>
#include <string>

namespace mosaiko {

// One entry of the source folder as the listing gave it.
struct DirectoryEntry {
    std::string path;       // the source folder joined with the file name
    std::string file_name;  // as listed: a byte string, checked to be UTF-8 before it gets here
};

// One accepted entry, handed to its step.
struct ListedEntry {
    DirectoryEntry entry;
    std::string stem;
};

}  // namespace mosaiko

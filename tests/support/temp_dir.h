#pragma once

// A fresh folder under the system's temporary folder for one test, removed with everything in it
// (permissions given back first, for tests that take them away). Shared by the engine's and the
// window's tests.

#include <filesystem>
#include <string>

namespace mosaiko::test {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }  // a path inside it
    std::filesystem::path folder(const std::string& name) const;  // makes a sub-folder, answers its path

private:
    std::filesystem::path path_;
};

}  // namespace mosaiko::test

/*
 * Finds the folder of the viewer's shipped files and copies each one into a site. The folder comes
 * from the environment, else from where the running program lies, else from a fixed path. Each
 * file is read whole into memory before its replacement is written, and the first failure ends the
 * copying, leaving the files already written in place.
 */
#include "gallery/site_assets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "files/readable_file.h"
#include "files/replace_file.h"

namespace mosaiko {

namespace {

// The folder `levels` steps up from `path` ("/usr/bin/mosaiko-cli", 2 → "/usr").
std::string up(std::string path, int levels) {
    for (int i = 0; i < levels; ++i) {
        const auto slash = path.find_last_of('/');
        // From "/bin/x", two steps give "/bin" and then "/", whose slash is at 0 and must stay.
        if (slash == std::string::npos || slash == 0) return "/";
        path.erase(slash);
    }
    return path;
}

MaybeFailure read_shipped_file(const std::string& path, std::string& bytes) {
    ReadableFile file;
    if (MaybeFailure failure = open_regular_file(path, file)) {
        failure->operation = "cannot read the viewer's file";
        failure->path = path;
        return failure;
    }
    bytes.resize(static_cast<std::size_t>(file.status.st_size));
    const long long got = read_up_to(file.descriptor.get(), bytes.data(), bytes.size());
    if (got < 0) return system_failure("cannot read the viewer's file", path, errno);
    // The size was taken at opening; a file that shrank since gives fewer bytes, and the
    // zero-filled rest is cut off.
    bytes.resize(static_cast<std::size_t>(got));
    return std::nullopt;
}

}  // namespace

std::string shipped_assets_folder() {
    if (const char* chosen = std::getenv("MOSAIKO_ASSETS_DIR"); chosen != nullptr && *chosen != '\0') return chosen;
    std::string program(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as a
    // failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= program.size()) return "/usr/share/mosaiko/assets";
    program.resize(static_cast<std::size_t>(length));
    return up(program, 2) + "/share/mosaiko/assets";
}

MaybeFailure write_site_assets(const std::string& folder, const std::string& shipped, const SourceFiles& originals) {
    std::string bytes;
    for (std::string_view name : viewer_assets) {
        const std::string from = shipped + "/" + std::string(name);
        if (MaybeFailure failure = read_shipped_file(from, bytes)) return failure;
        if (MaybeFailure failure = replace_file(folder + "/" + std::string(name), bytes, originals)) return failure;
    }
    return std::nullopt;
}

}  // namespace mosaiko

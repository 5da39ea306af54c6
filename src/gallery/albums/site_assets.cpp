#include "gallery/albums/site_assets.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "files/paths.h"
#include "files/quoted.h"
#include "files/readable_file.h"
#include "files/replace_file.h"
#include "files/site_folders.h"

namespace mosaiko {

namespace {

// The folder MOSAIKO_ASSETS_DIR names, or null when it is not set (or set to nothing).
const char* chosen_assets_folder() {
    const char* chosen = std::getenv("MOSAIKO_ASSETS_DIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : nullptr;
}

// A relative folder would be read from whatever folder the program is started in, and its script
// would then run on every page of the site: only one named from the root is used.
MaybeFailure check_shipped_folder(const std::string& shipped) {
    if (shipped.starts_with('/')) return std::nullopt;
    const char* chosen = chosen_assets_folder();
    const bool from_variable = chosen != nullptr && shipped == chosen;
    std::string operation = "cannot use the viewer's files from";
    if (from_variable) operation += " MOSAIKO_ASSETS_DIR";
    return Failure{
        std::move(operation), shipped,
        "it is a relative path, read from whatever folder the program is started in; it must begin with \"/\""};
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
    bytes.resize(static_cast<std::size_t>(got));
    return std::nullopt;
}

}  // namespace

std::string shipped_assets_folder() {
    if (const char* chosen = chosen_assets_folder()) return chosen;
    const std::string folder = program_folder();
    if (folder.empty()) return "/usr/share/mosaiko/assets";
    // The prefix is the program folder's parent ("/usr" for "/usr/bin", "build" for "build/src").
    return folder.substr(0, folder.find_last_of('/')) + "/share/mosaiko/assets";
}

std::optional<std::string> chosen_assets_note() {
    const char* chosen = chosen_assets_folder();
    if (chosen == nullptr || chosen[0] != '/') return std::nullopt;
    return "the viewer's files come from MOSAIKO_ASSETS_DIR " + quoted_path(chosen) + ", not from the installed ones";
}

std::vector<std::string_view> site_asset_names(bool with_viewer) {
    std::vector<std::string_view> names{site_icon};
    if (with_viewer) names.insert(names.end(), viewer_assets.begin(), viewer_assets.end());
    return names;
}

MaybeFailure write_site_assets(const SiteFolders& site, const std::string& shipped, const SourceFiles& originals,
                               bool with_viewer) {
    if (MaybeFailure failure = check_shipped_folder(shipped)) return failure;
    if (SiteFolder folder = site.open_folder(assets_dir, true); folder.failure) return folder.failure;
    std::string bytes;
    for (std::string_view name : site_asset_names(with_viewer)) {
        const std::string from = shipped + "/" + std::string(name);
        if (MaybeFailure failure = read_shipped_file(from, bytes)) return failure;
        MaybeFailure failure;
        const std::optional<SitePlace> at = site.place(site_join(assets_dir, name), false, failure);
        if (!at) return failure;
        if ((failure = replace_file(*at, bytes, originals))) return failure;
    }
    return std::nullopt;
}

}  // namespace mosaiko

#pragma once

// The viewer's files in an album site, PhotoSwipe and our own script and stylesheet, and the site's
// icon (the program's own): shipped with Mosaiko (/usr/share/mosaiko/assets, or share/mosaiko/assets
// beside the build's programs) and copied into the site's top folder, so that the site works from
// any static server or from file:// without asking anything of another site.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.h"
#include "viewer_files.h"
#include "gallery/site/site_layout.h"

namespace mosaiko {

class SourceFiles;
class SiteFolders;

// The folder the running program's viewer files are shipped in: PREFIX/share/mosaiko/assets for
// a program in PREFIX/bin, and the build's own share/mosaiko/assets for one in the build's tree
// (both one folder down from the prefix). MOSAIKO_ASSETS_DIR, when set, names it instead, as it
// is: write_site_assets refuses it unless it is named from the root.
std::string shipped_assets_folder();

// What a site whose viewer files come from MOSAIKO_ASSETS_DIR says once, since its script is then
// not the installed one ("the viewer's files come from MOSAIKO_ASSETS_DIR "/srv/viewer", not from
// the installed ones"); none when the variable is not set, or names a folder that is refused.
std::optional<std::string> chosen_assets_note();

// The files of the site's assets folder, icon first: the site's icon and, `with_viewer`, the
// viewer's files.
std::vector<std::string_view> site_asset_names(bool with_viewer);

// Copies the site's icon and, `with_viewer`, every viewer file from `shipped` into the site's assets
// folder (made here), each put in place whole; a file already the same is left alone. Stops at the
// first failure, which names the file and the cause; as the icon is copied first, any failure of a
// run that asked for the viewer leaves the viewer incomplete, as the run then says. A `shipped`
// folder not named from the root is refused before anything is read (naming MOSAIKO_ASSETS_DIR when
// it came from there).
MaybeFailure write_site_assets(const SiteFolders& site, const std::string& shipped, const SourceFiles& originals,
                               bool with_viewer);

}  // namespace mosaiko

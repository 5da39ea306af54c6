/*
 * Finds a chosen cover by splitting its path at the last slash and matching folder and file name
 * as plain text against the tree; the notes come from the same lookup, so they name just the
 * covers it cannot find.
 */
#include "gallery/albums/album_covers.h"

#include <string>
#include <string_view>

#include "files/quoted.h"

namespace mosaiko {

std::optional<PictureAt> chosen_cover(const AlbumTree& tree, std::size_t album) {
    const Album& chooser = tree.albums[album];
    std::string_view name = chooser.text.cover;
    while (name.starts_with("./")) name.remove_prefix(2);
    if (name.empty()) return std::nullopt;
    const std::size_t slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string folder = chooser.relative;
    // For an album at "trips", "./2019/a.jpg" gives the folder "trips/2019" and the file "a.jpg";
    // an album whose own path is empty gets "2019", with no leading slash.
    if (slash != std::string_view::npos) {
        if (!folder.empty()) folder += '/';
        folder += name.substr(0, slash);
    }
    // Albums below come after it in the tree, so the search starts there.
    for (std::size_t a = album; a < tree.albums.size(); ++a) {
        if (tree.albums[a].relative != folder) continue;
        for (const AlbumPicture& picture : tree.albums[a].pictures)
            if (picture.listed.entry.file_name == file) return PictureAt{a, picture.group};
        return std::nullopt;
    }
    return std::nullopt;
}

void note_unfound_covers(const AlbumTree& tree, JobReport& report) {
    for (std::size_t a = 0; a < tree.albums.size(); ++a) {
        const AlbumText& text = tree.albums[a].text;
        // A cover of just "./" passes the empty test yet names no file, so it does get a note.
        if (text.cover.empty() || chosen_cover(tree, a)) continue;
        report.tell(
            note("reading " + quoted_path(text.path) + ": its cover " + quoted_path(text.cover) +
                 " is no picture of the album or of an album below it; the album's first picture is its cover"));
    }
}

}  // namespace mosaiko

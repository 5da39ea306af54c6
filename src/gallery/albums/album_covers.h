#pragma once

// The cover an album's own words choose ("cover: NAME" in its album.md): a picture of the album,
// by its file name, or of an album below it, by its path from the album's folder
// ("2019/IMG_2041.jpg"). Any file of a picture's group names the group: "IMG_1.CR2" picks the
// tile that shows IMG_1.jpg.

#include <cstddef>
#include <optional>

#include "gallery/albums/album_tree.h"
#include "gallery/report/job_report.h"

namespace mosaiko {

// A picture of the tree: its album (in AlbumTree::albums) and its group there.
struct PictureAt {
    std::size_t album = 0;
    std::size_t group = 0;
};

// The picture album `album`'s words name as its cover; none when they name none, or one that is
// not in the tree.
std::optional<PictureAt> chosen_cover(const AlbumTree& tree, std::size_t album);

// A note for each album whose words name a cover that is not in the tree: it keeps its first
// picture as its cover.
void note_unfound_covers(const AlbumTree& tree, JobReport& report);

}  // namespace mosaiko

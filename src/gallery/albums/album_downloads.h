#pragma once

// Each album's download (--album-zip): album.zip beside its page, holding the album's own pictures
// (not its sub-albums') as the site publishes them: the copies, and the display image of a picture
// the site keeps no copy of. A zip is made again only when what it holds moved (a copy or
// display image made anew, a picture come or gone) or the zip itself changed; the record keeps
// each zip's stamp and the fingerprint of its files, so that it is pruned with its album.

#include <cstdint>
#include <vector>

#include "files/site_folders.h"
#include "gallery/albums/album_page.h"
#include "gallery/albums/album_tree.h"
#include "gallery/record/update_run.h"
#include "gallery/report/job_report.h"
#include "gallery/site/renditions.h"
#include "gallery/site/site_layout.h"

namespace mosaiko {

// What the downloads' stage reads of the album run, once every step has run.
struct DownloadsRun {
    const SiteFolders& site;
    const SiteLayout& layout;
    const SiteRenditions& renditions;
    const AlbumTree& tree;
    const std::vector<bool>& made;  // per album: its folders are in place
    UpdateRun& update;
    JobReport& report;
};

// Makes or keeps the download of every album that has a file to offer, records it, and gives its
// page the link (`pages` in the tree's order). An album whose zip cannot be made gets no link, with
// one diagnostic; answers how many.
std::uint64_t make_album_downloads(const DownloadsRun& run, std::vector<AlbumPage>& pages);

}  // namespace mosaiko

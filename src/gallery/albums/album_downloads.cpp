#include "gallery/albums/album_downloads.h"

#include <algorithm>
#include <optional>
#include <string>

#include "gallery/albums/album_zip.h"
#include "gallery/albums/natural_order.h"
#include "gallery/record/update_check.h"

namespace mosaiko {

namespace {

// The files an album's download holds, in natural name order, and how many of the page's
// pictures they are (a Live Photo's still and clip are one picture).
struct ZipPlan {
    std::vector<ZipEntry> entries;
    std::uint64_t pictures = 0;
    MaybeFailure missing;  // a published file that is not there
};

// Adds the published file at `path` (below the album's folder `folder`).
bool add_entry(const DownloadsRun& run, ZipPlan& plan, const std::string& folder, const std::string& path) {
    const std::string relative = site_join(folder, path);
    const std::optional<FileStamp> stamp = stamp_file(run.site, relative);
    if (!stamp) {
        plan.missing = Failure{"cannot read the album's file", run.site.shown(relative), "it is not there"};
        return false;
    }
    plan.entries.push_back({relative, path.substr(path.find_last_of('/') + 1), *stamp});
    return true;
}

// What the page shows of each group is what the download holds: every member whose copy was made,
// or the group's display image.
ZipPlan plan_of(const DownloadsRun& run, const Album& album) {
    ZipPlan plan;
    const std::string folder = run.layout.album_folder(album.relative);
    for (const PictureGroup& group : album.groups) {
        const GroupOutcome& result = group.outcome;
        if (!result.thumbnail || std::find(result.made.begin(), result.made.end(), true) == result.made.end()) continue;
        const std::size_t before = plan.entries.size();
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            const ListedEntry& listed = album.pictures[group.members[m]].listed;
            const bool offered = run.renditions.makes(Rendition::copy) ? result.made[m]
                                                                       : run.renditions.makes(Rendition::display) &&
                                                                             result.facts.display_width != 0 && m == 0;
            if (!offered) continue;
            // The group's one display image is named after its stem, which every member shares.
            const Rendition kind = run.renditions.makes(Rendition::copy) ? Rendition::copy : Rendition::display;
            if (!add_entry(run, plan, folder, rendition_path(run.layout, kind, listed.stem, listed.entry.file_name)))
                return plan;
        }
        if (plan.entries.size() != before) ++plan.pictures;
    }
    std::sort(plan.entries.begin(), plan.entries.end(),
              [](const ZipEntry& a, const ZipEntry& b) { return natural_less(a.name, b.name); });
    return plan;
}

// The fingerprint of what a download holds: each file's name, place and stamp, so that a copy or
// display image made anew (a new inode at least) or a picture come or gone makes the zip again.
ContentHash fingerprint_of(const std::vector<ZipEntry>& entries) {
    std::string text = "album zip 1\n";
    for (const ZipEntry& entry : entries) {
        const FileStamp& s = entry.stamp;
        text += entry.name + '\0' + entry.path + '\0';
        for (const std::uint64_t field : {s.size, std::uint64_t(s.modified_ns), std::uint64_t(s.mode),
                                          std::uint64_t(s.changed_ns), s.inode, s.device})
            text += std::to_string(field) + ' ';
        text += '\n';
    }
    return hash_bytes(text.data(), text.size());
}

// Makes, or keeps, the download of album `a`; answers whether its page may link one.
bool make_download(const DownloadsRun& run, std::size_t a, AlbumPage& page) {
    const Album& album = run.tree.albums[a];
    const ZipPlan plan = plan_of(run, album);
    if (plan.entries.empty() && !plan.missing) return true;  // nothing to offer: no zip
    run.update.expect_zip(album.relative);
    const auto failed = [&](const Failure& failure) {
        run.report.tell(job_failure(failure.text() + "; its album's page offers no download"));
        return false;
    };
    if (plan.missing) return failed(*plan.missing);
    const std::string path = site_join(run.layout.album_folder(album.relative), album_zip_name);
    const ContentHash contents = fingerprint_of(plan.entries);
    const RecordedZip* earlier = run.update.earlier_zip(album.relative);
    std::optional<FileStamp> now = stamp_file(run.site, path);
    if (!earlier || !(earlier->contents == contents) || !now || !(*now == earlier->zip)) {
        MaybeFailure failure;
        const std::optional<SitePlace> at = run.site.place(path, true, failure);
        if (at) failure = write_album_zip(run.site, *at, plan.entries, run.tree.originals);
        if (failure) return failed(*failure);
        now = stamp_file(run.site, path);
        if (!now) return failed(Failure{"cannot read the status of", run.site.shown(path), "it is gone"});
    }
    run.update.record_zip({album.relative, *now, contents});
    page.download = {std::string(album_zip_name), album.name + ".zip", plan.pictures, now->size};
    return true;
}

}  // namespace

std::uint64_t make_album_downloads(const DownloadsRun& run, std::vector<AlbumPage>& pages) {
    std::uint64_t failed = 0;
    for (std::size_t a = 0; a < pages.size(); ++a)
        if (run.made[a] && !pages[a].pictures.empty() && !make_download(run, a, pages[a])) ++failed;
    return failed;
}

}  // namespace mosaiko

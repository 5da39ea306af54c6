#include "gallery/albums/album_downloads.h"

#include <algorithm>
#include <optional>
#include <set>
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

// Adds the published file at `relative`, named by its last component, unless a file of that name
// is in already (the copy "a.jpg" and the display image of "a.heic"). Answers false when it is
// not there, which fails the download.
bool add_entry(const DownloadsRun& run, ZipPlan& plan, std::set<std::string>& names, const std::string& relative) {
    const std::string name = relative.substr(relative.find_last_of('/') + 1);
    if (!names.insert(name).second) return true;
    const std::optional<FileStamp> stamp = stamp_file(run.site, relative);
    if (!stamp) {
        plan.missing = Failure{"cannot read the album's file", run.site.shown(relative), "it is not there"};
        return false;
    }
    plan.entries.push_back({relative, name, *stamp});
    return true;
}

// The download holds what the site publishes of each group: every member's copy, and the group's
// display image for its pictures that have none (`--originals none`, a picture whose location
// cannot be taken out), so that a Live Photo without originals gives its still and its clip.
ZipPlan plan_of(const DownloadsRun& run, const Album& album) {
    ZipPlan plan;
    const std::string folder = run.layout.album_folder(album.relative);
    std::set<std::string> names;
    for (const PictureGroup& group : album.groups) {
        const GroupOutcome& result = group.outcome;
        if (!result.thumbnail || std::find(result.made.begin(), result.made.end(), true) == result.made.end()) continue;
        const std::size_t before = plan.entries.size();
        std::optional<std::string> display;
        for (std::size_t m = 0; m < group.members.size(); ++m) {
            const ListedEntry& listed = album.pictures[group.members[m]].listed;
            if (!result.made[m]) continue;
            if (run.renditions.copy_of(listed.entry.file_name) == SiteRenditions::CopyKind::none) {
                if (run.renditions.makes(Rendition::display) && result.facts.display_width != 0)
                    display = rendition_path(run.layout, Rendition::display, listed.stem, "");
            } else if (!add_entry(run, plan, names,
                                  site_join(folder, rendition_path(run.layout, Rendition::copy, listed.stem,
                                                                   listed.entry.file_name)))) {
                return plan;
            }
        }
        if (display && !add_entry(run, plan, names, site_join(folder, *display))) return plan;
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

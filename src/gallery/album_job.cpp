#include "gallery/album_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/destination_lock.h"
#include "files/file_identity.h"
#include "files/paths.h"
#include "files/quoted.h"
#include "files/replace_file.h"
#include "gallery/album_page.h"
#include "gallery/album_pages.h"
#include "gallery/album_tree.h"
#include "gallery/group_steps.h"
#include "gallery/process_entry.h"
#include "gallery/prune.h"
#include "gallery/site_assets.h"
#include "gallery/update_check.h"
#include "gallery/update_run.h"

namespace mosaiko {

namespace {

JobOutcome stopped(std::string reason) { return {JobOutcome::Kind::stopped_early, std::move(reason)}; }

// Makes `path` as a folder of the site, or finds it there; a link or a file in its place is
// refused, since the album's files would then land outside the destination.
MaybeFailure make_site_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return system_failure("cannot make the folder", path, errno);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return system_failure("cannot make the folder", path, errno);
    if (!S_ISDIR(status.st_mode))
        return Failure{"cannot make the folder", path, "something other than a folder (a link, a file) is in its place"};
    return std::nullopt;
}

// The album's folder and its two output folders. An album whose folders cannot be made is left
// out of the run, with one diagnostic.
bool make_album_folders(const std::string& folder, const Store& settings, bool is_top, JobReport& report) {
    std::vector<std::string> paths;
    if (!is_top) paths.push_back(folder);
    // As for the plain gallery, the preview folder's name is joined as text, staying inside.
    paths.push_back(folder + "/" + settings.preview_dir);
    if (settings.keep_originals) paths.push_back(join_path(folder, settings.image_dir));
    if (settings.display_size > 0) paths.push_back(folder + "/" + display_dir);
    for (const std::string& path : paths)
        if (const MaybeFailure failure = make_site_folder(path)) {
            report.failure("mosaiko: " + failure->text() + "; its album is left out");
            return false;
        }
    // The copy of "a.jpg" and the display image of "a.heic" would be one file.
    struct stat images {}, displays {};
    if (settings.keep_originals && settings.display_size > 0 &&
        ::stat(join_path(folder, settings.image_dir).c_str(), &images) == 0 &&
        ::stat((folder + "/" + display_dir).c_str(), &displays) == 0 && same_file(images, displays)) {
        report.failure("mosaiko: cannot use the image folder " + quoted_path(join_path(folder, settings.image_dir)) +
                       ": it is the folder of the display images; name the image folder otherwise; its album is "
                       "left out");
        return false;
    }
    return true;
}

// The album site's stylesheet: the user's, or the album site's own when the settings hold the
// plain gallery's default, which was made for a page of a different shape.
std::string_view stylesheet_of(const Store& settings) {
    return settings.stylesheet == default_stylesheet ? album_stylesheet : std::string_view(settings.stylesheet);
}

// Writes every album's page whole, and records each as it was left; answers how many failed.
std::uint64_t write_pages(const std::string& destination, const AlbumTree& tree, const std::vector<bool>& made,
                          const std::vector<AlbumPage>& pages, const Store& settings, UpdateRun& update,
                          JobReport& report) {
    std::uint64_t failed = 0;
    for (std::size_t a = 0; a < pages.size(); ++a) {
        if (!made[a]) continue;
        const std::string path = join_path(album_folder(destination, tree.albums[a].relative), "index.html");
        if (const MaybeFailure failure = replace_file(path, album_page_html(pages[a], stylesheet_of(settings)), tree.originals)) {
            report.failure("mosaiko: " + failure->text());
            ++failed;
            continue;
        }
        if (const std::optional<FileStamp> stamp = stamp_file(path)) update.record_page(tree.albums[a].relative, *stamp);
    }
    return failed;
}

// The viewer's files, put in the site before any page that asks for them. Without them the pages
// still work as plain pages of links, so a failure costs the run its success, not its pages.
std::uint64_t write_viewer_assets(const std::string& destination, const SourceFiles& originals, JobReport& report) {
    const std::string folder = destination + "/" + std::string(assets_dir);
    MaybeFailure failure = make_site_folder(folder);
    if (!failure) failure = write_site_assets(folder, shipped_assets_folder(), originals);
    if (!failure) return 0;
    report.failure("mosaiko: " + failure->text() + "; the pages open pictures without the viewer");
    return 1;
}

// A group that could not be made leaves the empty thumbnail its first step opened; no page links
// it, so it goes.
void remove_empty_thumbnails(const std::vector<StepGroup>& steps, const std::vector<GroupResult>& results) {
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (results[s].thumbnail) continue;
        const std::string path = group_paths(steps[s]).thumbnail;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
            (void)::unlink(path.c_str());
    }
}

}  // namespace

JobOutcome run_album_job(const SiteJob& job) {
    const Store& settings = job.settings;
    if (!settings.destination) return stopped("no destination folder was chosen");
    if (!settings.source) return stopped("no source folder was chosen");
    const std::string& destination = *settings.destination;
    const std::string& source = *settings.source;
    struct stat source_status {}, destination_status {};
    if (::stat(source.c_str(), &source_status) != 0)
        return stopped("cannot list the source folder " + quoted_path(source) + ": " + std::strerror(errno));
    if (::stat(destination.c_str(), &destination_status) == 0 && same_file(source_status, destination_status))
        return stopped("the destination folder " + quoted_path(destination) +
                       " is the source folder: an album site needs a folder of its own");
    // A site is usually made into a new folder: it is made, as its albums' folders are.
    if (::mkdir(destination.c_str(), 0777) != 0 && errno != EEXIST)
        return stopped("cannot make the destination folder " + quoted_path(destination) + ": " + std::strerror(errno));
    const DestinationLock lock = lock_destination(destination);
    if (lock.failure) return stopped(lock.failure->text());

    JobReport report;
    const SourceBounds bounds(source, job.follow_links);
    AlbumTree tree = walk_album_tree(source, destination, bounds, report);
    if (tree.left_out != 0)
 report.note("mosaiko: left out " + std::to_string(tree.left_out) + " files that are not pictures");

    // Each album's folders, its steps' inputs and its groups.
    const std::size_t album_count = tree.albums.size();
    std::vector<std::string> folders(album_count);
    std::vector<bool> made(album_count, false);
    std::vector<StepInputs> inputs;
    inputs.reserve(album_count);
    std::vector<AlbumGroups> album_groups(album_count);
    std::vector<StepGroup> steps;
    std::vector<std::pair<std::size_t, std::size_t>> step_of;  // (album, group) of each step group
    std::uint64_t failed = tree.failures;
    for (std::size_t a = 0; a < album_count; ++a) {
        Album& album = tree.albums[a];
        folders[a] = album_folder(destination, album.relative);
        made[a] = make_album_folders(folders[a], settings, a == 0, report);
        inputs.push_back({folders[a], settings, *job.progress, tree.pictures, tree.originals, report, bounds,
                          settings.display_size, settings.keep_originals});
        if (!made[a]) {
            failed += album.pictures.size();
            continue;
        }
        album_groups[a] = group_album(album);
        for (std::size_t g = 0; g < album_groups[a].size(); ++g) {
            StepGroup step{album.relative, {}, &inputs[a]};
            for (const std::size_t member : album_groups[a][g]) step.members.push_back(&album.pictures[member]);
            steps.push_back(std::move(step));
            step_of.emplace_back(a, g);
        }
    }

    std::optional<UpdateRun> update;
    update.emplace(destination, settings, steps.size(), report, true, job.prune);
    std::vector<GroupResult> step_results;
    failed += run_groups(steps, update, &step_results);
    remove_empty_thumbnails(steps, step_results);
    std::vector<std::vector<GroupResult>> results(album_count);
    for (std::size_t a = 0; a < album_count; ++a) results[a].resize(album_groups[a].size());
    for (std::size_t s = 0; s < steps.size(); ++s)
        results[step_of[s].first][step_of[s].second] = std::move(step_results[s]);

    const std::vector<AlbumPage> pages = lay_out_albums(tree, album_groups, results, settings);
    if (settings.display_size > 0) failed += write_viewer_assets(destination, tree.originals, report);
    failed += write_pages(destination, tree, made, pages, settings, *update, report);
    if (job.prune) {
        std::vector<std::string> albums_now;
        for (const Album& album : tree.albums) albums_now.push_back(album.relative);
        prune_and_report(*update, destination, settings, albums_now, report);
    }
    update->save();

    JobOutcome outcome;
    outcome.entries = tree.pictures;
    outcome.failed_entries = failed;
    outcome.up_to_date_entries = update->up_to_date_entries();
    if (failed != 0) {
        outcome.kind = JobOutcome::Kind::failed;
        outcome.first_failure = report.first_failure().value_or("");
    }
    return outcome;
}

}  // namespace mosaiko

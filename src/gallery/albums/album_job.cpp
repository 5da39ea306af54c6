#include "gallery/albums/album_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "files/paths.h"
#include "files/quoted.h"
#include "files/replace_file.h"
#include "files/site_folders.h"
#include "gallery/albums/album_downloads.h"
#include "gallery/albums/album_covers.h"
#include "gallery/albums/album_page.h"
#include "gallery/albums/album_page_split.h"
#include "gallery/albums/album_pages.h"
#include "gallery/albums/album_tree.h"
#include "gallery/steps/group_steps.h"
#include "gallery/steps/process_entry.h"
#include "gallery/record/prune.h"
#include "gallery/albums/site_assets.h"
#include "gallery/site/site_layout.h"
#include "imaging/thumbnail.h"
#include "gallery/record/update_check.h"
#include "gallery/record/update_run.h"
#include "gallery/report/job_report.h"

namespace mosaiko {

namespace {

// The album's folder and its output folders, as the site's owner finds them: a link or a file in
// the place of any folder on the way is refused, since the album's files would then land outside
// the destination. An album whose folders cannot be used is left out of the run, with one
// diagnostic. The folders themselves are made when something goes in them.
bool check_album_folders(const SiteFolders& site, const std::string& folder, const SiteLayout& layout,
                         const SiteRenditions& renditions, bool is_top, JobReport& report) {
    std::vector<std::string> paths;
    if (!is_top) paths.push_back(folder);
    for (const RenditionRow& row : rendition_rows)
        if (renditions.makes(row.kind)) paths.push_back(site_join(folder, layout.*row.folder));
    for (const std::string& path : paths)
        if (const MaybeFailure refused = site.check_folder(path)) {
            report.tell(job_failure(refused->text() + "; its album is left out"));
            return false;
        }
    // The copy of "a.jpg" and the display image of "a.heic" would be one file.
    if (renditions.makes(Rendition::copy) && renditions.makes(Rendition::display) && layout.image == layout.display) {
        report.tell(job_failure("cannot use the image folder " +
                                quoted_path(site.shown(site_join(folder, layout.image))) +
                                ": it is the folder of the display images; name the image folder otherwise; its "
                                "album is left out"));
        return false;
    }
    // The copy of "a.webp" and the small thumbnail of "a.jpg" would be one file.
    if (renditions.makes(Rendition::copy) && renditions.makes(Rendition::small_thumbnail) &&
        layout.image == layout.small_preview) {
        report.tell(job_failure("cannot use the image folder " +
                                quoted_path(site.shown(site_join(folder, layout.image))) +
                                ": it is the folder of the small thumbnails; name the image folder otherwise; its "
                                "album is left out"));
        return false;
    }
    return true;
}

// The album site's stylesheet: the user's own for album sites, else the built-in one.
std::string_view stylesheet_of(const Store& settings) {
    return settings.album_stylesheet ? std::string_view(*settings.album_stylesheet) : album_stylesheet;
}

// Everything a run of the album job holds between its stages.
struct AlbumRun {
    const SiteJob& job;
    const SiteFolders& site;
    const SiteLayout& layout;
    const SourceBounds& bounds;
    JobReport& report;
    SiteRenditions renditions;
    AlbumTree tree;
    std::vector<bool> made{};          // per album: its folders are in place
    std::vector<StepInputs> inputs{};  // per album
    std::vector<StepGroup> steps{};    // every album's groups, each outcome going to its group
    std::uint64_t failed = 0;
    std::uint64_t never_begun = 0;  // pictures a stop kept from being begun
    MemoryUse memory{};             // the steps' budget, and how they kept to it
};

// Writes one page of an album whole, as `name` in the album's folder, and records it as it was left.
void write_page(AlbumRun& run, const AlbumPage& page, const std::string& album, const std::string& name,
                UpdateRun& update) {
    const std::string path = site_join(run.layout.album_folder(album), name);
    MaybeFailure failure;
    const std::optional<SitePlace> at = run.site.place(path, true, failure);
    if (at) failure = replace_file(*at, album_page_html(page, stylesheet_of(run.job.settings)), run.tree.originals);
    if (failure) {
        run.report.tell(job_failure(*failure));
        ++run.failed;
        return;
    }
    if (const std::optional<FileStamp> stamp = stamp_file(run.site, path)) update.record_page(album, name, *stamp);
}

// Writes every album's pages.
void write_pages(AlbumRun& run, std::vector<AlbumPage>& pages, UpdateRun& update) {
    for (std::size_t a = 0; a < pages.size(); ++a) {
        // An album none of whose pictures, at any depth, could be made has no tile above: no page.
        if (!run.made[a] || (a != 0 && pages[a].pictures.empty() && pages[a].albums.empty())) continue;
        const std::string& album = run.tree.albums[a].relative;
        for (const AlbumPage& page : split_into_pages(std::move(pages[a]), run.job.settings.page_size))
            write_page(run, page, album, page_file_name(page.page_number), update);
    }
}

// The site's icon and, when the pages have display images to open, the viewer's files, put in the
// site before any page that asks for them. Without them the pages still work (as plain pages of
// links, without an icon), so a failure costs the run its success, not its pages.
void write_shared_assets(AlbumRun& run, UpdateRun& update) {
    if (const std::optional<std::string> said = chosen_assets_note()) run.report.tell(note(*said));
    run.site.remove_strays(assets_dir, is_replace_temporary);
    const bool with_viewer = run.renditions.makes(Rendition::display);
    const MaybeFailure failure = write_site_assets(run.site, shipped_assets_folder(), run.tree.originals, with_viewer);
    for (const std::string_view name : site_asset_names(with_viewer)) {
        const std::string path = site_join(assets_dir, name);
        if (const std::optional<FileStamp> stamp = stamp_file(run.site, path)) update.record_shared(path, *stamp);
    }
    if (!failure) return;
    run.report.tell(job_failure(
        failure->text() + (with_viewer ? "; the pages open pictures without the viewer" : "; the pages show no icon")));
    ++run.failed;
}

// A group that could not be made leaves the empty thumbnail its first step opened; no page links
// it, so it goes.
void remove_empty_thumbnails(const AlbumRun& run) {
    for (const StepGroup& step : run.steps) {
        if (step.outcome->thumbnail) continue;
        run.site.remove_file(group_paths(step).thumbnail,
                             [](const struct stat& status) { return S_ISREG(status.st_mode) && status.st_size == 0; });
    }
}

// What a run killed while it put pages, display images or the viewer's files in place left.
void remove_strays(const AlbumRun& run, const std::string& folder) {
    run.site.remove_strays(folder, is_replace_temporary);
    if (run.renditions.makes(Rendition::display))
        run.site.remove_strays(site_join(folder, run.layout.display), is_replace_temporary);
    if (run.renditions.makes(Rendition::small_thumbnail))
        run.site.remove_strays(site_join(folder, run.layout.small_preview), is_replace_temporary);
}

// The output folders that got nothing (an album of sub-albums only, pictures that all failed),
// and then the albums' folders left empty, deepest first.
void remove_empty_folders(const AlbumRun& run) {
    for (std::size_t a = run.tree.albums.size(); a-- > 0;) {
        const std::string folder = run.layout.album_folder(run.tree.albums[a].relative);
        for (const RenditionRow& row : rendition_rows)
            run.site.remove_empty_folders_up_to(site_join(folder, run.layout.*row.folder), folder);
        if (a != 0) run.site.remove_empty_folder(folder);
    }
}

// Each album's folders, its steps' inputs and its groups.
void prepare_albums(AlbumRun& run) {
    const std::size_t album_count = run.tree.albums.size();
    run.made.assign(album_count, false);
    run.inputs.reserve(album_count);
    const Store& settings = run.job.settings;
    for (std::size_t a = 0; a < album_count; ++a) {
        Album& album = run.tree.albums[a];
        const std::string folder = run.layout.album_folder(album.relative);
        run.made[a] = check_album_folders(run.site, folder, run.layout, run.renditions, a == 0, run.report);
        if (run.made[a]) remove_strays(run, folder);
        // An album site's run says nothing per picture: the front end shows how far it got.
        run.inputs.push_back({run.site, folder, run.layout, settings, *run.job.progress, run.tree.pictures,
                              run.tree.originals, run.report, run.bounds, run.renditions, false});
        if (!run.made[a]) {
            // Its pictures are not made, and an album of sub-albums only loses its page.
            run.failed += std::max<std::size_t>(album.pictures.size(), 1);
            continue;
        }
        for (PictureGroup& group : album.groups) {
            StepGroup step{album.relative, {}, &run.inputs[a], &group.outcome};
            for (const std::size_t member : group.members) step.members.push_back(&album.pictures[member].listed);
            run.steps.push_back(std::move(step));
        }
    }
}

// The steps of every album on the pool, then the pages, the viewer's files and the prune. A run
// asked to stop records what its steps finished and ends there, its pages as they were.
void make_albums(AlbumRun& run, std::optional<UpdateRun>& update) {
    run.memory.budget = run.job.choices.memory_limit;
    run.failed += run_groups(run.steps, update, run.job.choices.stop, &run.never_begun, &run.memory);
    remove_empty_thumbnails(run);
    remove_empty_folders(run);
    std::vector<std::string> albums_now;
    for (const Album& album : run.tree.albums) albums_now.push_back(album.relative);
    if (run.job.choices.asked_to_stop()) {
        update->finish(false, albums_now, true);
        return;
    }
    const PageOrder order{run.job.settings.album_order, run.job.settings.picture_order};
    std::vector<AlbumPage> pages = lay_out_albums(run.tree, run.renditions, run.layout, order);
    for (AlbumPage& page : pages) page.language = run.job.settings.language;
    write_shared_assets(run, *update);
    if (run.job.settings.album_zip)
        run.failed += make_album_downloads(
            {run.site, run.layout, run.renditions, run.tree, run.made, *update, run.report}, pages);
    write_pages(run, pages, *update);
    update->finish(run.job.choices.prune, albums_now);
}

// What the run's summary says of the tree: its pictures, films and albums, and what was left out.
JobOutcome what_the_tree_holds(const AlbumTree& tree) {
    JobOutcome outcome;
    outcome.entries = tree.pictures;
    outcome.albums = tree.albums.size();
    outcome.left_out = tree.left_out;
    for (const Album& album : tree.albums)
        for (const AlbumPicture& picture : album.pictures)
            outcome.films += is_film_name(picture.listed.entry.file_name);
    return outcome;
}

// Refuses a source that lies in a folder the site writes into (its preview folder, an album's
// folder): its own thumbnails and pages would become pictures and albums of the next run, and a
// page could land among the originals.
std::optional<std::string> source_in_site_folder(const AlbumRun& run, const std::string& source) {
    const std::optional<std::string> below = way_below(run.site.destination(), source);
    if (!below || below->empty()) return std::nullopt;
    const std::string first = below->substr(0, below->find('/'));
    bool written = run.layout.is_site_name(first, true);
    for (const std::size_t sub : run.tree.albums.front().sub_albums)
        written = written || run.layout.album_folder(run.tree.albums[sub].relative) == first;
    if (!written) return std::nullopt;
    return "the source folder " + quoted_path(source) + " lies in the folder " + quoted_path(run.site.shown(first)) +
           ", which the site writes into: an album site needs a folder of its own";
}

}  // namespace

JobOutcome run_album_job(const SiteJob& job) {
    const Store& settings = job.settings;
    if (!settings.destination) return stopped("no destination folder was chosen");
    if (!settings.source) return stopped("no source folder was chosen");
    const std::string& destination = *settings.destination;
    const std::string& source = *settings.source;
    const LayoutOrRefusal layout = site_layout_of(settings);
    if (!layout.refusal.empty()) return stopped(layout.refusal);
    struct stat source_status {};
    struct stat destination_status {};
    if (::stat(source.c_str(), &source_status) != 0)
        return stopped("cannot list the source folder " + quoted_path(source) + ": " + std::strerror(errno));
    if (::stat(destination.c_str(), &destination_status) == 0 && same_file(source_status, destination_status))
        return stopped("the destination folder " + quoted_path(destination) +
                       " is the source folder: an album site needs a folder of its own");
    // A site is usually made into a new folder: it is made, as its albums' folders are.
    const OpenedSite opened = open_site(destination, true);
    if (!opened.site) return stopped(opened.stop_reason);

    JobReport report;
    const SourceBounds bounds(source, job.choices.follow_links);
    AlbumRun run{job,
                 *opened.site,
                 layout.layout,
                 bounds,
                 report,
                 site_renditions(settings, true),
                 walk_album_tree(source, destination, bounds, report)};
    if (const std::optional<std::string> refusal = source_in_site_folder(run, source)) return stopped(*refusal);
    run.job.progress->set_total(run.tree.pictures);
    run.failed = run.tree.failures;
    if (settings.site_title) run.tree.albums.front().text.title = *settings.site_title;
    note_unfound_covers(run.tree, report);
    prepare_albums(run);
    std::optional<UpdateRun> update;
    update.emplace(run.site, run.layout, settings, run.steps.size(), report, true);
    make_albums(run, update);
    // Last, so that it is the line before the summary.
    if (const std::optional<ReportEntry> said = memory_note(run.memory)) report.tell(*said);

    JobOutcome outcome = what_the_tree_holds(run.tree);
    outcome.failed_entries = run.failed;
    outcome.up_to_date_entries = update->up_to_date_entries();
    outcome.most_reserved_bytes = run.memory.most_reserved;
    if (job.choices.asked_to_stop()) return stopped_by_request(outcome, run.never_begun);
    return report.ended(outcome);
}

}  // namespace mosaiko

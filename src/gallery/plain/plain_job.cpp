#include "gallery/plain/plain_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/console.h"
#include "files/file_identity.h"
#include "files/listing.h"
#include "files/output_file.h"
#include "files/site_folders.h"
#include "gallery/site/site_layout.h"
#include "gallery/plain/page.h"
#include "gallery/plain/page_guard.h"
#include "files/paths.h"
#include "gallery/steps/process_entry.h"
#include "files/quoted.h"
#include "gallery/steps/group_steps.h"
#include "gallery/record/prune.h"
#include "gallery/record/update_run.h"
#include "gallery/report/job_report.h"
#include "state/job_end.h"
#include "files/unique_fd.h"

namespace mosaiko {

namespace {

// index.html, written piece by piece straight to the file: a page cut short holds exactly what
// was written before.
class PageFile {
public:
    PageFile(const SitePlace& at) : path_(at.shown), file_(open_output_file(at)) {}
    const std::string& path() const { return path_; }
    bool is_open() const { return file_.descriptor.is_open(); }
    const std::string& open_failure() const { return file_.failure->reason; }
    MaybeFailure write(std::string_view text, std::string_view operation) {
        return write_fully(file_.descriptor.get(), text, operation, path_);
    }

private:
    std::string path_;
    OutputFile file_;
};

// Prints the "Creating dir" line and makes the folder with its parents; a folder that cannot be
// made (no permission, a file in its place) is not the job's concern: the steps report what
// follows.
void create_output_folder(const SiteFolders& site, const std::string& relative) {
    (void)print_line("Creating dir " + quoted_path(site.shown(relative) + "/"));
    (void)site.open_folder(relative, true);
}

// A stage either hands its result on or ends the job with an outcome.
using Ending = std::optional<JobOutcome>;

// Stage 1: the page, opened and begun with the header. Opening the page empties it: with the
// source chosen as the destination too, that file may be the user's own page among the pictures.
Ending start_page(const Store& settings, const SiteFolders& site, std::optional<PageFile>& page) {
    const std::string page_path = site.shown("index.html");
    if (settings.source && page_would_replace_a_source_file(site, "index.html", *settings.source))
        return stopped("refused to write the page " + quoted_path(page_path) +
                       ": it is a file of the source folder, not a page this program wrote");
    MaybeFailure unreachable;
    const std::optional<SitePlace> at = site.place("index.html", false, unreachable);
    if (!at) return stopped("cannot open the page " + quoted_path(page_path) + ": " + unreachable->text());
    page.emplace(*at);
    if (!page->is_open())
        return stopped("cannot open the page " + quoted_path(page_path) + ": " + page->open_failure());
    if (const MaybeFailure failure = page->write(page_header(settings.stylesheet), "cannot write the page"))
        return stopped(failure->text());
    return std::nullopt;
}

// The source folder's entries in listing order, and the files they are (which nothing may write).
struct ListedSource {
    std::vector<ListedEntry> entries;
    SourceFiles files;
};

// Stage 2: the listing. Makes the two output folders, then lists the source folder and writes
// each entry's line to the page as it comes. A name that is not UTF-8 ends the job.
Ending list_entries(const Store& settings, const SiteFolders& site, const SiteLayout& layout, PageFile& page,
                    Listing& listing, ListedSource& listed, JobReport& report) {
    const std::string& source = *settings.source;
    create_output_folder(site, layout.preview);
    create_output_folder(site, layout.image);
    struct stat destination {};
    const bool destination_known = ::fstat(site.root(), &destination) == 0;
    while (const dirent* entry = listing.next()) {
        const std::string_view name = entry->d_name;
        // The inode a listing reports need not be the file's (overlay file systems), so ask.
        struct stat file {};
        const bool status_known = ::fstatat(listing.fd(), entry->d_name, &file, 0) == 0;
        // A gallery made inside its own source would otherwise be an entry of every run, and fail.
        if (status_known && destination_known && S_ISDIR(file.st_mode) && same_file(file, destination)) {
            report.tell(note("listing " + quoted_path(source) + ": leaving out " + quoted_path(name) +
                             ", which is the destination folder"));
            continue;
        }
        const std::string_view stem = stem_of(name);
        if (!is_valid_utf8(stem))
            return report.failed(job_failure("listing " + quoted_path(source) + ": the stem of the file name " +
                                             quoted_path(name) + " is not valid UTF-8"));
        if (!is_valid_utf8(name))
            return report.failed(job_failure("listing " + quoted_path(source) + ": the file name " + quoted_path(name) +
                                             " is not valid UTF-8"));
        const std::string operation = "cannot write the line of " + quoted_path(name) + " to the page";
        if (const MaybeFailure failure = page.write(page_line(layout.image, name, layout.preview, stem), operation))
            return report.failed(job_failure(*failure));
        listed.entries.push_back({{join_path(source, name), std::string(name)}, std::string(stem)});
        if (status_known) listed.files.add(entry->d_name, file);
    }
    // A folder that cannot be read to its end would give a gallery that lacks its last entries.
    if (const MaybeFailure failure = listing.failure()) return report.failed(job_failure(*failure));
    return std::nullopt;
}

// Stage 3: the groups. Entries that share a stem share a thumbnail path: each such group runs as
// one piece of work, in listing order, so that two steps never write one thumbnail at once.
std::vector<StepGroup> group_by_stem(std::vector<ListedEntry>& entries, const StepInputs& inputs) {
    std::vector<StepGroup> groups;
    std::unordered_map<std::string_view, std::size_t> group_of_stem;
    for (ListedEntry& entry : entries) {
        const auto [slot, is_new] = group_of_stem.try_emplace(entry.stem, groups.size());
        if (is_new) groups.push_back({"", {}, &inputs});
        groups[slot->second].members.push_back(&entry);
    }
    return groups;
}

// Refuses a source that is the preview folder or lies in it: the thumbnails would be written
// among the originals, and each later run would find them as entries.
std::optional<std::string> source_in_preview_folder(const SiteFolders& site, const SiteLayout& layout,
                                                    const std::string& source) {
    // The preview folder may be a link the user made: where it leads is where the thumbnails go.
    if (!way_below(site.shown(layout.preview), source)) return std::nullopt;
    return "the source folder " + quoted_path(source) + " lies in the preview folder " +
           quoted_path(site.shown(layout.preview)) + ", where the thumbnails go; choose another preview folder";
}

// The job, stage by stage: the page begun, the source listed into page lines, the entries grouped
// by stem, the steps run, the page ended. Every way out is an outcome returned here.
}  // namespace

JobOutcome run_plain_job(const SiteJob& job) {
    const Store& settings = job.settings;
    if (!settings.destination) return stopped("no destination folder was chosen");
    const LayoutOrRefusal layout = site_layout_of(settings);
    if (!layout.refusal.empty()) return stopped(layout.refusal);
    OpenedSite opened = open_site(*settings.destination, false);
    if (!opened.site) return stopped(opened.stop_reason);
    SiteFolders& site = *opened.site;
    // The two folders may be links the user made (an image folder on another disk); nothing in
    // them is ever reached through a link.
    site.allow_linked_folder(layout.layout.preview);
    site.allow_linked_folder(layout.layout.image);
    if (settings.source)
        if (const std::optional<std::string> refusal = source_in_preview_folder(site, layout.layout, *settings.source))
            return stopped(*refusal);

    std::optional<PageFile> page;
    if (Ending end = start_page(settings, site, page)) return *end;
    if (!settings.source) return stopped("no source folder was chosen");
    Listing listing(*settings.source);
    if (!listing.is_open())
        return stopped("cannot list the source folder " + quoted_path(*settings.source) + ": " + std::strerror(errno));
    ListedSource listed{{}, SourceFiles(listing.fd())};
    JobReport report;
    if (Ending end = list_entries(settings, site, layout.layout, *page, listing, listed, report)) return *end;
    const SourceBounds bounds(*settings.source, job.choices.follow_links);
    const StepInputs inputs{site,          "",
                            layout.layout, settings,
                            *job.progress, listed.entries.size(),
                            listed.files,  report,
                            bounds,        site_renditions(settings, false)};
    const std::vector<StepGroup> groups = group_by_stem(listed.entries, inputs);
    std::optional<UpdateRun> update;
    if (job.choices.update) update.emplace(site, layout.layout, settings, groups.size(), report, false);
    JobOutcome outcome;
    outcome.entries = listed.entries.size();
    std::uint64_t never_begun = 0;
    MemoryUse memory{job.choices.memory_limit};
    outcome.failed_entries = run_groups(groups, update, job.choices.stop, &never_begun, &memory);
    outcome.most_reserved_bytes = memory.most_reserved;
    const bool asked_to_stop = job.choices.asked_to_stop();
    if (update) {
        update->finish(job.choices.prune, {""}, asked_to_stop);
        outcome.up_to_date_entries = update->up_to_date_entries();
    }
    // Last, so that it is the line before the summary.
    if (const std::optional<ReportEntry> said = memory_note(memory)) report.tell(*said);
    if (asked_to_stop) return stopped_by_request(outcome, never_begun);
    if (outcome.failed_entries != 0) return report.ended(outcome);
    if (const MaybeFailure failure = page->write(page_footer, "cannot write the end of the page"))
        return stopped(failure->text(), outcome);
    return outcome;
}

}  // namespace mosaiko

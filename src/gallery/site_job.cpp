#include "gallery/site_job.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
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

#include "gallery/console.h"
#include "gallery/destination_lock.h"
#include "gallery/listing.h"
#include "gallery/output_file.h"
#include "gallery/page.h"
#include "gallery/page_guard.h"
#include "gallery/paths.h"
#include "gallery/process_entry.h"
#include "gallery/quoted.h"
#include "gallery/stem_group.h"
#include "gallery/update_run.h"
#include "gallery/work_pool.h"
#include "state/job_end.h"
#include "imaging/unique_fd.h"

namespace mosaiko {

namespace {

constexpr std::size_t job_stack_bytes = 2 * 1024 * 1024;
constexpr std::size_t no_entry = std::numeric_limits<std::size_t>::max();

std::string system_reason() { return std::strerror(errno); }

JobOutcome stopped(std::string reason) { return {JobOutcome::Kind::stopped_early, std::move(reason)}; }

JobOutcome failed(std::string_view diagnostic) {
    print_diagnostic(diagnostic);
    return {JobOutcome::Kind::failed, {}};
}

// index.html, written piece by piece straight to the file: a page cut short holds exactly what
// was written before.
class PageFile {
public:
    explicit PageFile(const std::string& path) : file_(open_output_file(path)) {}
    bool is_open() const { return file_.descriptor.is_open(); }
    const std::string& open_failure() const { return file_.failure; }
    // errno tells why, when the answer is false.
    bool write(std::string_view text) {
        const int error = write_fully(file_.descriptor.get(), text.data(), text.size());
        errno = error;
        return error == 0;
    }

private:
    OutputFile file_;
};

// Prints the "Creating dir" line and makes the folder; a folder that cannot be made (it exists,
// no permission, a missing parent) is not the job's concern: the steps report what follows.
void create_output_folder(const std::string& path) {
    (void)print_line("Creating dir " + quoted_path(path));
    (void)::mkdir(path.c_str(), 0777);
}

// Runs the steps of one group of entries that share a stem; answers how many failed.
std::uint64_t run_group(const std::vector<ListedEntry*>& members, const StepInputs& inputs,
                        std::vector<ContentHash>* decoded_contents) {
    if (members.size() > 1) return process_stem_group(members, inputs, decoded_contents);
    ContentHash* decoded = nullptr;
    if (decoded_contents != nullptr) decoded = &decoded_contents->emplace_back();
    return process_entry(std::move(*members.front()), inputs, nullptr, decoded) ? 0 : 1;
}

// The files a group's steps write, named before the steps take the entries over.
GroupPaths group_paths(const std::vector<ListedEntry*>& members, const StepInputs& inputs) {
    GroupPaths paths;
    paths.stem = members.front()->stem;
    paths.thumbnail = thumbnail_path_of(inputs, members.front()->stem);
    for (const ListedEntry* member : members) {
        paths.names.push_back(member->entry.file_name);
        paths.sources.push_back(member->entry.path);
        paths.copies.push_back(copy_path_of(inputs, member->entry.file_name));
    }
    return paths;
}

JobOutcome run(SiteJob& job) {
    if (!job.destination) return stopped("no destination folder was chosen");
    const std::string& base = *job.destination;
    const DestinationLock lock = lock_destination(base);
    if (!lock.failure.empty()) return stopped(lock.failure);

    const std::string page_path = join_path(base, "index.html");
    // Opening the page empties it: with the source chosen as the destination too, that file may
    // be the user's own page among the pictures.
    if (job.source && page_would_replace_a_source_file(page_path, *job.source))
        return stopped("refused to write the page " + quoted_path(page_path) +
                       ": it is a file of the source folder, not a page this program wrote");
    PageFile page(page_path);
    if (!page.is_open()) return stopped("cannot open the page " + quoted_path(page_path) + ": " + page.open_failure());
    if (!page.write(page_header(job.stylesheet)))
        return stopped("cannot write the page " + quoted_path(page_path) + ": " + system_reason());

    if (!job.source) return stopped("no source folder was chosen");
    const std::string& source = *job.source;
    Listing listing(source);
    if (!listing.is_open())
        return stopped("cannot list the source folder " + quoted_path(source) + ": " + system_reason());
    SourceFiles source_files(listing.fd());

    // Thumbnail paths join the destination and the preview folder's name as texts, so an absolute
    // name stays inside the destination; its folder is made where the thumbnails go.
    create_output_folder(job.preview_dir.starts_with('/') ? base + "/" + job.preview_dir + "/"
                                                          : join_path(base, job.preview_dir + "/"));
    create_output_folder(join_path(base, job.image_dir + "/"));

    std::vector<ListedEntry> entries;
    while (const dirent* listed = listing.next()) {
        const std::string_view name = listed->d_name;
        const std::string_view stem = stem_of(name);
        if (!is_valid_utf8(stem))
            return failed("mosaiko: listing " + quoted_path(source) + ": the stem of the file name " + quoted_path(name) +
                          " is not valid UTF-8");
        if (!is_valid_utf8(name))
            return failed("mosaiko: listing " + quoted_path(source) + ": the file name " + quoted_path(name) +
                          " is not valid UTF-8");
        if (!page.write(page_line(job.image_dir, name, job.preview_dir, stem)))
            return failed("mosaiko: cannot write the line of " + quoted_path(name) + " to the page " + quoted_path(page_path) +
                          ": " + system_reason());
        entries.push_back({{join_path(source, name), std::string(name)}, std::string(stem)});
        // The inode a listing reports need not be the file's (overlay file systems), so ask.
        if (struct stat file {}; ::fstatat(listing.fd(), listed->d_name, &file, 0) == 0)
            source_files.add(listed->d_name, file);
    }

    // Entries that share a stem share a thumbnail path: each such group runs as one piece of
    // work, in listing order, so that two steps never write one thumbnail at the same time.
    std::vector<std::size_t> group_heads;
    std::vector<std::size_t> next_in_group(entries.size(), no_entry);
    {
        std::unordered_map<std::string_view, std::size_t> last_of_stem;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto [slot, is_new] = last_of_stem.try_emplace(entries[i].stem, i);
            if (is_new)
                group_heads.push_back(i);
            else {
                next_in_group[slot->second] = i;
                slot->second = i;
            }
        }
    }

    const StepInputs inputs{base,          job.image_dir,  job.preview_dir, job.quality,
                            job.thumbnail_size, *job.progress, entries.size(), source_files};
    // An update run skips the groups whose files are known to be what this run would write.
    std::optional<UpdateRun> update;
    if (job.update)
        update.emplace(base, job.thumbnail_size, job.quality, job.image_dir, job.preview_dir, group_heads.size());
    // A failed step does not stop the others: every entry still gets its thumbnail and copy.
    std::atomic<std::uint64_t> failed_steps{0};
    run_on_pool(group_heads.size(), [&](std::size_t group) {
        std::vector<ListedEntry*> members;
        for (std::size_t i = group_heads[group]; i != no_entry; i = next_in_group[i]) members.push_back(&entries[i]);
        if (!update) {
            failed_steps.fetch_add(run_group(members, inputs, nullptr), std::memory_order_relaxed);
            return;
        }
        const GroupPaths paths = group_paths(members, inputs);
        if (update->is_current(group, paths)) {
            for (std::size_t i = 0; i < members.size(); ++i)
                inputs.progress.add(1.0f / static_cast<float>(inputs.entry_count));
            return;
        }
        const std::vector<std::optional<SourceStamp>> before = stamp_sources(paths);
        std::vector<ContentHash> decoded;
        const std::uint64_t failures = run_group(members, inputs, &decoded);
        failed_steps.fetch_add(failures, std::memory_order_relaxed);
        if (failures == 0) update->record_made(group, paths, before, decoded);
    });
    if (update) update->save();
    JobOutcome outcome;
    outcome.entries = entries.size();
    outcome.failed_entries = failed_steps.load();
    if (update) outcome.up_to_date_entries = update->up_to_date_entries();
    if (outcome.failed_entries != 0) {
        outcome.kind = JobOutcome::Kind::failed;
        return outcome;
    }
    if (!page.write(page_footer)) {
        outcome.kind = JobOutcome::Kind::stopped_early;
        outcome.reason = "cannot write the end of the page " + quoted_path(page_path) + ": " + system_reason();
    }
    return outcome;
}

struct JobThread {
    SiteJob job;
    std::shared_ptr<JobEnd> end;
};

void* run_job_thread(void* argument) {
    std::unique_ptr<JobThread> thread(static_cast<JobThread*>(argument));
    std::shared_ptr<JobEnd> end = std::move(thread->end);
    JobOutcome outcome = run_site_job(std::move(thread->job));
    thread.reset();
    end->finish(std::move(outcome));
    return nullptr;
}

}  // namespace

JobOutcome run_site_job(SiteJob job) {
    try {
        return run(job);
    } catch (const std::bad_alloc&) {
        return failed("mosaiko: the job ran out of memory");
    } catch (const std::exception& error) {
        return failed(std::string("mosaiko: the job failed: ") + error.what());
    }
}

JobHandle start_site_job(SiteJob job) {
    auto end = std::make_shared<JobEnd>();
    auto payload = std::make_unique<JobThread>(JobThread{std::move(job), end});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, job_stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_job_thread, payload.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // The job never ran; it ends at once, like a job that stopped early.
        const std::string reason = std::string("cannot start the job's thread: ") + std::strerror(error);
        print_diagnostic("mosaiko: " + reason);
        payload.reset();
        end->finish(stopped(reason));
    } else {
        payload.release();  // the thread owns it now
    }
    return JobHandle(end);
}

}  // namespace mosaiko

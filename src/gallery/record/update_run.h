#pragma once

// An update run (`mosaiko-cli --update`) as the job sees it: which groups to skip and what to
// record, one worker per group at a time.

#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/private_file.h"
#include "gallery/record/content_hash.h"
#include "gallery/report/job_report.h"
#include "gallery/site/picture_facts.h"
#include "gallery/record/prune.h"
#include "gallery/site/site_layout.h"
#include "gallery/record/update_check.h"
#include "files/paths.h"
#include "gallery/record/update_record.h"
#include "state/store.h"

namespace mosaiko {

// One update run's view of its record: which groups of entries can be skipped, and the new record
// it leaves. Each group is asked about, and recorded, by one worker; groups are numbered by the job.
class UpdateRun {
public:
    // Loads the record of the site's destination, made with `settings`. When nothing is known from it
    // (none, damaged, other versions of the picture libraries, other settings) one line on standard
    // error says why, unless there simply is none. A record of other settings or versions still
    // tells which files its runs made. Other versions of FFmpeg's libraries, or a film library that
    // cannot be loaded, make only the groups that hold a film not current.
    UpdateRun(const SiteFolders& site, const SiteLayout& layout, const Store& settings, std::size_t group_count,
              JobReport& report, bool albums = false);

    // Whether group `group` is current (see group_is_current); it is then kept in the new record.
    // Every group of the run is asked, once: what was never asked of is gone from the source.
    bool is_current(std::size_t group, const GroupPaths& paths);

    // Records a group whose steps all succeeded: `before` holds each member's stamp taken before its
    // step, `decoded` the hash of the bytes each was decoded from. A member whose status moved
    // while its step ran leaves the group unrecorded, so the next run makes it again.
    void record_made(std::size_t group, const GroupPaths& paths, const std::vector<std::optional<SourceStamp>>& before,
                     const std::vector<ContentHash>& decoded, const PictureFacts& facts = {});

    // Notes what the steps of a group that failed left of their own (an emptied thumbnail, a new
    // display image), so that it is removed once the group's pictures are gone.
    void record_failed(std::size_t group, const GroupPaths& paths);

    // The group as the new record keeps it, with what its page shows: nothing when it is neither
    // current nor made whole.
    const RecordedGroup* recorded(std::size_t group) const {
        return new_groups_[group] ? &*new_groups_[group] : nullptr;
    }

    // Records an album's page `name` ("index.html", "page-2.html") as it was left.
    void record_page(const std::string& album, const std::string& name, const FileStamp& page);
    // Records a file every page shares (one of the viewer's), at `path` in the site.
    void record_shared(const std::string& path, const FileStamp& stamp);

    // The album's download as the earlier record knows it; nothing when it knows none.
    const RecordedZip* earlier_zip(const std::string& album) const;
    // Says that this run gives the album at `album` a download, made or not: the earlier one at
    // its path stays known until a run makes it again, and a prune leaves it.
    void expect_zip(const std::string& album);
    // Records an album's download as it was left.
    void record_zip(const RecordedZip& zip);

    // Ends the run: what earlier runs made and this one no longer claims (the files of pictures
    // and of albums gone from the source, of members gone from a group, of other settings) stays
    // known as left files, or, when `prune`, is removed (see prune.h), with one line saying how
    // many. `albums_now` are this run's albums ("" alone in a plain gallery). Then the new record
    // is written; a failure is noted in the job's report and costs only the next run's time. A run
    // that was `stopped` keeps what the earlier record knows of the groups and pages it did not
    // reach, and prunes nothing.
    void finish(bool prune, const std::vector<std::string>& albums_now, bool stopped = false);

    std::uint64_t up_to_date_entries() const { return up_to_date_.load(); }
    const SiteFolders& site() const { return site_; }

private:
    UpdateRecord new_record(bool stopped);
    void carry_unreached(UpdateRecord& record) const;
    PruneBounds prune_bounds(const UpdateRecord& record, const std::vector<std::string>& albums_now) const;
    // Removes the left files (prune) or says what stays of other settings; the bounds of a prune
    // are worked out only for a run that prunes.
    void prune_or_keep(bool prune, std::vector<LeftFile>& left, const UpdateRecord& record,
                       const std::vector<std::string>& albums_now);

    // The journal's piece of one group or page made by this run.
    std::string piece_of(RecordedGroup group, std::optional<RecordedPage> page = std::nullopt,
                         std::optional<RecordedZip> zip = std::nullopt) const;
    // Whether the films' posters would come out as recorded: asked once, of the first group
    // holding a film, which loads the film library.
    bool films_current();

    const SiteFolders& site_;
    const SiteLayout& layout_;
    std::string path_;
    std::string journal_path_;
    std::unique_ptr<AppendOnlyFile> journal_;
    JobReport& report_;
    std::int64_t started_ns_;                  // when the run began: what its save may clear up is older
    std::vector<std::string> output_folders_;  // of every album, as these settings make them
    UpdateRecord old_;
    bool earlier_known_ = false;
    // The earlier record, also when it was made with other settings or versions: what it names
    // was made by this program, and stays known until a prune removes it.
    std::optional<UpdateRecord> previous_;
    std::unordered_map<std::string, const RecordedGroup*> old_groups_;
    std::vector<std::optional<RecordedGroup>> new_groups_;
    std::vector<std::vector<LeftFile>> failed_files_;  // per group, what its failed steps left
    // One slot per group, each written by the worker of its group: the paths it would write.
    std::vector<GroupPaths> asked_;
    std::mutex pages_lock_;
    std::vector<RecordedPage> pages_;
    std::vector<LeftFile> shared_;
    std::vector<RecordedZip> zips_;
    std::vector<std::string> zip_albums_;  // the albums this run gives a download
    std::atomic<std::uint64_t> up_to_date_{0};
    std::once_flag films_checked_;
    bool films_current_ = false;
};

// Stamps each member's source before its step runs.
std::vector<std::optional<SourceStamp>> stamp_sources(const GroupPaths& paths);

}  // namespace mosaiko

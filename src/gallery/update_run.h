#pragma once

// An update run (`mosaiko-cli --update`) as the job sees it: which groups to skip and what to
// record, one worker per group at a time.

#include <atomic>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gallery/content_hash.h"
#include "gallery/job_report.h"
#include "gallery/process_entry.h"
#include "gallery/update_check.h"
#include "files/paths.h"
#include "gallery/update_record.h"
#include "state/store.h"

namespace mosaiko {

// One update run's view of its record: which groups of entries can be skipped, and the new record
// it leaves. Each group is asked about, and recorded, by one worker; groups are numbered by the job.
class UpdateRun {
public:
    // Loads the record of the site's destination, made with `settings`. When nothing is known from it
    // (none, damaged, other versions of the picture libraries, other settings) one line on standard
    // error says why, unless there simply is none. Other versions of FFmpeg's libraries, or a film
    // library that cannot be loaded, make only the groups that hold a film not current.
    UpdateRun(const SiteFolders& site, const Store& settings, std::size_t group_count, JobReport& report,
              bool albums = false, bool prunes = false);

    // Whether group `group` is current (see group_is_current); it is then kept in the new record.
    // Every group of the run is asked, once: what was never asked of is gone from the source.
    bool is_current(std::size_t group, const GroupPaths& paths);

    // Records a group whose steps all succeeded: `before` holds each member's stamp taken before its
    // step, `decoded` the hash of the bytes each was decoded from. A member whose status moved
    // while its step ran leaves the group unrecorded, so the next run makes it again.
    void record_made(std::size_t group, const GroupPaths& paths, const std::vector<std::optional<SourceStamp>>& before,
                     const std::vector<ContentHash>& decoded, const PictureFacts& facts = {});

    // The group as the new record keeps it, with what its page shows: nothing when it is neither
    // current nor made whole.
    const RecordedGroup* recorded(std::size_t group) const {
        return new_groups_[group] ? &*new_groups_[group] : nullptr;
    }

    // Records an album's page as it was left.
    void record_page(const std::string& album, const FileStamp& page);

    // Whether the earlier run's record is known (there is one, of these versions and settings).
    bool knows_earlier_run() const { return earlier_known_; }
    // What the earlier run recorded, until save(); and, in a run that prunes, the paths of each
    // group asked about.
    const UpdateRecord& earlier() const { return old_; }
    const std::vector<GroupPaths>& asked() const { return asked_; }

    // Writes the new record; a failure is noted in the job's report and costs only the next run's
    // time. The old record is let go first: the new one keeps copies of what it still holds.
    void save();

    std::uint64_t up_to_date_entries() const { return up_to_date_.load(); }

    const SiteFolders& site() const { return site_; }

private:
    // Whether the films' posters would come out as recorded: asked once, of the first group
    // holding a film, which loads the film library.
    bool films_current();

    const SiteFolders& site_;
    std::string path_;
    JobReport& report_;
    std::int64_t started_ns_;  // when the run began: what its save may clear up is older
    UpdateRecord old_;
    bool earlier_known_ = false;
    std::unordered_map<std::string, const RecordedGroup*> old_groups_;
    std::vector<std::optional<RecordedGroup>> new_groups_;
    // One slot per group, each written by the worker of its group; kept only for a run that
    // prunes, which alone needs to know what was asked about.
    std::vector<GroupPaths> asked_;
    std::mutex pages_lock_;
    std::vector<RecordedPage> pages_;
    std::atomic<std::uint64_t> up_to_date_{0};
    std::once_flag films_checked_;
    bool films_current_ = false;
};

// The key of a group in a record: its album's folder and its stem.
std::string group_key(std::string_view album, std::string_view stem);

// Stamps each member's source before its step runs.
std::vector<std::optional<SourceStamp>> stamp_sources(const GroupPaths& paths);

}  // namespace mosaiko

#pragma once

// An update run (`mosaiko-cli --update`) as the job sees it: which groups to skip and what to
// record, one worker per group at a time.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gallery/content_hash.h"
#include "gallery/update_check.h"
#include "files/paths.h"
#include "gallery/update_record.h"
#include "state/store.h"

namespace mosaiko {

// One update run's view of its record: which groups of entries can be skipped, and the new record
// it leaves. Each group is asked about, and recorded, by one worker; groups are numbered by the job.
class UpdateRun {
public:
    // Loads the record of `destination`, made with `settings`. When nothing is known from it
    // (none, damaged, another version, other settings) one line on standard error says why, unless
    // there simply is none.
    UpdateRun(const std::string& destination, const Store& settings, std::size_t group_count);

    // Whether group `group` is current (see group_is_current); it is then kept in the new record.
    bool is_current(std::size_t group, const GroupPaths& paths);

    // Records a group whose steps all succeeded: `before` holds each member's stamp taken before its
    // step, `decoded` the hash of the bytes each was decoded from. A member whose status moved
    // while its step ran leaves the group unrecorded, so the next run makes it again.
    void record_made(std::size_t group, const GroupPaths& paths, const std::vector<std::optional<SourceStamp>>& before,
                     const std::vector<ContentHash>& decoded);

    // Writes the new record; a failure is reported on standard error and costs only the next run's
    // time. The old record is let go first: the new one keeps copies of what it still holds.
    void save();

    std::uint64_t up_to_date_entries() const { return up_to_date_.load(); }

private:
    std::string path_;
    std::int64_t started_ns_;  // when the run began: what its save may clear up is older
    UpdateRecord old_;
    std::unordered_map<std::string_view, const RecordedGroup*> old_groups_;
    std::vector<std::optional<RecordedGroup>> new_groups_;
    std::atomic<std::uint64_t> up_to_date_{0};
};

// Stamps each member's source before its step runs.
std::vector<std::optional<SourceStamp>> stamp_sources(const GroupPaths& paths);

}  // namespace mosaiko

/*
 * Decides for each group of entries whether the earlier run's results still hold, and gathers the
 * record the next run will compare with. The constructor loads the old record and indexes its
 * groups by key; is_current and record_made then fill the group's slot in new_groups_, and save
 * writes the filled slots. Workers read the old index without a lock and write separate slots,
 * while pages go through a mutex. All of them must have ended before save, which empties the old
 * record.
 */
#include "gallery/update_run.h"

#include <time.h>

#include <algorithm>
#include <exception>

#include "files/quoted.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

std::int64_t now_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Leaves out the content hash, which record_made takes from the decoded bytes; this asks only
// whether the file's status moved.
bool same_status(const SourceStamp& a, const SourceStamp& b) {
    return a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns && a.inode == b.inode &&
           a.device == b.device && a.mode == b.mode;
}

bool holds_film(const RecordedGroup& group) {
    for (const RecordedMember& member : group.members)
        if (is_film_name(member.name)) return true;
    return false;
}

}  // namespace

std::string group_key(std::string_view album, std::string_view stem) {
    // Stems have no "/", so the album's folder and the stem cannot run into each other.
    return std::string(album) + "/" + std::string(stem);
}

UpdateRun::UpdateRun(const SiteFolders& site, const Store& settings, std::size_t group_count,
                     JobReport& report, bool albums, bool prunes)
    : site_(site),
      path_(update_record_path(site.destination())),
      report_(report),
      started_ns_(now_ns()),
      new_groups_(group_count),
      asked_(prunes ? group_count : 0) {
    // Holds this run's own versions and settings, not the loaded ones: the loaded record is
    // compared with them, and save moves them into the new record.
    old_.versions = picture_versions();
    old_.settings =
        settings_text(settings.thumbnail_size, settings.quality, settings.image_dir, settings.preview_dir, albums,
                      settings.display_size, settings.keep_originals);
    if (path_.empty()) {
        report_.note("mosaiko: update: no cache folder (neither XDG_CACHE_HOME nor HOME is set): making every "
                         "entry, and keeping no record");
        return;
    }
    LoadedRecord loaded = load_update_record(path_);
    std::string why = std::move(loaded.nothing_known_because);
    if (loaded.record && loaded.record->versions != old_.versions)
        why = "the record was made by other versions (" + loaded.record->versions + ")";
    else if (loaded.record && loaded.record->settings != old_.settings)
        why = "the record was made with other settings (" + loaded.record->settings + ")";
    if (!why.empty()) {
        // No record at all is the ordinary first run; anything else is worth a line.
        if (loaded.record || why != "there is no record of an earlier run")
            report_.note("mosaiko: update: nothing known of " + quoted_path(site.destination()) + ": " + why +
                             "; making every entry");
        return;
    }
    earlier_known_ = true;
    old_.film_versions = std::move(loaded.record->film_versions);  // compared when a film group is asked of
    old_.groups = std::move(loaded.record->groups);
    old_.pages = std::move(loaded.record->pages);
    // The index points into old_.groups, so that vector must not change while the index is in use.
    // Members share a stem, so the first one's name gives the key; a group without members has
    // none and is left out.
    for (const RecordedGroup& group : old_.groups)
        if (!group.members.empty())
            old_groups_.emplace(group_key(group.album, stem_of(group.members.front().name)), &group);
}

bool UpdateRun::is_current(std::size_t group, const GroupPaths& paths) {
    // Noted before any return, so that groups found not current are listed too; asked_ is empty
    // unless the run prunes.
    if (!asked_.empty()) asked_[group] = paths;
    const auto found = old_groups_.find(group_key(paths.album, paths.stem));
    if (found == old_groups_.end()) return false;
    RecordedGroup fresh;
    if (!group_is_current(site_, paths, *found->second, fresh)) return false;
    if (holds_film(fresh) && !films_current()) return false;  // last: the check may load the film library
    new_groups_[group] = std::move(fresh);
    // Counts entries, not groups: a current group of IMG_0001.HEIC and IMG_0001.MOV adds 2.
    // Relaxed order is enough, as no other data is published through the counter.
    up_to_date_.fetch_add(paths.names.size(), std::memory_order_relaxed);
    return true;
}

bool UpdateRun::films_current() {
    // Workers that arrive during the check wait for it in call_once, then read a result that no
    // longer changes.
    std::call_once(films_checked_, [this] {
        const std::optional<std::string> now = film_versions();
        films_current_ = now && *now == old_.film_versions;
        // Without the library each film's step says why; other versions are worth one line.
        if (now && !films_current_)
            report_.note("mosaiko: update: the record's films were made by other versions (" + old_.film_versions +
                         "); making them again");
    });
    return films_current_;
}

// An early return leaves the group's slot untouched. After is_current has answered false the slot
// is empty, so recorded gives null and save leaves the group out.
void UpdateRun::record_made(std::size_t group, const GroupPaths& paths,
                            const std::vector<std::optional<SourceStamp>>& before,
                            const std::vector<ContentHash>& decoded, const PictureFacts& facts) {
    RecordedGroup made;
    made.album = paths.album;
    made.thumbnail_width = facts.thumbnail_width;
    made.thumbnail_height = facts.thumbnail_height;
    made.taken_ms = facts.taken_ms;
    made.display_width = facts.display_width;
    made.display_height = facts.display_height;
    for (std::size_t i = 0; i < paths.names.size(); ++i) {
        const std::optional<SourceStamp> after = stamp_source(paths.sources[i]);
        if (!before[i] || !after || !same_status(*before[i], *after)) return;
        // A default stamp stands for a member without a copy; an empty optional means that a copy
        // was expected but could not be stamped, and the group then goes unrecorded.
        std::optional<FileStamp> copy = FileStamp{};
        if (!paths.copies[i].empty()) copy = stamp_file(site_, paths.copies[i]);
        if (!copy) return;
        RecordedMember member{paths.names[i], *before[i], *copy};
        member.source.content = decoded[i];
        made.members.push_back(std::move(member));
    }
    const std::optional<FileStamp> thumbnail = stamp_file(site_, paths.thumbnail);
    if (!thumbnail) return;
    made.thumbnail = *thumbnail;
    if (!paths.display.empty()) {
        const std::optional<FileStamp> display = stamp_file(site_, paths.display);
        if (!display) return;
        made.display = *display;
    }
    new_groups_[group] = std::move(made);
}

void UpdateRun::record_page(const std::string& album, const FileStamp& page) {
    const std::lock_guard<std::mutex> hold(pages_lock_);
    pages_.push_back({album, page});
}

void UpdateRun::save() {
    if (path_.empty()) return;
    // The index is dropped before the groups it points into. From here on earlier() has no groups
    // or pages, and asked() is empty.
    old_groups_ = {};
    old_.groups = {};
    old_.pages = {};
    asked_ = {};
    UpdateRecord record;
    record.pages = std::move(pages_);
    record.versions = std::move(old_.versions);
    record.settings = std::move(old_.settings);
    record.groups.reserve(new_groups_.size());
    for (auto& group : new_groups_)
        if (group) record.groups.push_back(std::move(*group));
    // A film group in the new record was checked or made this run, so the library is loaded by now.
    if (std::any_of(record.groups.begin(), record.groups.end(), holds_film))
        record.film_versions = film_versions().value_or("");
    if (const MaybeFailure failed = save_update_record(path_, record, started_ns_))
        report_.note("mosaiko: update: " + failed->text());
}

// Keeps one place per source in the same order, empty where no stamp could be taken, because
// record_made pairs stamps and sources by index.
std::vector<std::optional<SourceStamp>> stamp_sources(const GroupPaths& paths) {
    std::vector<std::optional<SourceStamp>> stamps;
    stamps.reserve(paths.sources.size());
    for (const std::string& source : paths.sources) stamps.push_back(stamp_source(source));
    return stamps;
}

}  // namespace mosaiko

/*
 * Decides which groups of pictures a run can skip and gathers the record it leaves behind. The
 * constructor loads the earlier record and folds in a leftover journal; is_current then answers
 * for each group, and record_made or record_failed takes in the outcome of the others. Workers
 * write into slots numbered by group, while pages, shared files and downloads collect in lists.
 * Finished groups, pages and downloads also go to the journal as they come. Once the workers are
 * done, finish builds the new record, works out which earlier files nobody claims, prunes or keeps
 * them, and saves before it removes the journal.
 */
#include "gallery/record/update_run.h"

// Index of this file, in order (it runs past 300 lines):
// - same_status
// - holds_film
// - UpdateRun::is_current
// - UpdateRun::films_current
// - UpdateRun::record_made
// - UpdateRun::piece_of
// - UpdateRun::record_failed
// - UpdateRun::record_shared
// - UpdateRun::earlier_zip
// - UpdateRun::expect_zip
// - UpdateRun::record_zip
// - UpdateRun::record_page
// - UpdateRun::new_record: the groups made or found current, and those of this run that failed but were known
// - UpdateRun::carry_unreached: what a stopped run did not reach is still as the earlier record knows it
// - UpdateRun::prune_bounds
// - UpdateRun::prune_or_keep
// - UpdateRun::finish
// - stamp_sources

#include <time.h>

#include <algorithm>
#include <exception>
#include <set>

#include "files/quoted.h"
#include "gallery/report/record_words.h"
#include "gallery/site/renditions.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

// Wall-clock time, because started_ns_ is later compared with the times at which files were last
// written.
std::int64_t now_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The cast comes first so that the product is worked out in 64 bits: 5 s and 7 ns give
    // 5000000007.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Leaves out stamped_at_ns and content on purpose: two readings of an untouched file are taken at
// different moments, and the hash is filled in only later, so the defaulted == would call them
// different.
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

// Ends in one of three states: no path, so no journal and no earlier record; an earlier record
// kept only for the files it names, with earlier_known_ false; or a usable one, with old_groups_
// filled. The later methods tell these apart by path_, previous_ and earlier_known_.
UpdateRun::UpdateRun(const SiteFolders& site, const SiteLayout& layout, const Store& settings, std::size_t group_count,
                     JobReport& report, bool albums)
    : site_(site),
      layout_(layout),
      path_(update_record_path(site.destination())),
      report_(report),
      started_ns_(now_ns()),
      new_groups_(group_count),
      failed_files_(group_count),
      asked_(group_count) {
    const SiteRenditions renditions = site_renditions(settings, albums);
    for (const RenditionRow& row : rendition_rows)
        if (renditions.makes(row.kind)) output_folders_.push_back(layout.*row.folder);
    // Despite its name, old_ holds this run's own versions and settings: the loaded record is
    // compared with them, and they then go into the journal's pieces and the new record. Only
    // film_versions is taken from the earlier record.
    old_.versions = picture_versions();
    old_.settings = settings_text(renditions.thumbnail_size, renditions.quality, settings.image_dir,
                                  settings.preview_dir, albums, renditions.display_size, renditions.originals_text());
    const std::string every = albums ? "every picture" : "every entry";
    if (path_.empty()) {
        report_.tell(note("update: no cache folder (neither XDG_CACHE_HOME nor HOME is set): making " + every +
                          ", and keeping no record"));
        return;
    }
    LoadedRecord loaded = load_update_record(path_);
    // A run killed before it saved its record left what it finished in the journal: folded in,
    // and saved, before this run's journal takes its place.
    journal_path_ = path_ + ".journal";
    if (const std::optional<std::string> journal = read_private_file(journal_path_))
        if (fold_journal(*journal, loaded.record)) {
            // The folded record is usable even when the saved one could not be read, so the old
            // reason is dropped; left in place, it would fill `why` below and force a full run.
            loaded.unreadable.reset();
            (void)replace_private_file(path_, encode_update_record(*loaded.record), started_ns_,
                                       "cannot save the update record");
        }
    // Stays null when there is no record path, which is why each append checks for it first.
    journal_ = std::make_unique<AppendOnlyFile>(journal_path_);
    std::string why = loaded.unreadable ? loaded.unreadable->text() : "";
    // A mismatch takes the place of any earlier reason, and versions are looked at before
    // settings, so one line names one cause.
    if (loaded.record && loaded.record->versions != old_.versions)
        why = "the record was made by other versions (" + loaded.record->versions + ")";
    else if (loaded.record && loaded.record->settings != old_.settings)
        why = "the record was made with other settings (" + loaded.record->settings + ")";
    if (!loaded.record || !why.empty()) {
        // No record at all is the ordinary first run; anything else is worth a line.
        if (!why.empty())
            report_.tell(
                note("update: nothing known of " + quoted_path(site.destination()) + ": " + why + "; making " + every));
        // Kept although it cannot vouch for any group: old_groups_ stays empty, so is_current
        // answers false throughout, yet finish can still list the files this record names.
        previous_ = std::move(loaded.record);
        return;
    }
    earlier_known_ = true;
    previous_ = std::move(loaded.record);
    old_.film_versions = previous_->film_versions;  // compared when a film group is asked of
    // The map points into previous_, so it is filled only after the move above, and
    // previous_->groups must not change while the map is in use. A group without members has an
    // empty key and is passed over; of two groups with one key, the first stays.
    for (const RecordedGroup& group : previous_->groups)
        if (!group.members.empty()) old_groups_.emplace(key_of(group), &group);
}

// The paths are noted before any answer is given, since new_record, carry_unreached and
// prune_bounds need them for groups that are remade or fail too. No lock is taken, because each
// worker touches only the slot of its own group.
bool UpdateRun::is_current(std::size_t group, const GroupPaths& paths) {
    asked_[group] = paths;
    const auto found = old_groups_.find(group_key(paths.album, paths.stem));
    if (found == old_groups_.end()) return false;
    RecordedGroup fresh;
    if (!group_is_current(site_, paths, *found->second, fresh)) return false;
    if (holds_film(fresh) && !films_current()) return false;  // last: the check may load the film library
    new_groups_[group] = std::move(fresh);
    // Counts entries, not groups: three files sharing a stem add 3. Relaxed order is enough for a
    // plain tally that guards no other data.
    up_to_date_.fetch_add(paths.names.size(), std::memory_order_relaxed);
    return true;
}

// Workers that arrive while the first one is still checking wait in call_once, so films_current_
// is set before any of them reads it. The answer then holds for the rest of the run.
bool UpdateRun::films_current() {
    std::call_once(films_checked_, [this] {
        const std::optional<std::string> now = film_versions();
        // False also when the library cannot be loaded, so film groups are then treated as not
        // current.
        films_current_ = now && *now == old_.film_versions;
        // Without the library each film's step says why; other versions are worth one line.
        if (now && !films_current_)
            report_.tell(note("update: the record's films were made by other versions (" + old_.film_versions +
                              "); making them again"));
    });
    return films_current_;
}

// Builds the group in a local and stores it only at the end, so each early return leaves the slot
// empty and new_record treats the group as failed. The names, sources, copies, `before` and
// `decoded` run in parallel, one element per member.
void UpdateRun::record_made(std::size_t group, const GroupPaths& paths,
                            const std::vector<std::optional<SourceStamp>>& before,
                            const std::vector<ContentHash>& decoded, const PictureFacts& facts) {
    RecordedGroup made;
    made.album = paths.album;
    made.facts = facts;
    for (std::size_t i = 0; i < paths.names.size(); ++i) {
        const std::optional<SourceStamp> after = stamp_source(paths.sources[i]);
        // Stamps the source again after its step: if it was replaced in between, the thumbnail may
        // come from the old bytes and the copy from the new. A source that could not be stamped
        // either time is treated alike.
        if (!before[i] || !after || !same_status(*before[i], *after)) return;
        // Starts as an empty stamp, not as nothing: empty means that no copy is expected, while
        // nothing means that an expected copy could not be stamped, which ends the recording.
        std::optional<FileStamp> copy = FileStamp{};
        if (!paths.copies[i].empty()) copy = stamp_file(site_, paths.copies[i]);
        if (!copy) return;
        // The earlier stamp is stored rather than `after`, so stamped_at_ns tells of a moment
        // before the decoding. Its content is then set to the hash of the bytes really decoded.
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
    if (!paths.small_thumbnail.empty()) {
        const std::optional<FileStamp> small = stamp_file(site_, paths.small_thumbnail);
        if (!small) return;
        made.small_thumbnail = *small;
    }
    // Asks the facts rather than the path: paths.web_film may name a place where no web version
    // was made.
    if (facts.web_film) {
        const std::optional<FileStamp> web_film = stamp_file(site_, paths.web_film);
        if (!web_film) return;
        made.web_film = *web_film;
    }
    // Appended only once every stamp is in hand, so the journal gets whole groups only. It must
    // come before the move, because piece_of takes its own copy of the group.
    if (journal_) journal_->append(piece_of(made));
    new_groups_[group] = std::move(made);
}

// Holds exactly one item: a page if given, else a download, else the group, so callers with a page
// or a download pass an empty group. Versions, settings and folders go along because fold_journal
// passes over pieces that differ in them.
std::string UpdateRun::piece_of(RecordedGroup group, std::optional<RecordedPage> page,
                                std::optional<RecordedZip> zip) const {
    UpdateRecord piece;
    piece.versions = old_.versions;
    piece.settings = old_.settings;
    piece.preview_folder = layout_.preview;
    piece.image_folder = layout_.image;
    piece.display_folder = layout_.display;
    if (page)
        piece.pages.push_back(std::move(*page));
    else if (zip)
        piece.zips.push_back(std::move(*zip));
    else
        piece.groups.push_back(std::move(group));
    return journal_piece(piece);
}

// Files that cannot be stamped are left out. The notes are used only if the group's slot is still
// empty when new_record runs.
void UpdateRun::record_failed(std::size_t group, const GroupPaths& paths) {
    for (const std::string* path : {&paths.thumbnail, &paths.display, &paths.small_thumbnail, &paths.web_film})
        if (!path->empty())
            if (const std::optional<FileStamp> stamp = stamp_file(site_, *path))
                failed_files_[group].push_back({*path, *stamp});
}

// Appends without a lock, so calls must not overlap; the same holds for expect_zip and for the
// list in record_zip.
void UpdateRun::record_shared(const std::string& path, const FileStamp& stamp) { shared_.push_back({path, stamp}); }

// Also answers from a record made with other settings or versions. The pointer leads into
// previous_ and is good only until finish drops that record.
const RecordedZip* UpdateRun::earlier_zip(const std::string& album) const {
    if (!previous_) return nullptr;
    for (const RecordedZip& zip : previous_->zips)
        if (zip.album == album) return &zip;
    return nullptr;
}

// Only prune_bounds reads this list; it adds the download's path to the asked ones whether or not
// record_zip was called.
void UpdateRun::expect_zip(const std::string& album) { zip_albums_.push_back(album); }

void UpdateRun::record_zip(const RecordedZip& zip) {
    if (journal_) journal_->append(piece_of({}, std::nullopt, zip));
    zips_.push_back(zip);
}

void UpdateRun::record_page(const std::string& album, const std::string& name, const FileStamp& page) {
    if (journal_) journal_->append(piece_of({}, RecordedPage{album, page, name}));
    // The lock covers pages_ alone; the journal's piece is appended before it is taken.
    const std::lock_guard<std::mutex> hold(pages_lock_);
    pages_.push_back({album, page, name});
}

// The groups made or found current, and those of this run that failed but were known: their
// files of the earlier run are still what the site holds for them.
UpdateRecord UpdateRun::new_record(bool stopped) {
    // Moves the collected lists and strings out of the run, so it can be called only once, after
    // the workers are done. From then on recorded() must not be relied on.
    UpdateRecord record;
    record.pages = std::move(pages_);
    record.shared = std::move(shared_);
    record.zips = std::move(zips_);
    record.versions = std::move(old_.versions);
    record.settings = std::move(old_.settings);
    record.preview_folder = layout_.preview;
    record.image_folder = layout_.image;
    record.display_folder = layout_.display;
    record.groups.reserve(new_groups_.size());
    for (std::size_t g = 0; g < new_groups_.size(); ++g) {
        if (new_groups_[g]) {
            record.groups.push_back(std::move(*new_groups_[g]));
        } else if (!asked_[g].names.empty()) {
            // Its thumbnail and display image were made anew or emptied: known as what the
            // failed steps left, and never current.
            const auto found = old_groups_.find(group_key(asked_[g].album, asked_[g].stem));
            if (found != old_groups_.end()) {
                // Copied, not moved: finish still walks the earlier record for unclaimed files.
                // The copies' stamps stay as they were, and only the renditions' stamps are
                // emptied.
                record.groups.push_back(*found->second);
                record.groups.back().thumbnail = {};
                record.groups.back().display = {};
                record.groups.back().small_thumbnail = {};
                record.groups.back().web_film = {};
            }
            for (LeftFile& file : failed_files_[g]) record.left.push_back(std::move(file));
        }
    }
    // Needs a record of the same versions and settings, because the new record has one settings
    // string for all its groups. Otherwise the earlier files are dealt with in finish.
    if (stopped && earlier_known_) carry_unreached(record);
    // A film group in the new record was checked or made this run, so the library is loaded by now.
    if (std::any_of(record.groups.begin(), record.groups.end(), holds_film))
        record.film_versions = film_versions().value_or("");
    return record;
}

// What a stopped run did not reach is still as the earlier record knows it.
void UpdateRun::carry_unreached(UpdateRecord& record) const {
    std::set<std::string> reached, albums;
    for (const RecordedGroup& group : record.groups)
        if (!group.members.empty()) reached.insert(key_of(group));
    // Groups that were asked of but have no entry in the new record count as reached too, so they
    // are not brought back as if the run had never come to them.
    for (const GroupPaths& paths : asked_)
        if (!paths.names.empty()) reached.insert(group_key(paths.album, paths.stem));
    for (const RecordedGroup& group : previous_->groups)
        if (!group.members.empty() && !reached.contains(key_of(group))) record.groups.push_back(group);
    // Pages are matched by album, not by name: if this run wrote only index.html of an album that
    // had a page-2.html as well, neither earlier page is carried over. The set is filled before
    // the loop, so an unreached album keeps all its pages.
    for (const RecordedPage& page : record.pages) albums.insert(page.album);
    for (const RecordedPage& page : previous_->pages)
        if (!albums.contains(page.album)) record.pages.push_back(page);
    for (const LeftFile& file : previous_->shared)
        if (std::none_of(record.shared.begin(), record.shared.end(),
                         [&](const LeftFile& f) { return f.path == file.path; }))
            record.shared.push_back(file);
    for (const RecordedZip& zip : previous_->zips)
        if (std::none_of(record.zips.begin(), record.zips.end(),
                         [&](const RecordedZip& z) { return z.album == zip.album; }))
            record.zips.push_back(zip);
}

PruneBounds UpdateRun::prune_bounds(const UpdateRecord& record, const std::vector<std::string>& albums_now) const {
    PruneBounds bounds;
    // Adds a folder and its parents: "a/b/c" gives "a/b/c", "a/b" and "a". It stops at a folder
    // already in the set, whose parents went in with it, and at the empty path, so the destination
    // itself is never added.
    const auto add_folder = [&](std::string folder) {
        while (!folder.empty() && bounds.folders.insert(folder).second) {
            const auto slash = folder.find_last_of('/');
            // Without a slash the erase starts at 0 and empties the string, which ends the loop.
            folder.erase(slash == std::string::npos ? 0 : slash);
        }
    };
    const auto add_with_parents = [&](const std::string& path) {
        bounds.asked.insert(path);
        const auto slash = path.find_last_of('/');
        if (slash != std::string::npos) add_folder(path.substr(0, slash));
    };
    for (const GroupPaths& paths : asked_) {
        // An empty list of names marks a slot that was never asked of.
        if (paths.names.empty()) continue;
        add_with_parents(paths.thumbnail);
        if (!paths.display.empty()) add_with_parents(paths.display);
        if (!paths.small_thumbnail.empty()) add_with_parents(paths.small_thumbnail);
        if (!paths.web_film.empty()) add_with_parents(paths.web_film);
        for (const std::string& copy : paths.copies)
            if (!copy.empty()) add_with_parents(copy);
    }
    // An album's page and output folders are listed even when no picture of it was asked of, as
    // with an album that has just become empty.
    for (const std::string& album : albums_now) {
        const std::string folder = layout_.album_folder(album);
        add_with_parents(site_join(folder, page_name));
        add_folder(folder);
        for (const std::string& output : output_folders_) add_folder(site_join(folder, output));
    }
    // An album's later pages, as many as it has now.
    for (const RecordedPage& page : record.pages)
        if (page.name != page_name) add_with_parents(site_join(layout_.album_folder(page.album), page.name));
    for (const std::string& album : zip_albums_)
        add_with_parents(site_join(layout_.album_folder(album), album_zip_name));
    // Matches files by device and inode, not by path, so a file reached under a second name, such
    // as a hard link, is still recognised as claimed.
    for (const LeftFile& file : files_of(record, layout_)) bounds.claimed.insert({file.stamp.device, file.stamp.inode});
    bounds.album_outputs = {layout_.preview, layout_.image, layout_.display, layout_.small_preview};
    // The earlier run may have used other folder names, so its output folders count as well; a
    // name that is empty is skipped.
    if (previous_)
        for (const std::string& output : {previous_->preview_folder, previous_->image_folder, previous_->display_folder,
                                          small_preview_of(previous_->preview_folder)})
            if (!output.empty()) bounds.album_outputs.push_back(output);
    return bounds;
}

void UpdateRun::prune_or_keep(bool prune, std::vector<LeftFile>& left, const UpdateRecord& record,
                              const std::vector<std::string>& albums_now) {
    // True also for a record of other settings or versions, so a prune can clear up after a change
    // of settings.
    const bool known_before = previous_.has_value();
    if (prune && !known_before) {
        report_.tell(note("prune: nothing removed: nothing is known of an earlier run into " +
                          quoted_path(site_.destination())));
        return;
    }
    if (prune) {
        const Pruned pruned = prune_left_files(site_, left, prune_bounds(record, albums_now));
        report_.tell(pruned_note(pruned.files, pruned.kept));
        return;
    }
    // Files of other settings are what a user who switched them (to `--originals none`, say)
    // expects gone: they are worth a word.
    if (known_before && !earlier_known_ && !left.empty())
        report_.tell(files_of_other_settings_note(left.size(), site_.destination()));
}

// The order matters: the new record is built while old_groups_ still points into previous_, the
// unclaimed files are found before previous_ is dropped, and the left files go back into the
// record just before it is saved.
void UpdateRun::finish(bool prune, const std::vector<std::string>& albums_now, bool stopped) {
    UpdateRecord record = new_record(stopped);
    old_groups_ = {};
    std::vector<LeftFile> left = std::move(record.left);
    if (previous_) {
        // Starts with what the new record holds, then adds what failed steps left, so that a path
        // in both the earlier record and `left` is listed once, with its newer stamp.
        std::set<std::string> claimed;
        for (const LeftFile& file : files_of(record, layout_)) claimed.insert(file.path);
        for (const LeftFile& file : left) claimed.insert(file.path);
        // The earlier record's files must be located by its own folder names: if previews moved
        // from "small" to "thumbs", today's layout would look for them in the wrong place.
        const SiteLayout earlier{previous_->preview_folder, previous_->image_folder, previous_->display_folder,
                                 small_preview_of(previous_->preview_folder)};
        // The insert both tests and marks: a path already claimed gives false and is passed over,
        // and one named twice by the earlier record is added once.
        for (LeftFile& file : files_of(*previous_, earlier))
            if (claimed.insert(file.path).second) left.push_back(std::move(file));
    }
    // In a stopped run, groups not yet asked of look just like groups gone from the source, so
    // pruning then would remove files still wanted.
    prune_or_keep(prune && !stopped, left, record, albums_now);
    previous_.reset();
    asked_ = {};
    record.left = std::move(left);
    if (path_.empty()) return;
    // On failure the journal stays where it is, so the next run can fold in what this one
    // finished.
    if (const MaybeFailure failed = save_update_record(path_, record, started_ns_)) {
        report_.tell(note("update: " + failed->text()));
        return;
    }
    // Let go and removed only after the record is saved; the other way round, a run killed in
    // between would lose what it had finished.
    journal_.reset();
    remove_private_file(journal_path_);
}

// Keeps a place for a source that cannot be stamped, so that index i still means the same member
// in record_made, which then leaves the group unrecorded.
std::vector<std::optional<SourceStamp>> stamp_sources(const GroupPaths& paths) {
    std::vector<std::optional<SourceStamp>> stamps;
    stamps.reserve(paths.sources.size());
    for (const std::string& source : paths.sources) stamps.push_back(stamp_source(source));
    return stamps;
}

}  // namespace mosaiko

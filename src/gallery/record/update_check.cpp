#include "gallery/record/update_check.h"

#include <time.h>

#include <exception>

namespace mosaiko {

namespace {

std::int64_t nanoseconds(const struct timespec& time) { return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

// The coarsest timestamp tick in common use (FAT's two seconds). A file changed within one tick
// of an earlier change may keep its times; file times also lag the clock by a kernel tick.
constexpr std::int64_t timestamp_tick_ns = 2'000'000'000;

constexpr std::uint32_t permission_bits = 0777;

}  // namespace

std::optional<SourceStamp> stamp_source(const std::string& path) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);  // before the status: what changes after it is then later
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    SourceStamp stamp;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified_ns = nanoseconds(status.st_mtim);
    stamp.changed_ns = nanoseconds(status.st_ctim);
    stamp.inode = status.st_ino;
    stamp.device = status.st_dev;
    stamp.mode = status.st_mode & permission_bits;
    stamp.stamped_at_ns = nanoseconds(now);
    return stamp;
}

std::optional<FileStamp> stamp_file(const SiteFolders& site, const std::string& relative) {
    const std::optional<struct stat> status = site.status(relative);
    if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
    return stamp_of(*status);
}

FileStamp stamp_of(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_size),         nanoseconds(status.st_mtim),
                     static_cast<std::uint32_t>(status.st_mode & 07777), nanoseconds(status.st_ctim),
                     static_cast<std::uint64_t>(status.st_ino),          static_cast<std::uint64_t>(status.st_dev)};
}

bool stamp_is_racy(const SourceStamp& stamp) {
    return stamp.stamped_at_ns - timestamp_tick_ns <= std::max(stamp.modified_ns, stamp.changed_ns);
}

bool source_unchanged(const std::string& path, const SourceStamp& recorded, SourceStamp& now) {
    const std::optional<SourceStamp> stamp = stamp_source(path);
    if (!stamp || stamp->size != recorded.size) return false;
    now = *stamp;
    now.content = recorded.content;
    if (stamp->modified_ns == recorded.modified_ns && stamp->changed_ns == recorded.changed_ns &&
        stamp->inode == recorded.inode && stamp->device == recorded.device && !stamp_is_racy(recorded)) {
        now.stamped_at_ns = recorded.stamped_at_ns;  // the proof stays the recorded one
        return true;
    }
    // Unreadable now: its step runs again and reports why.
    const std::optional<ContentHash> content = hash_file(path);
    return content && *content == recorded.content;
}

namespace {

// Whether the rendition at `path` is the file recorded. Its mode is whatever it was when it was
// first made, in a full run as here.
bool rendition_in_place(const SiteFolders& site, const std::string& path, const FileStamp& recorded) {
    const std::optional<FileStamp> now = stamp_file(site, path);
    return now && now->size == recorded.size && now->modified_ns == recorded.modified_ns &&
           now->changed_ns == recorded.changed_ns && now->inode == recorded.inode && now->device == recorded.device;
}

}  // namespace

bool group_is_current(const SiteFolders& site, const GroupPaths& paths, const RecordedGroup& recorded,
                      RecordedGroup& fresh) {
    if (recorded.members.size() != paths.names.size()) return false;
    if (!rendition_in_place(site, paths.thumbnail, recorded.thumbnail)) return false;
    if (!paths.display.empty() && !rendition_in_place(site, paths.display, recorded.display)) return false;
    if (!paths.small_thumbnail.empty() && !rendition_in_place(site, paths.small_thumbnail, recorded.small_thumbnail))
        return false;
    // A film whose web version was made has it still; one that needed none still needs none.
    if (recorded.web_film != FileStamp{} &&
        (paths.web_film.empty() || !rendition_in_place(site, paths.web_film, recorded.web_film)))
        return false;
    if (recorded.facts.web_film && recorded.web_film == FileStamp{}) return false;
    if (recorded.album != paths.album) return false;
    fresh = recorded;
    fresh.members.clear();
    for (std::size_t i = 0; i < paths.names.size(); ++i) {
        const RecordedMember& member = recorded.members[i];
        if (member.name != paths.names[i]) return false;
        if (!paths.copies[i].empty()) {
            const std::optional<FileStamp> copy = stamp_file(site, paths.copies[i]);
            if (!copy || *copy != member.copy) return false;
        }
        RecordedMember kept = member;
        if (!source_unchanged(paths.sources[i], member.source, kept.source)) return false;
        if (kept.source.mode != member.source.mode) return false;  // the copy would take other bits
        fresh.members.push_back(std::move(kept));
    }
    return true;
}

}  // namespace mosaiko

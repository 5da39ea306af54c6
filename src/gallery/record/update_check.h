#pragma once

// The rules of an update run: when an entry's thumbnail and copy are known to be what a full run
// would write again, so that its step can be skipped, and what is recorded of a step that ran.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/site_folders.h"
#include "gallery/record/content_hash.h"
#include "gallery/record/update_record.h"

namespace mosaiko {

// Reads the source's status, noting when it was read. Nothing when it cannot be read.
std::optional<SourceStamp> stamp_source(const std::string& path);

// The stamp of the site's file at `relative`; nothing when it is missing, unreadable or not a
// regular file.
std::optional<FileStamp> stamp_file(const SiteFolders& site, const std::string& relative);
// The stamp of a regular file's status.
FileStamp stamp_of(const struct stat& status);

// Whether the source at `path` still holds the content `recorded` was made from, hashing it only
// when its status does not settle the question (git's rule for its index): the same size, times,
// inode and device, read when its last change was older than any file system's timestamp
// granularity, mean the same content. `now` receives the fresh stamp with the recorded hash when
// the answer is yes.
bool source_unchanged(const std::string& path, const SourceStamp& recorded, SourceStamp& now);

// Whether a stamp read while the file could still change within one timestamp tick of its last
// change, so that its times do not prove that its content stayed.
bool stamp_is_racy(const SourceStamp& stamp);

// The paths that a group's step would write (relative to the destination), with the group's
// members in listing order.
struct GroupPaths {
    std::string album;  // the album's folder below the source; "" in a plain gallery
    std::string stem;   // the group's, which names its thumbnail
    std::string thumbnail;
    std::vector<std::string> names;    // the members' file names
    std::vector<std::string> sources;  // their paths in the source folder
    std::vector<std::string> copies;   // their copy paths; each empty when the site keeps no copies
    std::string display;               // the group's display image; empty when the site makes none
    std::string small_thumbnail;       // the group's small thumbnail; empty when the site makes none
    // Its film's web version, where one would be made: empty unless the site makes web versions
    // and a member is a film (which needs one only when not every browser plays it).
    std::string web_film;
};

// Whether the recorded group is exactly what a full run would leave for `paths`, on disk as it
// was left; `fresh` then receives the group as the new record keeps it.
bool group_is_current(const SiteFolders& site, const GroupPaths& paths, const RecordedGroup& recorded,
                      RecordedGroup& fresh);

}  // namespace mosaiko

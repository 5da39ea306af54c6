#pragma once

// The record of an update run (`mosaiko-cli --update`): what the last run wrote into one
// destination, from which sources, with which settings and library versions. It lives in the
// user's cache folder, never in the gallery, which holds only what a full run writes. A record
// that cannot be read for any reason is "nothing known", never an error: the run is then a full
// one, and leaves a new record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.h"
#include "gallery/record/content_hash.h"
#include "gallery/site/picture_facts.h"
#include "gallery/site/site_layout.h"

namespace mosaiko {

// A gallery file (thumbnail or copy) as it was left: changed by hand, it is made again. Size and
// modification time can be put back after an edit (touch -r), and a copied-in gallery (cp -a)
// keeps them; the status-change time and the inode cannot be, and a copy gets new ones.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint32_t mode = 0;       // permission bits
    std::int64_t changed_ns = 0;  // status change time
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
};

// A source file as its thumbnail and copy were made from it.
struct SourceStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;  // status change time: a rename, a chmod or a new link moves it
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;          // permission bits, which the copy takes
    std::int64_t stamped_at_ns = 0;  // when the status above was read
    ContentHash content;
    bool operator==(const SourceStamp&) const = default;
};

// Paths are not kept: the settings name the image and preview folders, and with them a member's
// name gives its copy and the group's stem its thumbnail.
struct RecordedMember {
    std::string name;  // the entry's file name in the source folder
    SourceStamp source;
    FileStamp copy;  // an empty stamp when the site keeps no copies
    bool operator==(const RecordedMember&) const = default;
};

// Entries that share a stem share one thumbnail; they are recorded, and remade, together.
struct RecordedGroup {
    std::string album;  // the album's folder below the source ("" for the top, and in a plain gallery)
    FileStamp thumbnail;
    std::vector<RecordedMember> members;  // in listing order, which decides the thumbnail
    // What an album page shows of the group, kept so that an unchanged picture is never decoded
    // again; of an album site that makes display images, the display image as it was left (an
    // empty stamp when none was made).
    PictureFacts facts;
    FileStamp display;
    // Of an album site, the small thumbnail as it was left, kept as the display image is.
    FileStamp small_thumbnail;
    FileStamp web_film;  // its film's web version as it was left; an empty stamp when none was made
    bool operator==(const RecordedGroup&) const = default;
};

// The key of a group in a record: its album's folder and its stem.
std::string group_key(std::string_view album, std::string_view stem);
// A recorded group's key (its first member's stem); empty for a group without members.
std::string key_of(const RecordedGroup& group);

// An album's page as it was written, so that a later run can remove it once its folder is gone.
struct RecordedPage {
    std::string album;
    FileStamp page;
    std::string name = std::string(page_name);  // which of the album's pages: "index.html", "page-2.html", ...
    bool operator==(const RecordedPage&) const = default;
};

// An album's download (--album-zip) as it was written, and the fingerprint of the published files
// it holds: an unchanged album keeps its zip, which is made again only when what it holds moved.
struct RecordedZip {
    std::string album;
    FileStamp zip;
    ContentHash contents;
    bool operator==(const RecordedZip&) const = default;
};

// A file an earlier run made that no picture or album of the last run claims any more: the
// picture or album is gone from the source, or the settings changed (copies after
// `--originals none`). Kept in the record until a prune removes it, so that no run forgets what
// it published.
struct LeftFile {
    std::string path;  // relative to the destination
    FileStamp stamp;   // as it was left
    bool operator==(const LeftFile&) const = default;
};

struct UpdateRecord {
    std::string versions;  // of Mosaiko and of the libraries that shape the pictures' renditions
    // Of FFmpeg's libraries, which shaped its films' posters: asked of the film library only for a
    // group that holds a film, so that pictures are checked without loading it. Empty when the
    // record holds no film.
    std::string film_versions;
    std::string settings;  // the kind of gallery, the thumbnail size, the quality and the two folder names
    // Where the groups' files lie (the site layout's folders), so that a run with other settings
    // still finds the files of this one.
    std::string preview_folder, image_folder, display_folder;
    std::vector<RecordedGroup> groups;
    std::vector<RecordedPage> pages;  // of an album site
    std::vector<LeftFile> left;
    std::vector<LeftFile> shared;   // what every page of the site shares: the viewer's files
    std::vector<RecordedZip> zips;  // of an album site made with --album-zip
    bool operator==(const UpdateRecord&) const = default;
};

// The settings string of a job (the versions strings are imaging's picture_versions and
// film_versions). A plain gallery and an album site into one destination are different settings;
// so are album sites with other display images or other originals (SiteRenditions::originals_text).
std::string settings_text(std::uint32_t thumbnail_size, float quality, const std::string& image_dir,
                          const std::string& preview_dir, bool albums = false, std::uint32_t display_size = 0,
                          std::string_view originals = "originals copied");

// Where the record of `destination` lives: a file named after the destination's canonical path in
// $XDG_CACHE_HOME/mosaiko/, else ~/.cache/mosaiko/. Empty when neither can be named (no HOME).
std::string update_record_path(const std::string& destination);

std::string encode_update_record(const UpdateRecord& record);
// Nothing when the bytes are not a whole, undamaged record of this format.
std::optional<UpdateRecord> decode_update_record(std::string_view bytes);

// The journal beside a record (`RECORD.journal`): each group and page a run finishes, appended as
// it is finished, so that a run killed before it saved its record loses nothing it finished.
// A piece is a record of its own (its versions, settings and folders, and one group, one
// page or one album's download), its length before it.
std::string journal_piece(const UpdateRecord& piece);
// Folds the pieces of `journal` into `record` (or makes one of them when there is none): a piece
// replaces the group or page of its key. Pieces of other versions, settings or folders than the
// record's are passed over, and so is a torn last piece. Answers whether any piece was folded in.
bool fold_journal(std::string_view journal, std::optional<UpdateRecord>& record);

// Reads the record at `path`: the record; or none, and why when there is one that cannot be read.
struct LoadedRecord {
    std::optional<UpdateRecord> record;
    MaybeFailure unreadable;  // empty with no record: there is none, the ordinary first run
};
LoadedRecord load_update_record(const std::string& path);

// Writes the record atomically (a temporary file beside it, then a rename), making its folder when
// needed, and first removes the temporary files of this record that a run killed while saving left
// behind, when they were last written before `run_started_ns` (CLOCK_REALTIME). A failure is
// "cannot save the update record PATH", with what failed and why as its reason.
MaybeFailure save_update_record(const std::string& path, const UpdateRecord& record, std::int64_t run_started_ns);

}  // namespace mosaiko

#pragma once

// The identities of the source folder's files, which no write may reach: what keeps a user's
// originals safe from a gallery that links back into them.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "files/unique_fd.h"

namespace mosaiko {

// The files that the source folder's entries name (links followed), by device and inode: no step
// may write into one of them, whatever path reaches it (a hard or symbolic link in the gallery).
//
// The identities are those of the listing, but a file deleted during the run gives its inode
// number back, and a new thumbnail may get it: so a match is confirmed against the entry as it
// is now, in the still open source folder, before anything is refused.
class SourceFiles {
public:
    // Keeps the listed folder open (a copy of `folder_fd`) to look entries up later. Should that
    // fail, every match counts as confirmed: a false refusal is better than a lost original.
    explicit SourceFiles(int folder_fd);

    // The files of a whole folder tree, each added by its path, and confirmed by that path: a tree
    // may have more folders than a process may hold open.
    SourceFiles();

    // Records the entry `name` of the folder (for a tree: the file's path); `file` is its status,
    // links followed.
    void add(const std::string& name, const struct stat& file);

    // Whether `file` (a status, links followed) is the file that some entry of the source folder
    // names right now.
    bool contains(const struct stat& file) const;

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& id) const { return std::hash<ino_t>()(id.inode) ^ id.device; }
    };
    UniqueFd folder_;
    bool by_path_ = false;
    // Hard links within the source give one file several names.
    std::unordered_map<Identity, std::vector<std::string>, IdentityHash> names_;
};

}  // namespace mosaiko

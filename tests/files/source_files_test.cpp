// Which files count as originals: those the source folder's entries name right now.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/source_files.h"
#include "files/unique_fd.h"
#include "support/fixtures.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

struct stat status_of(const std::string& path) {
    struct stat file {};
    EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
    return file;
}

}  // namespace

TEST(SourceFiles, AMatchIsConfirmedAgainstTheEntryAsItIsNow) {
    TempDir source;
    write_file(source / "kept.png", "k");
    write_file(source / "deleted.png", "d");
    write_file(source / "replaced.png", "r");
    ASSERT_EQ(::link((source / "kept.png").c_str(), (source / "hard-link.png").c_str()), 0);
    const UniqueFd folder(::open(source.path().c_str(), O_RDONLY | O_DIRECTORY));
    SourceFiles files(folder.get());
    for (const char* name : {"kept.png", "deleted.png", "replaced.png", "hard-link.png"})
        files.add(name, status_of(source / name));
    const struct stat kept = status_of(source / "kept.png");
    const struct stat deleted = status_of(source / "deleted.png");
    const struct stat replaced = status_of(source / "replaced.png");

    // Deleted during the run: its inode number may come back as a new thumbnail's.
    ASSERT_EQ(::unlink((source / "deleted.png").c_str()), 0);
    // Replaced by another file under the same name.
    write_file(source / "other.png", "o");
    ASSERT_EQ(::rename((source / "other.png").c_str(), (source / "replaced.png").c_str()), 0);
    // One of two names of a file gone: the other still names it.
    ASSERT_EQ(::unlink((source / "kept.png").c_str()), 0);

    EXPECT_TRUE(files.contains(kept));
    EXPECT_FALSE(files.contains(deleted));
    EXPECT_FALSE(files.contains(replaced));
    TempDir elsewhere;
    write_file(elsewhere / "x", "x");
    EXPECT_FALSE(files.contains(status_of(elsewhere / "x")));
}

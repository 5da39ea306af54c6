// Nothing the user did not ask us to write is ever truncated or overwritten, and no entry can
// stall the job.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "gallery/plain/page.h"
#include "files/quoted.h"
#include "files/unique_fd.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"
#include "support/job_in_process.h"
#include "support/site_reader.h"

using namespace mosaiko::test;

TEST(Safety, ImageFolderThatIsTheSourceKeepsTheOriginals) {
    Gallery f;
    write_png(f.source + "/a.png", pattern(30, 20, 3));
    write_jpeg(f.source + "/b.jpg", pattern(20, 30, 3));
    const std::string a = read_file(f.source + "/a.png");
    const std::string b = read_file(f.source + "/b.jpg");

    // The image folder is a link to the source folder, as a user may make one.
    ASSERT_EQ(::symlink(f.source.c_str(), (f.destination + "/img").c_str()), 0);
    const CliRun run = run_cli({f.source, f.destination});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(f.source + "/a.png"), a);
    EXPECT_EQ(read_file(f.source + "/b.jpg"), b);
    EXPECT_EQ(webp_size(f.destination + "/prev/a.webp"), (WebPSize{500, 333}));
}

TEST(Safety, ThumbnailThatNamesASourceFileIsRefused) {
    const std::string precious = "RIFF-but-really-the-user's-own-file";
    struct Setup {
        const char* what;
        bool preview_links_to_source;  // else the thumbnail's place is a hard link to the source file
        int exit_status;
        const char* says;
    };
    for (const Setup setup :
         {Setup{"the preview folder is a link to the source", true, 3, "lies in the preview folder"},
          Setup{"a hard link in the preview folder", false, 1, "it is a file of the source folder"}}) {
        SCOPED_TRACE(setup.what);
        Gallery f;
        write_png(f.source + "/cat.png", pattern(30, 20, 3));
        write_file(f.source + "/cat.webp", precious);
        if (setup.preview_links_to_source) {
            ASSERT_EQ(::symlink(f.source.c_str(), (f.destination + "/prev").c_str()), 0);
        } else {
            std::filesystem::create_directory(f.destination + "/prev");
            ASSERT_EQ(::link((f.source + "/cat.webp").c_str(), (f.destination + "/prev/cat.webp").c_str()), 0);
        }
        const CliRun run = run_cli({f.source, f.destination});
        EXPECT_EQ(run.exit_status, setup.exit_status);
        EXPECT_EQ(read_file(f.source + "/cat.webp"), precious);
        EXPECT_NE(run.err.find(setup.says), std::string::npos) << run.err;
        EXPECT_EQ(read_file(f.source + "/cat.png").substr(1, 3), "PNG");
    }
}

// The window's text box can be emptied; the command line refuses an empty name itself.
TEST(Safety, EmptyImageFolderNameNeverWritesIntoTheRoot) {
    Gallery f;
    const std::string name = "mosaiko-empty-image-dir-probe.png";
    write_png(f.source + "/" + name, pattern(10, 10, 3));
    ASSERT_FALSE(exists("/" + name));

    testing::internal::CaptureStderr();
    const JobRun run = run_job_in_process({f.source, f.destination, ""});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.outcome.kind, mosaiko::JobOutcome::Kind::stopped_early);
    EXPECT_FALSE(exists("/" + name));
    EXPECT_EQ(run.outcome.reason, "the image folder name \"\" is refused: it names no folder inside the destination");
    EXPECT_TRUE(std::filesystem::is_empty(f.destination)) << "refused before anything is written";
}

TEST(Safety, FifoEntryIsRefusedWithoutWaiting) {
    Gallery f;
    ASSERT_EQ(::mkfifo((f.source + "/pipe.png").c_str(), 0600), 0);
    write_png(f.source + "/ok.png", pattern(10, 10, 3));

    const CliRun run = run_cli({f.source, f.destination}, 60);
    EXPECT_EQ(run.exit_status, 1) << "a job that hangs is killed and reported as -1";
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(webp_size(f.destination + "/prev/ok.webp"), (WebPSize{500, 500}));
}

// Opening a device can have effects, and a FIFO is not a picture: entries that are neither files
// nor folders are refused from their type, never opened for reading, by the step nor by an update
// run's check. The kernel reports every open of the FIFO to a watch on it (opening a file only
// to learn its type, O_PATH, opens nothing and is not reported).
TEST(Safety, SpecialFilesAmongTheEntriesAreNeverOpened) {
    Gallery f;
    const std::string fifo = f.source + "/null.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_png(f.source + "/ok.png", pattern(10, 10, 3));
    const mosaiko::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.is_open());
    ASSERT_GE(::inotify_add_watch(watch.get(), fifo.c_str(), IN_OPEN | IN_ACCESS), 0);
    ::setenv("XDG_CACHE_HOME", (f.root / "cache").c_str(), 1);

    for (const char* mode : {"--no-progress", "--update", "--update"}) {
        SCOPED_TRACE(mode);
        const CliRun run = run_cli({mode, f.source, f.destination}, 60);
        EXPECT_EQ(run.exit_status, 1) << run.err;
        EXPECT_NE(run.err.find(mosaiko::quoted_path(fifo) + ": cannot decode the picture: not a regular file"),
                  std::string::npos)
            << run.err;
        char events[4096];
        EXPECT_EQ(::read(watch.get(), events, sizeof events), -1) << "the FIFO was opened";
        EXPECT_EQ(webp_size(f.destination + "/prev/ok.webp"), (WebPSize{500, 500}));
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// A gallery made inside its own source: the destination folder is left out of the listing (said
// once on standard error), so that the job completes, and its next run too.
TEST(Safety, DestinationInsideItsSourceIsLeftOutOfTheListing) {
    Gallery f;
    write_png(f.source + "/a.png", pattern(20, 10, 3));
    const std::string inside = f.source + "/gallery";
    std::filesystem::create_directory(inside);
    ::setenv("XDG_CACHE_HOME", (f.root / "cache").c_str(), 1);
    for (const char* mode : {"--no-progress", "--no-progress", "--update"}) {
        SCOPED_TRACE(mode);
        const CliRun run = run_cli({mode, f.source, inside});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const std::string said = "leaving out \"gallery\", which is the destination folder";
        const std::size_t first = run.err.find(said);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << "said more than once: " << run.err;
        const std::string page = read_file(inside + "/index.html");
        EXPECT_NE(page.find("<a href=\"img/a.png\">"), std::string::npos) << page;
        EXPECT_EQ(page.find("img/gallery"), std::string::npos) << page;
        EXPECT_EQ(read_file(inside + "/img/a.png"), read_file(f.source + "/a.png"));
        EXPECT_TRUE(every_link_reaches_a_file(inside));
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// Opening the page empties it. When that file is one of the user's own entries, reached as the
// source chosen as destination too or through a link, the job stops before touching it.
TEST(Safety, PageThatIsAFileOfTheSourceIsRefused) {
    const std::string own_page = "<html><body>my own page</body></html>\n";
    struct Setup {
        const char* what;
        bool destination_is_source;
    };
    for (const Setup setup : {Setup{"source as destination", true}, Setup{"link to a source file", false}}) {
        SCOPED_TRACE(setup.what);
        Gallery f;
        write_png(f.source + "/a.png", pattern(20, 10, 3));
        write_file(f.source + "/index.html", own_page);
        std::string destination = f.source;
        if (!setup.destination_is_source) {
            destination = f.destination;
            ASSERT_EQ(::symlink((f.source + "/index.html").c_str(), (destination + "/index.html").c_str()), 0);
        }
        const CliRun run = run_cli({f.source, destination});
        EXPECT_EQ(run.exit_status, 3);
        EXPECT_EQ(read_file(f.source + "/index.html"), own_page);
        EXPECT_NE(
            run.err.find(setup.destination_is_source ? "it is a file of the source folder" : "it is a symbolic link"),
            std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A page this program wrote into the source folder is its own to rewrite on the next run.
TEST(Safety, SourceAsDestinationIsRegeneratedOverItsOwnPage) {
    Gallery f;
    write_png(f.source + "/a.png", pattern(20, 10, 3));
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE(run_number);
        const CliRun run = run_cli({f.source, f.source});
        // The gallery's own folders and page are listed too, and fail as pictures.
        EXPECT_EQ(run.exit_status, 1) << run.err;
        const std::string page = read_file(f.source + "/index.html");
        EXPECT_EQ(page.rfind(mosaiko::page_opening, 0), 0u);
        EXPECT_NE(page.find("<a href=\"img/a.png\">"), std::string::npos);
        EXPECT_EQ(webp_size(f.source + "/prev/a.webp"), (WebPSize{500, 250}));
    }
}

// One folder for copies and thumbnails: the copy of "a.webp" and its thumbnail share a path. The
// thumbnail stays, and the copy is refused and reported instead of silently replacing it.
TEST(Safety, CopyOntoItsOwnThumbnailIsRefused) {
    Gallery f;
    write_png(f.source + "/big.png", pattern(640, 480, 3));
    const CliRun make_webp = run_cli({f.source, f.destination});  // a real WebP picture to start from
    ASSERT_EQ(make_webp.exit_status, 0) << make_webp.err;
    std::filesystem::remove(f.source + "/big.png");
    std::filesystem::copy_file(f.destination + "/prev/big.webp", f.source + "/a.webp");
    write_png(f.source + "/b.png", pattern(40, 30, 3));

    const std::string out = f.root / "flat";
    std::filesystem::create_directory(out);
    const CliRun run = run_cli({"--image-dir", "same", "--preview-dir", "same", f.source, out});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("that is its own thumbnail"), std::string::npos) << run.err;
    EXPECT_EQ(webp_size(out + "/same/a.webp"), (WebPSize{500, 375}));  // the thumbnail, not the original
    EXPECT_EQ(read_file(out + "/same/b.png"), read_file(f.source + "/b.png"));
    EXPECT_EQ(webp_size(out + "/same/b.webp"), (WebPSize{500, 375}));
}

// A link in the image folder to an original (hard-link backups such as `cp -al` leave these):
// copying another entry there must not replace the original, not even a read-only one that the
// user owns and the job could make writable. Run as an ordinary user, whom permission bits stop.
namespace {

struct LinkCase {
    const char* name;
    bool symbolic;
    mode_t original_mode;
    const char* message;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkInTheImageFolder : public testing::TestWithParam<LinkCase> {};

}  // namespace

TEST_P(LinkInTheImageFolder, ToAnOriginalIsNeverWrittenThrough) {
    const LinkCase& c = GetParam();
    Gallery f;
    write_png(f.in_source("a.png"), pattern(30, 20, 3, 1));
    write_png(f.in_source("b.png"), pattern(20, 30, 3, 2));
    const std::string original = read_file(f.in_source("a.png"));
    std::filesystem::create_directory(f.destination + "/img");
    if (c.symbolic)
        ASSERT_EQ(::symlink(f.in_source("a.png").c_str(), f.copy("b.png").c_str()), 0);
    else
        ASSERT_EQ(::link(f.in_source("a.png").c_str(), f.copy("b.png").c_str()), 0);
    ASSERT_EQ(::chmod(f.root.path().c_str(), 0755), 0);
    give_to_unprivileged(f.root.path());
    ASSERT_EQ(::chmod(f.in_source("a.png").c_str(), c.original_mode), 0);

    const CliRun run = run_cli_unprivileged({f.source, f.destination});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(read_file(f.in_source("a.png")), original);
    EXPECT_EQ(mode_of(f.in_source("a.png")), c.original_mode);
    EXPECT_NE(run.err.find("cannot create the copy: " + std::string(c.message)), std::string::npos) << run.err;
    EXPECT_EQ(read_file(f.copy("a.png")), original);
    EXPECT_EQ(webp_size(f.thumbnail("b")), (WebPSize{333, 500}));
}

INSTANTIATE_TEST_SUITE_P(
    Safety, LinkInTheImageFolder,
    testing::Values(LinkCase{"HardLink", false, 0644, "it is a file of the source folder"},
                    LinkCase{"HardLinkToAReadOnlyOriginal", false, 0444, "it is a file of the source folder"},
                    LinkCase{"SymbolicLink", true, 0644, "it is a symbolic link"},
                    LinkCase{"SymbolicLinkToAReadOnlyOriginal", true, 0444, "it is a symbolic link"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Something planted where the gallery writes one of its files is refused at once: a FIFO, which
// would make the job wait for a reader for ever, or a symbolic link, which is never followed (to
// someone's notes, say). Folders that are links are the user's choice: see the next test.
namespace {

enum class Planted { fifo, symbolic_link };

struct PlantedCase {
    const char* name;
    Planted planted;
    const char* path;  // in the destination
    int exit_status;
    const char* operation;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

class PlantedAtAGalleryFile : public testing::TestWithParam<PlantedCase> {};

}  // namespace

TEST_P(PlantedAtAGalleryFile, IsRefusedWithoutWaitingOrFollowingIt) {
    const PlantedCase& c = GetParam();
    Gallery f;
    write_png(f.in_source("a.png"), pattern(20, 10, 3));
    std::filesystem::create_directory(f.destination + "/prev");
    std::filesystem::create_directory(f.destination + "/img");
    const std::string victim = f.root / "notes.txt";
    write_file(victim, "someone's notes\n");
    const std::string planted = f.destination + "/" + c.path;
    if (c.planted == Planted::fifo)
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
    else
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);

    const CliRun run = run_cli({f.source, f.destination}, 60);
    EXPECT_EQ(run.exit_status, c.exit_status) << "a job that hangs is killed and reported as -1\n" << run.err;
    EXPECT_NE(run.err.find(c.operation), std::string::npos) << run.err;
    const char* why = c.planted == Planted::fifo ? "it is not a regular file" : "it is a symbolic link";
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_EQ(read_file(victim), "someone's notes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Safety, PlantedAtAGalleryFile,
    testing::Values(
        PlantedCase{"FifoAtTheThumbnail", Planted::fifo, "prev/a.webp", 1, "cannot create the thumbnail"},
        PlantedCase{"FifoAtTheCopy", Planted::fifo, "img/a.png", 1, "cannot create the copy"},
        PlantedCase{"FifoAtThePage", Planted::fifo, "index.html", 3, "cannot open the page"},
        PlantedCase{"SymbolicLinkAtTheThumbnail", Planted::symbolic_link, "prev/a.webp", 1,
                    "cannot create the thumbnail"},
        PlantedCase{"SymbolicLinkAtTheCopy", Planted::symbolic_link, "img/a.png", 1, "cannot create the copy"},
        PlantedCase{"SymbolicLinkAtThePage", Planted::symbolic_link, "index.html", 3, "cannot open the page"}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

TEST(Safety, FoldersThatAreLinksAreFollowed) {
    Gallery f;
    write_png(f.in_source("a.png"), pattern(20, 10, 3));
    const std::string elsewhere = f.root / "other-disk";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory(elsewhere + "/img");
    std::filesystem::create_directory(elsewhere + "/prev");
    ASSERT_EQ(::symlink((elsewhere + "/img").c_str(), (f.destination + "/img").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "/prev").c_str(), (f.destination + "/prev").c_str()), 0);

    const CliRun run = run_cli({f.source, f.destination});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(elsewhere + "/img/a.png"), read_file(f.in_source("a.png")));
    EXPECT_EQ(webp_size(elsewhere + "/prev/a.webp"), (WebPSize{500, 250}));
}

// A copy keeps its original's read, write and execute bits (a private photo stays private) and no
// others: a root job over users' uploads must not make set-user-ID files of root's.
namespace {

class CopyOfAnOriginalWithMode : public testing::TestWithParam<mode_t> {};

}  // namespace

TEST_P(CopyOfAnOriginalWithMode, KeepsOnlyTheReadWriteAndExecuteBits) {
    const mode_t mode = GetParam();
    Gallery f;
    write_png(f.in_source("a.png"), pattern(20, 10, 3));
    ASSERT_EQ(::chmod(f.in_source("a.png").c_str(), mode), 0);
    const CliRun run = run_cli({f.source, f.destination});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(mode_of(f.copy("a.png")), mode & 0777);
    EXPECT_TRUE(every_link_reaches_a_file(f.destination));
}

INSTANTIATE_TEST_SUITE_P(Safety, CopyOfAnOriginalWithMode, testing::Values(0640, 04755, 02755, 01644, 07777),
                         [](const testing::TestParamInfo<mode_t>& info) {
                             char octal[8];
                             std::snprintf(octal, sizeof octal, "%04o", unsigned(info.param));
                             return std::string(octal);
                         });

// Two jobs writing one gallery would garble its page: the second stops before it writes anything.
TEST(Safety, SecondJobIntoALockedDestinationStopsEarly) {
    Gallery f;
    write_png(f.in_source("a.png"), pattern(20, 10, 3));
    ASSERT_EQ(f.run().exit_status, 0);
    const std::string page = f.page();
    {
        mosaiko::UniqueFd held(::open(f.destination.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
        const CliRun run = run_cli({f.source, f.destination});
        EXPECT_EQ(run.exit_status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mosaiko-cli: stopped: another job is writing the gallery in " +
                               mosaiko::quoted_path(f.destination) + "\n");
        EXPECT_EQ(f.page(), page);
    }
    EXPECT_EQ(f.run().exit_status, 0) << "the lock ends with the job that held it";
    EXPECT_TRUE(every_link_reaches_a_file(f.destination));
}

// A folder name is one or more components inside the destination: made with its parents and
// linked as it is made, or refused before anything is written.
TEST(Safety, FolderNamesStayInsideTheDestination) {
    struct Case {
        std::vector<std::string> options;
        int exit_status;
        const char* thumbnail;  // where a.png's thumbnail lands, relative to the destination
        const char* copy;
    };
    const std::vector<Case> cases = {
        {{"--preview-dir", "/mosaiko-absolute-preview-probe"}, 2, nullptr, nullptr},
        {{"--image-dir", "/mosaiko-absolute-image-probe"}, 2, nullptr, nullptr},
        {{"--preview-dir", "../up"}, 2, nullptr, nullptr},
        {{"--image-dir", "a/../../b"}, 2, nullptr, nullptr},
        {{"--image-dir", ""}, 2, nullptr, nullptr},
        {{"--preview-dir", "."}, 2, nullptr, nullptr},
        {{"--preview-dir", "thumbs/small"}, 0, "thumbs/small/a.webp", "img/a.png"},
        {{"--preview-dir", "prev/", "--image-dir", "./copies/all"}, 0, "prev/a.webp", "copies/all/a.png"},
    };
    for (const bool albums : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options.back() + (albums ? " (albums)" : ""));
            Gallery f;
            write_png(f.in_source("a.png"), pattern(20, 10, 3));
            std::vector<std::string> arguments = c.options;
            if (albums) arguments.push_back("--albums");
            arguments.insert(arguments.end(), {f.source, f.destination});
            const CliRun run = run_cli(arguments);
            EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
            EXPECT_FALSE(exists("/mosaiko-absolute-preview-probe"));
            EXPECT_FALSE(exists("/mosaiko-absolute-image-probe"));
            EXPECT_FALSE(exists(f.root / "up"));
            EXPECT_FALSE(exists(f.root / "b"));
            if (c.thumbnail == nullptr) {
                EXPECT_TRUE(std::filesystem::is_empty(f.destination));
                continue;
            }
            EXPECT_EQ(webp_size(f.destination + "/" + c.thumbnail), (WebPSize{500, 250}));
            EXPECT_TRUE(exists(f.destination + "/" + c.copy));
            // The page links the files where they were made.
            const std::string page = read_file(f.destination + "/index.html");
            EXPECT_NE(page.find(std::string("src=\"") + c.thumbnail + "\""), std::string::npos) << page;
            EXPECT_TRUE(every_link_reaches_a_file(f.destination));
        }
}

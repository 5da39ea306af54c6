// Nothing the user did not ask us to write is ever truncated or overwritten, and no entry can
// stall the job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gallery/page.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"
#include "support/job_in_process.h"

using namespace mosaiko::test;

TEST(Safety, ImageFolderThatIsTheSourceKeepsTheOriginals) {
    Gallery f;
    write_png(f.source + "/a.png", pattern(30, 20, 3));
    write_jpeg(f.source + "/b.jpg", pattern(20, 30, 3));
    const std::string a = read_file(f.source + "/a.png");
    const std::string b = read_file(f.source + "/b.jpg");

    const CliRun run = run_cli({"--image-dir", f.source, f.source, f.destination});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(f.source + "/a.png"), a);
    EXPECT_EQ(read_file(f.source + "/b.jpg"), b);
    EXPECT_EQ(webp_size(f.destination + "/prev/a.webp"), (WebPSize{500, 333}));
}

TEST(Safety, ThumbnailThatNamesASourceFileIsRefused) {
    Gallery f;
    write_png(f.source + "/cat.png", pattern(30, 20, 3));
    const std::string precious = "RIFF-but-really-the-user's-own-file";
    write_file(f.source + "/cat.webp", precious);

    // The preview folder is the source folder: cat.png's thumbnail would be source/cat.webp.
    const CliRun run = run_cli({"--preview-dir", "../source", f.source, f.destination});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(f.source + "/cat.webp"), precious);
    EXPECT_NE(run.err.find("it is a file of the source folder"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(f.source + "/cat.png").substr(1, 3), "PNG");
}

// The window's text box can be emptied; the command line refuses an empty name itself.
TEST(Safety, EmptyImageFolderNameNeverWritesIntoTheRoot) {
    Gallery f;
    const std::string name = "mosaiko-empty-image-dir-probe.png";
    write_png(f.source + "/" + name, pattern(10, 10, 3));
    ASSERT_FALSE(exists("/" + name));

    testing::internal::CaptureStderr();
    const JobRun run = run_job_in_process({f.source, f.destination, ""});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.outcome.kind, mosaiko::JobOutcome::Kind::failed);
    EXPECT_FALSE(exists("/" + name));
    EXPECT_NE(err.find("the image folder name is empty"), std::string::npos) << err;
    EXPECT_EQ(webp_size(f.destination + "/prev/mosaiko-empty-image-dir-probe.webp"), (WebPSize{500, 500}));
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
        EXPECT_NE(run.err.find("it is a file of the source folder"), std::string::npos) << run.err;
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

// Something other than a regular file where the gallery writes (a FIFO here) is refused at once:
// opening a FIFO for writing would wait for a reader for ever.
TEST(Safety, NonRegularFileAtAnOutputPathIsRefusedWithoutWaiting) {
    struct Case {
        const char* path;       // in the destination
        int exit_status;
        const char* message;
    };
    const Case cases[] = {
        {"prev/a.webp", 1, "cannot create the thumbnail"},
        {"img/a.png", 1, "cannot create the copy"},
        {"index.html", 3, "cannot open the page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Gallery f;
        write_png(f.source + "/a.png", pattern(20, 10, 3));
        std::filesystem::create_directory(f.destination + "/prev");
        std::filesystem::create_directory(f.destination + "/img");
        ASSERT_EQ(::mkfifo((f.destination + "/" + c.path).c_str(), 0600), 0);
        const CliRun run = run_cli({f.source, f.destination}, 60);
        EXPECT_EQ(run.exit_status, c.exit_status) << "a job that hangs is killed and reported as -1\n" << run.err;
        EXPECT_NE(run.err.find(std::string(c.message)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("it is not a regular file"), std::string::npos) << run.err;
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

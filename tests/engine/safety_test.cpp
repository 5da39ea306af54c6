// Nothing the user did not ask us to write is ever truncated or overwritten, and no entry can
// stall the job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/fixtures.h"
#include "support/gallery_folders.h"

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

TEST(Safety, EmptyImageFolderNameNeverWritesIntoTheRoot) {
    Gallery f;
    const std::string name = "mosaiko-empty-image-dir-probe.png";
    write_png(f.source + "/" + name, pattern(10, 10, 3));
    ASSERT_FALSE(exists("/" + name));

    const CliRun run = run_cli({"--image-dir", "", f.source, f.destination});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(exists("/" + name));
    EXPECT_NE(run.err.find("the image folder name is empty"), std::string::npos) << run.err;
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

// The generation job end to end through the command line, which runs the very job of the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "files/paths.h"
#include "files/quoted.h"
#include "state/store.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"
#include "support/job_in_process.h"
#include "support/site_reader.h"

using namespace mosaiko;
using namespace mosaiko::test;

namespace {

// The page as the job must write it, spelled out here: the header around the stylesheet, one line
// per entry in listing order, the footer.
std::string header(const std::string& stylesheet = Store{}.stylesheet) {
    return "<!DOCTYPE html><html lang=\"en\">\n<head><style>\n" + stylesheet + "\n</style></head>\n<body>\n";
}
const std::string footer = "</body></html>\n";

// Each name's page line with the default folder names: in HTML, `&`, quotes and angle brackets
// escaped; in the link, `%`, `#`, `?` and bytes past ASCII percent-encoded.
const std::map<std::string, std::string> awkward_lines = {
    {"a&b.png", R"(<a href="img/a&amp;b.png"><img src="prev/a&amp;b.webp"></a>)"},
    {"say \"hi\" it's.png",
     R"(<a href="img/say &quot;hi&quot; it&#39;s.png"><img src="prev/say &quot;hi&quot; it&#39;s.webp"></a>)"},
    {"<x>.png", R"(<a href="img/&lt;x&gt;.png"><img src="prev/&lt;x&gt;.webp"></a>)"},
    {"café.png", R"(<a href="img/caf%C3%A9.png"><img src="prev/caf%C3%A9.webp"></a>)"},
    {"holiday #1.png", R"(<a href="img/holiday %231.png"><img src="prev/holiday %231.webp"></a>)"},
    {"100%.png", R"(<a href="img/100%25.png"><img src="prev/100%25.webp"></a>)"},
    {"why?.png", R"(<a href="img/why%3F.png"><img src="prev/why%3F.webp"></a>)"},
};

// A name of letters, digits and dots (no escaping), or one of the awkward names above.
std::string line_of(const std::string& name) {
    if (const auto found = awkward_lines.find(name); found != awkward_lines.end()) return found->second + "\n";
    const std::string stem = name.substr(0, name.rfind('.') == 0 ? name.size() : name.rfind('.'));
    return "<a href=\"img/" + name + "\"><img src=\"prev/" + stem + ".webp\"></a>\n";
}

std::string expected_page(const std::string& source, bool with_footer) {
    std::string page = header();
    for (const auto& name : listing_order(source)) page += line_of(name);
    if (with_footer) page += footer;
    return page;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Replaces the descriptor number of a description line by N, which varies from run to run.
std::string without_fd(const std::string& line) {
    static const std::regex fd("^File \\{ fd: [0-9]+, ");
    return std::regex_replace(line, fd, "File { fd: N, ");
}

std::string description(const std::string& thumbnail_path) {
    return "File { fd: N, path: " + quoted_path(thumbnail_path) + ", read: false, write: true }";
}

// The lines a job prints first, one for each of the gallery's folders.
std::vector<std::string> folder_lines(const Gallery& g) {
    return {"Creating dir " + quoted_path(g.destination + "/prev/"),
            "Creating dir " + quoted_path(g.destination + "/img/")};
}

std::vector<std::string> first_two(const std::vector<std::string>& lines) {
    return std::vector<std::string>(lines.begin(), lines.begin() + std::min<std::size_t>(lines.size(), 2));
}

}  // namespace

TEST(Job, AwkwardNamesGiveTheExactPageThumbnailsCopiesAndLines) {
    Gallery g;
    const std::vector<std::string> names = {"a&b.png",  "say \"hi\" it's.png", "<x>.png",  ".hidden.png",
                                            "café.png", "holiday #1.png",      "100%.png", "why?.png",
                                            "wide.jpg", "archive.tar.png"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Pixels pixels = pattern(40 + std::uint32_t(i), 30, i % 2 ? 4 : 3, unsigned(i));
        if (names[i].ends_with(".jpg"))
            write_jpeg(g.in_source(names[i]), pixels);
        else
            write_png(g.in_source(names[i]), pixels);
    }

    const CliRun run = g.run();
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(g.page(), expected_page(g.source, true));

    const auto out = lines_of(run.out);
    ASSERT_EQ(out.size(), names.size() + 2);
    EXPECT_EQ(first_two(out), folder_lines(g));
    std::vector<std::string> descriptions, expected_descriptions;
    for (std::size_t i = 2; i < out.size(); ++i) descriptions.push_back(without_fd(out[i]));
    for (const auto& name : names) {
        expected_descriptions.push_back(description(g.thumbnail(std::string(stem_of(name)))));
        EXPECT_EQ(webp_size(g.thumbnail(std::string(stem_of(name)))).width, 500) << name;
        EXPECT_EQ(read_file(g.copy(name)), read_file(g.in_source(name))) << name;
    }
    EXPECT_EQ(sorted(descriptions), sorted(expected_descriptions));
    EXPECT_TRUE(every_link_reaches_a_file(g.destination));
}

TEST(Job, EmptySourceGivesHeaderAndFooterAndBothFolders) {
    Gallery g;
    const CliRun run = g.run();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(g.page(), header() + footer);
    EXPECT_TRUE(every_link_reaches_a_file(g.destination));
    EXPECT_TRUE(std::filesystem::is_directory(g.destination + "/prev"));
    EXPECT_TRUE(std::filesystem::is_directory(g.destination + "/img"));
    EXPECT_EQ(lines_of(run.out), folder_lines(g));
}

TEST(Job, FailingEntriesLeaveEveryOtherThumbnailAndNoFooter) {
    Gallery g;
    for (int i = 0; i < 6; ++i) write_png(g.in_source("p" + std::to_string(i) + ".png"), pattern(20, 10, 3));
    std::filesystem::create_directory(g.in_source("holiday"));
    write_file(g.in_source("notes.txt"), "not a picture");

    const CliRun run = g.run();
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(g.page(), expected_page(g.source, false));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(webp_size(g.thumbnail("p" + std::to_string(i))), (WebPSize{500, 250}));
        EXPECT_TRUE(exists(g.copy("p" + std::to_string(i) + ".png")));
    }
    // The failed entries leave their empty thumbnails and no copy.
    EXPECT_EQ(read_file(g.thumbnail("holiday")), "");
    EXPECT_EQ(read_file(g.thumbnail("notes")), "");
    EXPECT_FALSE(exists(g.copy("notes.txt")));
    const auto err = lines_of(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    const std::string both = run.err;
    EXPECT_NE(both.find(quoted_path(g.in_source("holiday")) + ": cannot decode the picture: not a regular file"),
              std::string::npos)
        << both;
    EXPECT_NE(both.find(quoted_path(g.in_source("notes.txt")) +
                        ": cannot decode the picture: unsupported picture format \"txt\""),
              std::string::npos)
        << both;
}

TEST(Job, NameThatIsNotUtf8StopsTheListingBeforeAnyStep) {
    Gallery g;
    for (int i = 0; i < 4; ++i) write_png(g.in_source("p" + std::to_string(i) + ".png"), pattern(8, 8, 3));
    const std::string bad = "bad\xFF.png";
    write_png(g.in_source(bad), pattern(8, 8, 3));

    const CliRun run = g.run();
    EXPECT_EQ(run.exit_status, 1);
    std::string page = header();
    for (const auto& name : listing_order(g.source)) {
        if (name == bad) break;
        page += line_of(name);
    }
    EXPECT_EQ(g.page(), page);
    EXPECT_EQ(lines_of(run.out), folder_lines(g)) << "no step may run";
    EXPECT_NE(run.err.find("\\xFF"), std::string::npos) << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 1u);
}

TEST(Job, MissingDestinationWritesAndPrintsNothing) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(8, 8, 3));
    const std::string gone = g.root / "no-such-folder";
    const CliRun run = run_cli({g.source, gone});
    EXPECT_EQ(run.exit_status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines_of(run.err), std::vector<std::string>{"mosaiko-cli: stopped: cannot open the destination folder " +
                                                          quoted_path(gone) + ": No such file or directory"});
    EXPECT_FALSE(exists(gone));
}

// The job empties the page before it lists the source; a source it cannot list leaves the header.
TEST(Job, UnlistableSourceLeavesTheHeaderAloneAndNoFolders) {
    Gallery g;
    const std::string not_a_folder = g.root / "a-file";
    write_file(not_a_folder, "not a folder");
    const JobRun run = run_job_in_process({not_a_folder, g.destination});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.outcome.kind, JobOutcome::Kind::stopped_early);
    EXPECT_NE(run.outcome.reason.find("cannot list the source folder"), std::string::npos) << run.outcome.reason;
    EXPECT_EQ(g.page(), header());
    EXPECT_FALSE(exists(g.destination + "/prev"));
    EXPECT_FALSE(exists(g.destination + "/img"));
}

// So the command line opens SOURCE for listing before the job starts: an existing but unreadable
// folder is bad usage, and an existing gallery keeps its page.
TEST(Job, UnreadableSourceIsRefusedBeforeThePageIsTouched) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(8, 8, 3));
    ASSERT_EQ(g.run().exit_status, 0);
    const std::string page = g.page();
    const std::string locked = g.root / "locked";
    std::filesystem::create_directory(locked);
    ASSERT_EQ(::chmod(locked.c_str(), 0300), 0);
    ASSERT_EQ(::chmod(g.root.path().c_str(), 0777), 0);
    for (const std::string& path : {g.root.path().string(), g.destination, locked})
        ASSERT_EQ(::chown(path.c_str(), unprivileged_uid(), gid_t(-1)), 0);
    const CliRun run = run_cli_unprivileged({locked, g.destination});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(g.page(), page);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot list " + quoted_path(locked) + ": Permission denied"), std::string::npos) << run.err;
}

TEST(Job, SecondRunRewritesThePageAndPrintsTheFolderLinesAgain) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(8, 8, 3));
    ASSERT_EQ(g.run().exit_status, 0);
    write_file(g.destination + "/index.html", std::string(100000, 'x'));  // longer than the page
    const CliRun second = g.run();
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(g.page(), expected_page(g.source, true));
    EXPECT_TRUE(every_link_reaches_a_file(g.destination));
    const auto out = lines_of(second.out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(first_two(out), folder_lines(g));
}

TEST(Job, EntriesSharingAStemLeaveOneCompleteThumbnail) {
    Gallery g;
    write_png(g.in_source("photo.png"), pattern(300, 200, 4));
    write_jpeg(g.in_source("photo.jpg"), pattern(200, 300, 3));
    write_png(g.in_source("photo.x.png"), pattern(10, 10, 3));  // stem "photo.x": a different path
    const CliRun run = g.run();
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const WebPSize size = webp_size(g.thumbnail("photo"));
    EXPECT_TRUE(size == (WebPSize{500, 333}) || size == (WebPSize{333, 500})) << size.width << "x" << size.height;
    EXPECT_EQ(read_file(g.copy("photo.png")), read_file(g.in_source("photo.png")));
    EXPECT_EQ(read_file(g.copy("photo.jpg")), read_file(g.in_source("photo.jpg")));
    EXPECT_TRUE(every_link_reaches_a_file(g.destination));
}

// Every step empties the thumbnail before it reads its entry, so an entry that fails after a
// sibling of the same stem succeeded must not leave the shared thumbnail empty: think of a
// phone's IMG_0001.JPG beside its IMG_0001.MOV, listed in either order.
TEST(Job, AFailingEntryKeepsTheThumbnailOfItsStemSiblingWhole) {
    Gallery g;
    constexpr int groups = 12;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "s" + std::to_string(i);
        write_png(g.in_source(stem + ".png"), pattern(30, 20, 3));
        // Each sibling fails in its decoder (AVIF for half the groups, JPEG for the others).
        write_file(g.in_source(stem + (i % 2 ? ".avif" : ".jpg")), "not a picture");
    }
    const auto order = listing_order(g.source);
    const auto position = [&](const std::string& name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    bool failing_entry_comes_last = false;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "s" + std::to_string(i);
        failing_entry_comes_last |= position(stem + ".png") < position(stem + (i % 2 ? ".avif" : ".jpg"));
    }
    if (!failing_entry_comes_last) GTEST_SKIP() << "the system listed every failing entry first";

    const CliRun run = g.run();
    EXPECT_EQ(run.exit_status, 1);
    for (int i = 0; i < groups; ++i)
        EXPECT_EQ(webp_size(g.thumbnail("s" + std::to_string(i))), (WebPSize{500, 333})) << i;
    EXPECT_EQ(lines_of(run.err).size(), std::size_t(groups)) << run.err;  // one per failed entry, nothing more
}

TEST(Job, StylesheetAndFolderNamesReachThePage) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(8, 8, 3));
    const std::string css = g.root / "style.css";
    write_file(css, "body { color: red; }\n");
    const CliRun run = g.run({"--stylesheet", css, "--image-dir", "full", "--preview-dir", "small", "--thumbnail-size",
                              "64", "--quality", "90"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(g.page(),
              header("body { color: red; }\n") + "<a href=\"full/a.png\"><img src=\"small/a.webp\"></a>\n" + footer);
    EXPECT_EQ(webp_size(g.destination + "/small/a.webp"), (WebPSize{64, 64}));
    EXPECT_TRUE(exists(g.destination + "/full/a.png"));
    EXPECT_TRUE(every_link_reaches_a_file(g.destination));
}

TEST(Job, DestinationThatIsNotUtf8FailsEveryStepBeforeWriting) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(8, 8, 3));
    write_png(g.in_source("b.png"), pattern(8, 8, 3));
    const std::string odd = g.root / "d\xFE";
    std::filesystem::create_directory(odd);
    const CliRun run = run_cli({g.source, odd});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(lines_of(run.out).size(), 2u) << run.out;
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(odd + "/prev"));
    EXPECT_TRUE(std::filesystem::is_empty(odd + "/img"));
}

// A script may start the command with its output streams closed (`>&- 2>&-`): the numbers 1 and
// 2 are then free, and the page or a thumbnail must not take them and receive the job's lines.
TEST(Job, ClosedOutputStreamsLeaveTheGalleryFilesClean) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(30, 20, 3));
    write_file(g.in_source("notes.txt"), "not a picture");
    EXPECT_EQ(run_cli_without_output({g.source, g.destination}), 1);
    EXPECT_EQ(g.page(), expected_page(g.source, false));
    EXPECT_EQ(webp_size(g.thumbnail("a")), (WebPSize{500, 333}));
    EXPECT_EQ(read_file(g.copy("a.png")), read_file(g.in_source("a.png")));
    EXPECT_EQ(read_file(g.thumbnail("notes")), "");
}

// `mosaiko-cli … | head` whose reader has gone: each step's description line cannot be written,
// so each step fails and says so, instead of the program ending silently mid-job.
TEST(Job, AReaderThatGoesAwayFailsTheStepsInsteadOfEndingTheProgram) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(20, 10, 3));
    write_png(g.in_source("b.png"), pattern(20, 10, 3));
    const CliRun run = run_cli_into_broken_pipe({g.source, g.destination});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 2u) << run.err;
    EXPECT_NE(run.err.find(quoted_path(g.in_source("a.png")) + ": cannot write to standard output: Broken pipe"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(g.page(), expected_page(g.source, false));
}

// A copy takes its original's permission bits; a read-only original (a card import, an archive)
// thus leaves a read-only copy, which the next run into the same gallery must still replace.
TEST(Job, ASecondRunReplacesTheCopyOfAReadOnlyOriginal) {
    Gallery g;
    write_png(g.in_source("a.png"), pattern(20, 10, 3));
    ASSERT_EQ(::chmod(g.in_source("a.png").c_str(), 0444), 0);
    std::filesystem::permissions(g.root.path(), std::filesystem::perms::all);
    give_to_unprivileged(g.root.path());

    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE(run_number);
        const CliRun run = run_cli_unprivileged({g.source, g.destination});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(g.copy("a.png")), read_file(g.in_source("a.png")));
        EXPECT_EQ(mode_of(g.copy("a.png")), 0444u);
        EXPECT_TRUE(every_link_reaches_a_file(g.destination));
    }
}

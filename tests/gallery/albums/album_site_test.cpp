// mosaiko-cli --albums on a folder tree like the ones people have: photos dated out of name order,
// undated pictures, sidecars and litter, hidden and NAS folders, an empty folder, a folder loop,
// a shared stem and a damaged picture. The pages are read back as a browser would follow them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/exif_block.h"
#include "support/fixtures.h"
#include "state/store.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A JPEG of `pixels` taken at `date` ("YYYY:MM:DD HH:MM:SS") on a camera whose clock was set to
// `offset` ("+09:00"; none when empty).
void write_dated_jpeg(const std::string& path, const test::Pixels& pixels, const std::string& date,
                      const std::string& offset = "") {
    // The offset tag is left out altogether when none is given, as with a camera that records no
    // time zone; it is not written as an empty text.
    std::vector<test::ExifTag> tags = {{test::date_time_original, date}};
    if (!offset.empty()) tags.push_back({test::offset_time_original, offset});
    // The picture is encoded to disk first, then read back, given its Exif block and written over
    // itself, because the block is put into finished JPEG bytes.
    test::write_jpeg(path, pixels);
    test::write_file(path, test::jpeg_with_exif(test::read_file(path), test::exif_block({}, tags)));
}

// Sets access and modification time alike. A failed assertion returns from this helper alone; the
// calling test is marked as failed but runs on.
void set_modified(const std::string& path, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What one image element says about itself. An attribute that is missing leaves its field empty or
// 0.
struct Img {
    std::string src, alt;
    int width = 0, height = 0;
};

// Looks for each attribute separately, so their order in the element does not matter. Values are
// returned as written, still encoded, so a source has to go through link_to_path before it can be
// used as a file path.
std::vector<Img> images_of(const std::string& page) {
    std::vector<Img> images;
    const std::regex img(R"(<img ([^>]*)>)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        Img image;
        std::smatch m;
        if (std::regex_search(attributes, m, std::regex(R"(src="([^"]*)\")"))) image.src = m[1];
        if (std::regex_search(attributes, m, std::regex(R"(alt="([^"]*)\")"))) image.alt = m[1];
        if (std::regex_search(attributes, m, std::regex(R"(width="(\d+)\")"))) image.width = std::stoi(m[1]);
        if (std::regex_search(attributes, m, std::regex(R"(height="(\d+)\")"))) image.height = std::stoi(m[1]);
        images.push_back(image);
    }
    return images;
}

// Builds a fresh source tree and an empty destination for each test, with the cache folder inside
// the same temporary root, so that no test sees what another one recorded. Tests change the tree
// as they need and call run as often as they like; later runs find the cache and the site of the
// earlier ones.
class AlbumSite : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        // The empty entry creates the source folder itself. "/empty/deeper" creates both levels,
        // giving a branch without a single picture.
        for (const char* folder : {"", "/Day 2", "/Day 10", "/empty/deeper", "/.hidden", "/@eaDir", "/#recycle"})
            fs::create_directories(source + folder);
        fs::create_directories(destination);
        // Taken in the opposite order of their names.
        write_dated_jpeg(source + "/b taken first.jpg", test::pattern(64, 48, 3, 1), "2019:05:01 10:00:00");
        write_dated_jpeg(source + "/a taken second.jpg", test::pattern(48, 64, 3, 2), "2019:05:01 12:00:00");
        // Undated: by modification time, one before the dated photos and one after.
        test::write_png(source + "/screenshot.png", test::pattern(80, 40, 3, 3));
        // Older than both dated photos, so by time this picture comes first although its name
        // sorts last.
        set_modified(source + "/screenshot.png", 946684800);  // 2000
        // One stem, two files: one tile, linking the JPEG.
        test::write_png(source + "/IMG_7.png", test::pattern(30, 30, 3, 4));
        // Both files are given the same time below, so the place of their shared tile does not
        // depend on which of the two supplies it.
        test::write_jpeg(source + "/IMG_7.jpg", test::pattern(30, 30, 3, 4));
        set_modified(source + "/IMG_7.png", 1893456000);  // 2030
        set_modified(source + "/IMG_7.jpg", 1893456000);
        // Begins with the two bytes that open a JPEG but holds no image after them, so it is taken
        // for a picture and then fails to decode.
        test::write_file(source + "/damaged.jpg", "\xFF\xD8 cut short");
        // Sidecars and litter.
        test::write_file(source + "/b taken first.xmp", "<x:xmpmeta/>");
        test::write_file(source + "/Thumbs.db", "litter");
        test::write_file(source + "/.DS_Store", "litter");
        test::write_file(source + "/._b taken first.jpg", "AppleDouble");
        test::write_file(source + "/empty/deeper/readme.txt", "no pictures here");
        // These are valid pictures, so nothing but the name of their folder can keep them off the
        // site.
        for (const char* folder : {"/.hidden", "/@eaDir", "/#recycle"})
            test::write_jpeg(source + folder + "/left out.jpg", test::pattern(16, 16, 3, 5));
        test::write_png(source + "/Day 2/d.png", test::pattern(40, 20, 3, 6));
        test::write_png(source + "/Day 10/c.png", test::pattern(20, 40, 3, 7));
        // A relative link resolves from the folder that holds it, so it points back to the source
        // folder. A scan that followed it would enter "Day 2" again through its own subfolder,
        // without end.
        fs::create_directory_symlink("..", source + "/Day 2/loop");
    }

    // Extra options go before the two folders, which stay the last arguments. Progress output is
    // switched off so that the error stream holds plain lines the tests can search.
    test::CliRun run(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--albums", "--no-progress", "--thumbnail-size", "64"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(), {source, destination});
        return test::run_cli(arguments);
    }

    // Declared before the two paths because members are initialised in order of declaration and
    // both paths are made from it. The last part of the source path, "Holiday", is the title
    // expected on the top page.
    TempDir root;
    const std::string source = root / "Holiday";
    const std::string destination = root / "site";
};

TEST_F(AlbumSite, PagesListEveryPictureInOrderAndNothingElse) {
    const test::CliRun made = run();
    // One picture that cannot be read is enough for status 1, even though the pages and the other
    // pictures are made.
    EXPECT_EQ(made.exit_status, 1) << made.err;  // the damaged picture
    // The visible folders hold eight picture files: six at the top, counting both IMG_7 files and
    // the damaged one, and one in each Day folder. Without the damaged one, 7 are made. The run
    // time differs from run to run and is masked before comparing.
    EXPECT_NE(test::with_run_time_masked(made.err).find(
                  "mosaiko-cli: albums: 7 pictures made, 0 up to date (8 pictures, 0 films, in 3 albums; 3 files "
                  "left out; … s)\n"),
              std::string::npos)
        << made.err;
    EXPECT_NE(made.err.find("damaged.jpg"), std::string::npos) << made.err;
    // Whatever part of the job said it, one program said it.
    for (const std::string& line : test::lines_of(made.err)) EXPECT_TRUE(line.starts_with("mosaiko-cli: ")) << line;

    for (const char* page : {"/index.html", "/Day 2/index.html", "/Day 10/index.html"})
        EXPECT_TRUE(test::exists(destination + page)) << page;
    // "empty" holds no picture at any depth and so gets no folder in the site. The loop must not
    // appear as an album either.
    for (const char* absent : {"/empty", "/.hidden", "/@eaDir", "/#recycle", "/Day 2/loop"})
        EXPECT_FALSE(fs::exists(destination + absent)) << absent;

    const std::string top = test::read_file(destination + "/index.html");
    EXPECT_NE(top.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(top.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    EXPECT_NE(top.find("<title>Holiday</title>"), std::string::npos);
    // IMG_7.png is on this list because its tile links the JPEG of the same stem.
    for (const char* left_out : {"xmp", "Thumbs", "DS_Store", "._b", "left out", "damaged", "IMG_7.png", "empty"})
        EXPECT_EQ(top.find(left_out), std::string::npos) << left_out;

    // Sub-albums first, in natural order, then the pictures in the order they were taken.
    EXPECT_LT(top.find("Day 2/index.html"), top.find("Day 10/index.html"));
    // Needed beside the comparison above: if "Day 10" were missing, find would return the largest
    // possible value and the comparison would still pass.
    EXPECT_NE(top.find("Day 10/index.html"), std::string::npos);
    std::vector<std::string> pictures;
    // Covers of sub-albums have an empty alt text, so this leaves the picture tiles alone.
    for (const Img& image : images_of(top))
        if (!image.alt.empty()) pictures.push_back(image.alt);
    // In order of time: 2000 by file date, 10:00 and 12:00 on the same day in 2019 by Exif, then
    // 2030 by file date. Sorted by name, "a taken second.jpg" would stand before "b taken
    // first.jpg".
    EXPECT_EQ(pictures,
              (std::vector<std::string>{"screenshot.png", "b taken first.jpg", "a taken second.jpg", "IMG_7.jpg"}));
}

TEST_F(AlbumSite, EveryLinkResolvesInsideTheSiteAndImagesHaveTheirThumbnailsSizes) {
    run();
    const fs::path site = fs::canonical(destination);
    EXPECT_TRUE(test::every_link_reaches_a_file(site));
    for (const char* page_name : {"index.html", "Day 2/index.html", "Day 10/index.html"}) {
        const fs::path page = site / page_name;
        const std::string html = test::read_file(page);
        for (const Img& image : images_of(html)) {
            // A source is an encoded link relative to its page, so it is decoded and joined to the
            // page's own folder, not to the site's top.
            const test::WebPSize real = test::webp_size((page.parent_path() / test::link_to_path(image.src)).string());
            EXPECT_EQ(image.width, real.width) << page_name << ": " << image.src;
            EXPECT_EQ(image.height, real.height) << page_name << ": " << image.src;
            // An element without sizes reads as 0 by 0; this keeps two zeros from passing as
            // agreement.
            EXPECT_GT(real.width, 0) << image.src;
        }
    }
    // The way up from a sub-album, and its copy a byte-for-byte copy.
    EXPECT_NE(test::read_file(destination + "/Day 10/index.html").find("href=\"../index.html\""), std::string::npos);
    // The copy is the original file and not a picture encoded again.
    EXPECT_EQ(test::read_file(destination + "/Day 10/img/c.png"), test::read_file(source + "/Day 10/c.png"));
}

TEST_F(AlbumSite, AnUnchangedTreeIsLeftByteForByteAndNothingIsMadeAgain) {
    run();
    // A snapshot of the whole destination, taken before the second run, so a page rewritten with
    // other content or an added file would show.
    const auto before = test::tree_of(destination);
    const test::CliRun again = run();
    EXPECT_EQ(test::tree_of(destination), before);
    // Only the damaged picture, which is never recorded, is tried again.
    EXPECT_NE(again.err.find("mosaiko-cli: albums: 0 pictures made, 7 up to date ("), std::string::npos) << again.err;
}

TEST_F(AlbumSite, PruneRemovesExactlyWhatItMadeForWhatIsGone) {
    run();
    // Put among the files the program made, so pruning has to go by what it recorded and cannot
    // simply clear out whatever in the folder has no source.
    test::write_file(destination + "/img/my own.jpg", "the user's");
    test::write_file(destination + "/notes.txt", "the user's");
    // Two kinds of loss: a single picture, whose copy and thumbnail must go, and a whole album,
    // whose folder must go with its page.
    fs::remove(source + "/a taken second.jpg");
    fs::remove_all(source + "/Day 10");
    // The same run brings the pages up to date and prunes, so the top page must already have lost
    // its link to the removed album.
    const test::CliRun pruned = run({"--prune"});
    EXPECT_NE(pruned.err.find("prune: removed"), std::string::npos) << pruned.err;
    for (const char* gone : {"/img/a taken second.jpg", "/prev/a taken second.webp", "/Day 10"})
        EXPECT_FALSE(fs::exists(destination + gone)) << gone;
    for (const char* kept : {"/img/my own.jpg", "/notes.txt", "/img/b taken first.jpg", "/Day 2/index.html"})
        EXPECT_TRUE(fs::exists(destination + kept)) << kept;
    EXPECT_EQ(test::read_file(destination + "/index.html").find("Day 10/"), std::string::npos);
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));
}

TEST_F(AlbumSite, ANameThatIsNotUtf8IsLeftOutWithOneDiagnosticAndTheRestIsMade) {
    // Removed so that the exit status of 1 below can come from the names alone.
    fs::remove(source + "/damaged.jpg");
    test::write_png(source + "/caf\xE9.png", test::pattern(8, 8, 3, 9));  // Latin-1, not UTF-8
    // The picture inside has a plain name; it is left out because its folder's name cannot be
    // written into a page.
    fs::create_directories(source + "/f\xEAte");
    test::write_png(source + "/f\xEAte/inside.png", test::pattern(8, 8, 3, 10));
    const test::CliRun made = run();
    EXPECT_EQ(made.exit_status, 1) << made.err;
    std::size_t lines = 0;
    // The comparison counts as 1 or 0, so this adds up the matching lines.
    for (const std::string& line : test::lines_of(made.err)) lines += line.find("not valid UTF-8") != std::string::npos;
    // One for the picture and one for the folder. The picture inside that folder gets no line of
    // its own.
    EXPECT_EQ(lines, 2u) << made.err;
    EXPECT_FALSE(fs::exists(destination + "/f\xEAte"));
    EXPECT_FALSE(fs::exists(destination + "/img/caf\xE9.png"));
    EXPECT_TRUE(fs::exists(destination + "/img/b taken first.jpg"));
    EXPECT_TRUE(fs::exists(destination + "/Day 10/index.html"));
    EXPECT_TRUE(test::every_link_reaches_a_file(destination));
}

// Each picture tile of a page, in page order: its file name and the day its caption shows.
std::vector<std::pair<std::string, std::string>> captions_of(const std::string& page) {
    std::vector<std::pair<std::string, std::string>> captions;
    // Requires the viewer's name attribute in the link, which skips breadcrumbs and sub-albums.
    const std::regex link(R"(<a ([^>]*data-name="[^>]*)>)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        std::smatch name, date;
        std::regex_search(attributes, name, std::regex(R"(data-name="([^"]*)\")"));
        std::regex_search(attributes, date, std::regex(R"(data-date="([^"]*)\")"));
        // A search that fails leaves its result empty, so a tile without a date is listed with an
        // empty day instead of being dropped.
        captions.emplace_back(name[1], date.empty() ? "" : date[1].str());
    }
    return captions;
}

// A photo's day is the day on its camera's clock, whichever side of UTC the camera was; the
// offset only orders photos taken in different zones, by the instants they were taken.
TEST(AlbumCaptions, ShowTheDayOnTheCamerasClockAndSortByTheInstant) {
    TempDir root;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    fs::create_directories(root / "src");
    struct Photo {
        const char* name;
        const char* clock;
        const char* offset;
    };
    // In UTC: 31 May 23:00, 31 May 23:30, 2 June 02:00; the last, without an offset, as written.
    const Photo photos[] = {
        {"b tokyo.jpg", "2024:06:01 08:00:00", "+09:00"},
        {"a london.jpg", "2024:06:01 00:30:00", "+01:00"},
        {"c california.jpg", "2024:06:01 19:00:00", "-07:00"},
        {"d no offset.jpg", "2024:06:01 23:30:00", ""},
    };
    // A different seed for each photo, so that no two files have the same pixels.
    unsigned seed = 1;
    for (const Photo& photo : photos)
        write_dated_jpeg(root / "src/" + photo.name, test::pattern(32, 24, 3, seed++), photo.clock, photo.offset);
    // Tokyo's 08:00 less 9 hours comes before London's 00:30 less 1 hour, and California's 19:00
    // plus 7 hours falls on the next day, after 23:30. By the clocks alone London would be first
    // and California third. The day shown is 1 June for all four, although three of the instants
    // lie on another day in UTC.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b tokyo.jpg", "2024-06-01"},
        {"a london.jpg", "2024-06-01"},
        {"d no offset.jpg", "2024-06-01"},
        {"c california.jpg", "2024-06-01"},
    };
    const std::vector<std::string> arguments = {"--albums", "--no-progress", root / "src", root / "site"};
    const test::CliRun made = test::run_cli(arguments);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(captions_of(test::read_file(root / "site/index.html")), expected);
    // Made again from the record, without decoding a picture: the same days.
    fs::remove(root / "site/index.html");
    // The page is gone but pictures and record are still there: the run has to write the page
    // again while reporting no picture made.
    const test::CliRun again = test::run_cli(arguments);
    // Compares the complete error output, so a single extra warning would fail. It also fixes the
    // singular "1 album".
    EXPECT_EQ(test::with_run_time_masked(again.err),
              "mosaiko-cli: albums: 0 pictures made, 4 up to date (4 pictures, 0 films, in 1 album; 0 files left out; "
              "… s)\n");
    EXPECT_EQ(captions_of(test::read_file(root / "site/index.html")), expected);
    EXPECT_TRUE(test::every_link_reaches_a_file(root / "site"));
}

TEST(PlainGalleryPrune, UpdateWithPruneRemovesTheFilesOfAGoneEntryOnly) {
    TempDir root;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    fs::create_directories(root / "src");
    fs::create_directories(root / "site");
    test::write_png(root / "src/kept.png", test::pattern(8, 8, 3, 1));
    test::write_png(root / "src/gone.png", test::pattern(8, 8, 3, 2));
    // The first run has to record what it writes; the prune below works from that.
    ASSERT_EQ(test::run_cli({"--update", "--no-progress", root / "src", root / "site"}).exit_status, 0);
    // Has no source either, just like the removed entry, but the program did not write it and so
    // must leave it alone.
    test::write_file(root / "site/img/mine.png", "the user's");
    fs::remove(root / "src/gone.png");
    const test::CliRun pruned = test::run_cli({"--update", "--prune", "--no-progress", root / "src", root / "site"});
    EXPECT_EQ(pruned.exit_status, 0) << pruned.err;
    // The two files are the copy gone.png and its thumbnail gone.webp.
    EXPECT_NE(pruned.err.find("mosaiko-cli: prune: removed 2 files\n"), std::string::npos) << pruned.err;
    EXPECT_FALSE(fs::exists(root / "site/img/gone.png"));
    EXPECT_FALSE(fs::exists(root / "site/prev/gone.webp"));
    EXPECT_TRUE(fs::exists(root / "site/img/mine.png"));
    EXPECT_TRUE(fs::exists(root / "site/img/kept.png"));
    EXPECT_TRUE(test::every_link_reaches_a_file(root / "site"));
    // Without --albums or --update nothing knows what was written: a usage error.
    EXPECT_EQ(test::run_cli({"--prune", root / "src", root / "site"}).exit_status, 2);
}

// The site holds a file in the place of a copy, but the cache is new and nothing recorded says who
// wrote it. Pruning then leaves it, says so, and still ends with status 0, while the album itself
// is made as usual.
TEST(AlbumSiteWithoutRecord, PruneRemovesNothingAndSaysSo) {
    TempDir root;
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    fs::create_directories(root / "src");
    fs::create_directories(root / "site/img");
    test::write_png(root / "src/a.png", test::pattern(8, 8, 3, 1));
    test::write_file(root / "site/img/old.png", "made by someone");
    const test::CliRun run = test::run_cli({"--albums", "--prune", "--no-progress", root / "src", root / "site"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("prune: nothing removed"), std::string::npos) << run.err;
    EXPECT_TRUE(test::exists(root / "site/img/old.png"));
    EXPECT_TRUE(test::every_link_reaches_a_file(root / "site"));
}

// --stylesheet with --albums is the album pages' whole stylesheet, whatever its text: even the
// plain page's built-in one, which an album page could otherwise not be given.
TEST(AlbumSiteStylesheet, IsTheStylesheetFileAsItIs) {
    // The default value of a fresh Store is the plain page's built-in stylesheet.
    const std::string plain_default = Store{}.stylesheet;
    for (const std::string& css : {std::string("main { color: red; }\n"), plain_default}) {
        SCOPED_TRACE(css);
        // Created anew for each stylesheet, so the second pass starts without the first one's site
        // or cache.
        TempDir root;
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(root / "src");
        test::write_png(root / "src/a.png", test::pattern(8, 8, 3, 1));
        test::write_file(root / "mine.css", css);
        const test::CliRun run = test::run_cli(
            {"--albums", "--no-progress", "--stylesheet", root / "mine.css", root / "src", root / "site"});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const std::string page = test::read_file(root / "site/index.html");
        // The text must stand unchanged between two line breaks. The first stylesheet ends in a
        // line break of its own, so an empty line follows it in the page.
        EXPECT_NE(page.find("<style>\n" + css + "\n</style>"), std::string::npos) << page;
        // The album pages' built-in stylesheet contains this rule, so its absence shows that the
        // file replaced that stylesheet and was not added to it.
        EXPECT_EQ(page.find("display: grid"), std::string::npos) << page;
    }
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace mosaiko

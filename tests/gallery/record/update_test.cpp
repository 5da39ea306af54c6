// mosaiko-cli --update: after each change to the source, the gallery or the settings, an update
// run leaves the destination byte for byte (contents and permission bits) as a full run leaves it,
// and makes only what changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A binary PPM of 40 × 30: its size never changes with its content.
std::string ppm(unsigned seed) {
    const test::Pixels pixels = test::pattern(40, 30, 3, seed);
    return "P6\n40 30\n255\n" + std::string(pixels.samples.begin(), pixels.samples.end());
}

std::size_t file_lines(const std::string& out) {
    const std::vector<std::string> lines = test::lines_of(out);
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.rfind("File {", 0) == 0; });
}

class Update : public ::testing::Test {
public:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(source);
        fs::create_directories(destination);
        test::write_file(source + "/a.ppm", ppm(1));
        test::write_jpeg(source + "/b.jpg", test::pattern(64, 48, 3, 2));
        test::write_png(source + "/c.png", test::pattern(50, 70, 4, 3));
        test::write_png(source + "/d.png", test::pattern(30, 30, 3, 4));
        test::write_file(source + "/broken.png", "not a picture");  // fails, and is retried every run
    }

    // An update run into the destination, checked against a full run into a copy of the
    // destination as it was before. Answers the update run.
    test::CliRun update_and_compare() {
        const std::string full = root / ("full-" + std::to_string(++runs));
        fs::copy(destination, full, fs::copy_options::recursive);
        std::vector<std::string> update_arguments = settings, full_arguments = settings;
        update_arguments.insert(update_arguments.end(), {"--update", source, destination});
        full_arguments.insert(full_arguments.end(), {source, full});
        const test::CliRun updated = test::run_cli(update_arguments);
        const test::CliRun made = test::run_cli(full_arguments);
        EXPECT_EQ(updated.exit_status, made.exit_status) << updated.err;
        EXPECT_EQ(test::tree_of(destination), test::tree_of(full));
        fs::remove_all(full);
        return updated;
    }

    TempDir root;
    const std::string source = root / "src";
    const std::string destination = root / "dst";
    std::vector<std::string> settings{"--no-progress"};
    int runs = 0;
};

// Changes one byte of the gallery file at `path`, then puts its modification time back, as a
// careful hand edit (or `touch -r`) does: its size and times are those recorded.
void edit_keeping_size_and_time(Update&, const std::string& path, std::size_t at) {
    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    std::string bytes = test::read_file(path);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    test::write_file(path, bytes);
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Change {
    const char* what;
    std::function<void(Update&)> apply;
    std::size_t thumbnails_written;  // File lines of the update run, the broken entry's included
};

TEST_F(Update, EveryChangeLeavesTheGalleryAsAFullRunDoesAndMakesOnlyWhatChanged) {
    const std::string record_folder = root / "cache/mosaiko";
    const auto record = [&] { return fs::directory_iterator(record_folder)->path().string(); };
    const std::vector<Change> changes = {
        {"the first run: no record", [](Update&) {}, 5},
        {"nothing changed", [](Update&) {}, 1},
        {"content changed, size and modification time kept",
         [](Update& t) {
             const std::string a = t.source + "/a.ppm", was = t.root / "a-was.ppm";
             fs::copy_file(a, was);
             test::write_file(a, ppm(9));
             ASSERT_TRUE(test::run_tool({"touch", "-r", was, a}));
         },
         2},
        {"touched, content unchanged",
         [](Update& t) { fs::last_write_time(t.source + "/b.jpg", fs::file_time_type::clock::now()); }, 1},
        {"permission bits changed", [](Update& t) { ::chmod((t.source + "/c.png").c_str(), 0640); }, 2},
        {"renamed", [](Update& t) { fs::rename(t.source + "/c.png", t.source + "/e.png"); }, 2},
        {"deleted", [](Update& t) { fs::remove(t.source + "/b.jpg"); }, 1},
        {"added", [](Update& t) { test::write_png(t.source + "/f.png", test::pattern(20, 60, 3, 6)); }, 2},
        {"a thumbnail deleted", [](Update& t) { fs::remove(t.destination + "/prev/d.webp"); }, 2},
        {"a copy edited by hand", [](Update& t) { test::write_file(t.destination + "/img/e.png", "edited"); }, 2},
        {"a copy's bits changed by hand", [](Update& t) { ::chmod((t.destination + "/img/f.png").c_str(), 0600); }, 2},
        {"a thumbnail edited by hand, its size and modification time put back",
         [](Update& t) { edit_keeping_size_and_time(t, t.destination + "/prev/d.webp", 20); }, 2},
        {"a copy edited by hand, its size and modification time put back",
         [](Update& t) { edit_keeping_size_and_time(t, t.destination + "/img/d.png", 40); }, 2},
        {"the gallery replaced by a copy of itself (cp -a)",
         [](Update& t) {
             const std::string copied = t.root / "copied";
             ASSERT_TRUE(test::run_tool({"cp", "-a", t.destination, copied}));
             fs::remove_all(t.destination);
             fs::rename(copied, t.destination);
         },
         5},
        {"the thumbnail size changed",
         [](Update& t) {
             t.settings = {"--no-progress", "--thumbnail-size", "24"};
         },
         5},
        {"the quality changed",
         [](Update& t) {
             t.settings = {"--no-progress", "--thumbnail-size", "24", "--quality", "90"};
         },
         5},
        {"the image folder renamed",
         [](Update& t) {
             t.settings = {"--no-progress", "--thumbnail-size", "24", "--quality", "90", "--image-dir", "pictures"};
         },
         5},
        {"the record damaged",
         [&](Update&) {
             std::string bytes = test::read_file(record());
             bytes[bytes.size() / 2] ^= 0x40;
             test::write_file(record(), bytes);
         },
         5},
        {"the record removed", [&](Update&) { fs::remove_all(record_folder); }, 5},
        {"a stem sibling added", [](Update& t) { test::write_png(t.source + "/a.png", test::pattern(16, 16, 3, 7)); },
         3},
        {"the failing entry mended",
         [](Update& t) { test::write_png(t.source + "/broken.png", test::pattern(8, 8, 3, 8)); }, 1},
        {"nothing changed after all that", [](Update&) {}, 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(*this);
        const test::CliRun run = update_and_compare();
        EXPECT_EQ(file_lines(run.out), change.thumbnails_written) << run.out;
    }
}

TEST_F(Update, TheLastLineCountsWhatWasMadeAndADamagedRecordIsSaidToBeUnknown) {
    settings.push_back("--update");
    std::vector<std::string> arguments = settings;
    arguments.insert(arguments.end(), {source, destination});
    test::CliRun run = test::run_cli(arguments);
    // broken.png fails every time: it is tried, never made.
    EXPECT_EQ(test::lines_of(run.err).back(), "mosaiko-cli: update: 4 entries made, 0 up to date");
    run = test::run_cli(arguments);
    EXPECT_EQ(test::lines_of(run.err).back(), "mosaiko-cli: update: 0 entries made, 4 up to date");
    const std::string record = fs::directory_iterator(root / "cache/mosaiko")->path().string();
    test::write_file(record, "mosaiko update record 1\ncut short");
    run = test::run_cli(arguments);
    EXPECT_NE(run.err.find("mosaiko-cli: update: nothing known of"), std::string::npos) << run.err;
    EXPECT_EQ(test::lines_of(run.err).back(), "mosaiko-cli: update: 4 entries made, 0 up to date");
    // The record lives in the cache folder, never in the gallery.
    std::vector<std::string> top;
    for (const auto& item : fs::directory_iterator(destination)) top.push_back(item.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"img", "index.html", "prev"}));
}

// The settings of the record are named as a person writes them, and still tell apart qualities
// that differ in their last bit (65.00001 reads as the float just above 65).
TEST_F(Update, OtherSettingsAreNamedInAPersonsNumbers) {
    const auto run_with_quality = [&](const char* quality) {
        return test::run_cli({"--update", "--no-progress", "--quality", quality, source, destination});
    };
    run_with_quality("65");
    const std::string known_as = "mosaiko-cli: update: nothing known of \"" + destination +
                                 "\": the record was made with other settings (thumbnail size 500, quality ";
    const std::string folders = ", image folder \"img\", preview folder \"prev\"); making every entry";
    EXPECT_EQ(test::lines_of(run_with_quality("65.00001").err).front(), known_as + "65" + folders);
    EXPECT_EQ(test::lines_of(run_with_quality("65.00001").err).back(),
              "mosaiko-cli: update: 0 entries made, 4 up to date");
    EXPECT_EQ(test::lines_of(run_with_quality("80.5").err).front(), known_as + "65.00001" + folders);
}

// A run killed while it saved the record leaves its temporary file; the next save removes it,
// and only it: other files of the cache folder, and other records' temporaries, stay.
TEST_F(Update, ATemporaryRecordLeftByAKilledSaveIsRemovedByTheNextSave) {
    settings.push_back("--update");
    std::vector<std::string> arguments = settings;
    arguments.insert(arguments.end(), {source, destination});
    ASSERT_EQ(test::run_cli(arguments).exit_status, 1);  // broken.png fails
    const fs::path cache = root / "cache/mosaiko";
    const std::string record = fs::directory_iterator(cache)->path().filename();
    const std::vector<std::string> left_by_a_killed_save = {record + ".Ab12Cd", record + ".zz9900"};
    const std::vector<std::string> not_ours = {record + ".kept", record + ".Ab12Cde",
                                               "0123456789abcdef0123456789abcdef.record.Xy12Zw"};
    for (const std::string& name : left_by_a_killed_save) {
        test::write_file(cache / name, test::read_file(cache / record).substr(0, 100));
        fs::last_write_time(cache / name, fs::last_write_time(cache / record) - std::chrono::hours(1));
    }
    for (const std::string& name : not_ours) test::write_file(cache / name, "x");

    ASSERT_EQ(test::run_cli(arguments).exit_status, 1);
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(cache)) left.push_back(item.path().filename());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = not_ours;
    expected.push_back(record);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace mosaiko

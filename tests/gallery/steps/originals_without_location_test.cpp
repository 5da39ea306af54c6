// `--originals no-location` and `--originals none` publish no location: exiftool, an independent
// reader, finds no GPS position, location atom or tag, and no serial number, in any file of the
// site; every film still has a file that plays (ffmpeg decodes it whole); the copies keep every
// other byte (their size, the picture's and the film's own data, the camera's other tags); a
// format that cannot be cleaned is published without a copy, with one note; switching the setting
// remakes the copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> gps_and_serials = {"-GPSLatitude=48.8577",
                                                  "-GPSLatitudeRef=N",
                                                  "-GPSLongitude=2.2950",
                                                  "-GPSLongitudeRef=E",
                                                  "-GPSAltitude=35",
                                                  "-SerialNumber=CAM-123456",
                                                  "-LensSerialNumber=L-789",
                                                  "-XMP-exif:GPSLatitude=48.8577N",
                                                  "-XMP-exif:GPSLongitude=2.2950E",
                                                  "-XMP-aux:SerialNumber=CAM-123456",
                                                  "-Make=Testmaker",
                                                  "-Model=One"};
const std::string iso6709 = "+48.8577+002.2950/";

using Maker = std::function<testing::AssertionResult(const std::string& path)>;

// A picture written by `make`, then given a position, serial numbers and a camera by exiftool.
Maker photo(std::function<testing::AssertionResult(const std::string&)> make) {
    return [make](const std::string& path) {
        if (testing::AssertionResult made = make(path); !made) return made;
        std::vector<std::string> command = {"exiftool", "-q", "-overwrite_original"};
        command.insert(command.end(), gps_and_serials.begin(), gps_and_serials.end());
        command.push_back(path);
        return test::run_tool(command);
    };
}

Maker converted(std::string size = "160x120") {
    return photo([size](const std::string& path) {
        return test::convert({"-size", size, "plasma:fractal", "-seed", "1", path});
    });
}

Maker heic() {
    return photo([](const std::string& path) {
        if (testing::AssertionResult made = test::convert({"-size", "64x48", "gradient:red-blue", path + ".jpg"});
            !made)
            return made;
        return test::run_tool({"heif-enc", "-q", "50", path + ".jpg", "-o", path});
    });
}

Maker dng() {
    return photo([](const std::string& path) {
        return test::run_tool({MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, path, "64", "48", "--rgb-preview", "32x24"});
    });
}

// A second of ffmpeg's test pattern, with `options` (the codec, the location as ffmpeg writes it).
Maker film(std::vector<std::string> options) {
    return [options](const std::string& path) {
        std::vector<std::string> command = {"ffmpeg", "-v",    "error", "-y",
                                            "-f",     "lavfi", "-i",    "testsrc2=size=96x64:rate=10:duration=1"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(path);
        return test::run_tool(command);
    };
}

struct Entry {
    const char* name;
    Maker make;
    bool copied_without_location;  // by `--originals no-location`
    bool film;
};

std::vector<Entry> phone_and_camera() {
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {"photo.jpg", converted(), true, false},
        {"screen.png", converted(), true, false},
        {"shared.webp", converted(), true, false},
        {"phone.heic", heic(), true, false},
        {"scan.tif", converted(), true, false},
        {"camera.dng", dng(), true, false},
        {"drawing.bmp",
         [](const std::string& path) {
             return test::convert({"-size", "40x30", "gradient:red-blue", path});
         },
         true, false},
        {"animation.gif", converted("40x30"), false, false},
        // ffmpeg writes MP4's location as 3GPP's "loci", MOV's as "©xyz" or, with metadata tags, as
        // Apple's location key; Matroska's as a LOCATION tag.
        {"clip.mp4", film(with(h264, {"-metadata", "location=" + iso6709})), true, true},
        {"trip.mov", film(with(h264, {"-metadata", "location=" + iso6709})), true, true},
        {"iphone.mov",
         film(with(h264,
                   {"-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.location.ISO6709=" + iso6709,
                    "-metadata", "com.apple.quicktime.make=Testmaker"})),
         true, true},
        {"recording.webm", film({"-c:v", "libvpx-vp9", "-metadata", "location=" + iso6709, "-metadata", "title=Paris"}),
         true, true},
        {"old.avi", film({"-c:v", "mjpeg", "-metadata", "location=" + iso6709}), false, true},
    };
}

// Lines of exiftool's JSON that tell a location or a serial number ("GPS:GPSLatitude": 48.8577).
// Serial numbers zeroed in place read as empty strings, which tell nothing.
std::vector<std::string> telling_lines(const std::string& json) {
    std::vector<std::string> found;
    for (const std::string& line : test::lines_of(json)) {
        const std::size_t colon = line.find("\": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 3);
        const bool location = key.find("GPS") != std::string::npos || key.find("Location") != std::string::npos;
        const bool serial = key.find("SerialNumber") != std::string::npos && value.rfind("\"\"", 0) != 0;
        if (location || serial) found.push_back(line);
    }
    return found;
}

std::string exiftool_json(const std::vector<std::string>& options, const std::string& path) {
    std::vector<std::string> command = {"-a", "-G1", "-n", "-j", "-q", "-r"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(path);
    return test::run_program("exiftool", command).out;
}

// What ffmpeg makes of a film's picture, frame by frame: the same hashes for the copy as for the
// original mean the same film.
std::string frame_hashes(const std::string& path) {
    const test::CliRun run =
        test::run_program("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    return run.exit_status == 0 && run.err.empty() ? run.out : "cannot decode: " + run.err;
}

std::vector<std::string> files_below(const fs::path& top) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), top).string());
    std::sort(files.begin(), files.end());
    return files;
}

class WithoutLocation : public testing::TestWithParam<const char*> {};

// The whole tree, made once per setting: the source is checked to tell its location first, so
// that a clean site means something.
TEST_P(WithoutLocation, ExiftoolFindsNoLocationInAnythingPublishedAndEveryFilmPlays) {
    const std::string setting = GetParam();
    const bool none = setting == "none";
    test::TempDir dir;
    const fs::path source = dir.folder("source"), site = dir.path() / "site";
    for (const Entry& entry : phone_and_camera()) ASSERT_TRUE(entry.make(source / entry.name)) << entry.name;
    // (BMP has no place for a location, and ffmpeg writes none into AVI.)
    for (const Entry& entry : phone_and_camera()) {
        if (std::string(entry.name) == "drawing.bmp" || std::string(entry.name) == "old.avi") continue;
        EXPECT_FALSE(telling_lines(exiftool_json({}, source / entry.name)).empty()) << entry.name << " tells nothing";
    }

    const test::CliRun run = test::run_albums({"--originals", setting}, source, site);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The command the issue names, and every tag exiftool reads (a film's are in neither group).
    EXPECT_EQ(telling_lines(exiftool_json({"-gps:all", "-xmp:all"}, site)), std::vector<std::string>{});
    EXPECT_EQ(telling_lines(exiftool_json({}, site)), std::vector<std::string>{});

    const std::string page = test::read_file(site / "index.html");
    for (const Entry& entry : phone_and_camera()) {
        SCOPED_TRACE(entry.name);
        const fs::path copy = site / "img" / entry.name, original = source / entry.name;
        const bool copied = entry.copied_without_location && (!none || entry.film);
        ASSERT_EQ(fs::exists(copy), copied);
        EXPECT_EQ(page.find("img/" + std::string(entry.name)) != std::string::npos, copied);
        if (!copied) continue;
        EXPECT_EQ(fs::file_size(copy), fs::file_size(original));
        if (entry.film) {
            EXPECT_EQ(frame_hashes(copy), frame_hashes(original));
        } else if (std::string(entry.name) != "drawing.bmp") {
            EXPECT_NE(exiftool_json({"-Make"}, copy).find("Testmaker"), std::string::npos)
                << "the camera's name went too";
        }
    }
    // One note for each file that could not be cleaned, naming it.
    for (const char* withheld :
         none ? std::vector<const char*>{"old.avi"} : std::vector<const char*>{"animation.gif", "old.avi"})
        EXPECT_NE(run.err.find(std::string(withheld) + "\": published as its"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("animation.gif") != std::string::npos, !none) << run.err;
    if (none) {
        EXPECT_EQ(files_below(site / "img"),
                  (std::vector<std::string>{"clip.mp4", "iphone.mov", "recording.webm", "trip.mov"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, WithoutLocation, testing::Values("no-location", "none"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "none" ? "None" : "NoLocation";
                         });

// The record tells the settings apart: a run with the other one remakes every copy, and an
// unchanged run after it leaves them.
TEST(WithoutLocationRuns, ASwitchOfTheSettingRemakesTheCopies) {
    test::TempDir dir;
    const fs::path source = dir.folder("source"), site = dir.path() / "site";
    ASSERT_TRUE(converted()(source / "photo.jpg"));
    ASSERT_TRUE(
        film({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata", "location=" + iso6709})(source / "clip.mp4"));
    const auto tells = [&] { return telling_lines(exiftool_json({}, site / "img")).size(); };

    ASSERT_EQ(test::run_albums({"--originals", "copy"}, source, site).exit_status, 0);
    EXPECT_GT(tells(), 0u);
    const test::CliRun cleaned = test::run_albums({"--originals", "no-location"}, source, site);
    ASSERT_EQ(cleaned.exit_status, 0) << cleaned.err;
    EXPECT_EQ(tells(), 0u) << cleaned.err;
    const test::CliRun again = test::run_albums({"--originals", "no-location"}, source, site);
    EXPECT_NE(again.err.find("0 pictures made, 2 up to date"), std::string::npos) << again.err;
    ASSERT_EQ(test::run_albums({"--originals", "copy"}, source, site).exit_status, 0);
    EXPECT_GT(tells(), 0u);
}

// A RAW file's JPEG preview carries EXIF of its own, which exiftool shows only once it is taken
// out of the file.
TEST(WithoutLocationRuns, ARawFilesPreviewLosesItsPositionToo) {
    test::TempDir dir;
    const fs::path source = dir.folder("source"), site = dir.path() / "site";
    ASSERT_TRUE(photo([](const std::string& path) {
        return test::convert({"-size", "64x48", "gradient:red-blue", path});
    })(dir / "preview.jpg"));
    const Maker raw_with_preview = photo([&](const std::string& path) {
        return test::run_tool(
            {MOSAIKO_DEBIAN_PYTHON, MOSAIKO_DNG_FILES, path, "128", "96", "--jpeg-preview", dir / "preview.jpg"});
    });
    ASSERT_TRUE(raw_with_preview(source / "camera.dng"));
    const auto preview_tells = [&](const fs::path& raw) {
        const std::string preview = test::run_program("exiftool", {"-b", "-PreviewImage", raw}).out;
        EXPECT_GT(preview.size(), 100u) << raw;
        test::write_file(dir / "taken-out.jpg", preview);
        return telling_lines(exiftool_json({}, dir / "taken-out.jpg"));
    };
    EXPECT_FALSE(preview_tells(source / "camera.dng").empty());
    const test::CliRun run = test::run_albums({"--originals", "no-location"}, source, site);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(preview_tells(site / "img" / "camera.dng"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mosaiko

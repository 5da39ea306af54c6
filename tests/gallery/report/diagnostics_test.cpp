// What the user reads when a picture is damaged: the whole diagnostic line of one damaged file of
// every format, so that a reason says each thing once ("cannot decode the picture" once, the
// format's name once) and in words a user can act on, not a library's status name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "support/fixtures.h"
#include "support/ico_file.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

// How a good file of the format is made, how it is damaged, and the reason the line must give.
struct Damaged {
    const char* name;
    // A command writing OUT ("&&" between commands), "seed:FOLDER/FILE", or "built": made damaged
    // already by `build`.
    const char* made_by;
    enum { half, first_10_bytes, data_scrambled, as_built } damage;
    const char* reason;
    std::string (*build)() = nullptr;
};

constexpr const char* gradient = "-size 40x30 gradient:red-blue";

// An icon whose directory is sound and whose second picture's bitmap header is cut short.
std::string icon_with_a_cut_picture() {
    return test::ico_file(
        {test::dib_bytes(test::solid_dib(4, 8, 0x00FF00)), test::dib_bytes(test::solid_dib(4, 1, 0)).substr(0, 30)});
}

const Damaged damaged_files[] = {
    // Half of a picture this small ends before the first row of blocks, or of pixels, is whole.
    {"cut.jpg", "convert {gradient} -quality 90 OUT", Damaged::half,
     "JPEG: the file is cut short before the first row of the picture"},
    {"cut.png", "convert {gradient} OUT", Damaged::half,
     "PNG data: the file is cut short before the first row of the picture"},
    {"cut.gif", "convert {gradient} -colors 16 OUT", Damaged::first_10_bytes,
     "GIF: the file is truncated (in its header)"},
    {"cut.webp", "convert {gradient} OUT.png && cwebp -quiet OUT.png -o OUT", Damaged::half,
     "WebP: the file is truncated"},
    {"scrambled.webp", "convert {gradient} OUT.png && cwebp -quiet OUT.png -o OUT", Damaged::data_scrambled,
     "WebP: the file is truncated or damaged (its compressed data ends early)"},
    {"cut.ppm", "convert {gradient} OUT", Damaged::half,
     "PNM: the file ends before the pixel data does (7200 bytes needed, 3592 present)"},
    {"cut.tif", "convert {gradient} OUT", Damaged::half,
     "TIFF: cannot read the file: TIFFFetchDirectory: Can not read TIFF directory count"},
    {"cut.tga", "convert {gradient} -orient TopLeft OUT", Damaged::half, "TGA: the file is truncated"},
    {"cut.bmp", "convert {gradient} -type truecolor OUT", Damaged::half,
     "BMP: the file is truncated (1869 bytes, the pixel rows end at 3738)"},
    {"cut.hdr", "convert {gradient} OUT", Damaged::half, "HDR: the file is truncated"},
    {"cut.heic", "convert {gradient} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", Damaged::half,
     "HEIF: cannot read the file: Invalid input: No 'meta' box"},
    {"cut.avif", "convert {gradient} -depth 8 PNG24:OUT.png && heif-enc -q 90 OUT.png -o OUT", Damaged::half,
     "HEIF: cannot read the file: Invalid input: No 'meta' box"},
    {"cut.exr", "seed:fuzz_exr/rgb-half-zips.exr", Damaged::half,
     "EXR: cannot read the header: Failed to read attribute."},
    {"cut.ff", "seed:fuzz_farbfeld/rgb.ff", Damaged::half,
     "farbfeld: the file ends before the pixel data does (384 bytes needed, 184 present)"},
    {"cut.dds", "seed:fuzz_dds/dxt3.dds", Damaged::half, "DDS: the header ends early"},
    {"cut.ico", "seed:fuzz_ico/bitmap24.ico", Damaged::half,
     "ICO: the file ends before the picture's colours do (184 bytes needed from its offset, 93 present)"},
    {"cut.cur", "seed:fuzz_ico/bitmap24.ico", Damaged::half,
     "CUR: the file ends before the picture's colours do (184 bytes needed from its offset, 93 present)"},
    // The format is named once, before the picture the reason is about.
    {"cut-picture.ico", "built", Damaged::as_built, "ICO: picture 2: the bitmap header of the picture ends early",
     icon_with_a_cut_picture},
    {"cut-picture.cur", "built", Damaged::as_built, "CUR: picture 2: the bitmap header of the picture ends early",
     icon_with_a_cut_picture},
};

std::string replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), by);
    return text;
}

TEST(Diagnostics, EachDamagedFormatIsReportedInOneWholeLine) {
    test::TempDir dir;
    const fs::path seeds = dir / "seeds", made = dir / "made", source = dir / "source", gallery = dir / "gallery";
    fs::create_directories(made);
    fs::create_directories(source);
    fs::create_directories(gallery);
    ASSERT_TRUE(test::run_tool({"python3", MOSAIKO_HANDMADE_SEEDS, seeds.string()}));
    for (const Damaged& file : damaged_files) {
        SCOPED_TRACE(file.name);
        const std::string out = made / file.name;
        const std::string recipe = file.made_by;
        if (file.build != nullptr) {
            test::write_file(out, file.build());
        } else if (recipe.starts_with("seed:")) {
            fs::copy_file(seeds / recipe.substr(5), out);
        } else {
            for (const std::string& command :
                 test::lines_of(replaced(replaced(recipe, "&& ", "\n"), "{gradient}", gradient))) {
                std::vector<std::string> words;
                for (std::size_t at = 0; at < command.size();) {
                    const std::size_t end = std::min(command.find(' ', at), command.size());
                    if (end > at) words.push_back(replaced(command.substr(at, end - at), "OUT", out));
                    at = end + 1;
                }
                ASSERT_TRUE(test::run_tool(words));
            }
        }
        std::string bytes = test::read_file(out);
        switch (file.damage) {
        case Damaged::as_built: break;
        case Damaged::half: bytes.resize(bytes.size() / 2); break;
        case Damaged::first_10_bytes: bytes.resize(10); break;
        case Damaged::data_scrambled:  // every byte after the headers, the size kept
            for (std::size_t i = 40; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
            break;
        }
        test::write_file(source / file.name, bytes);
    }

    const test::CliRun run = test::run_cli({"--no-progress", source.string(), gallery.string()});
    EXPECT_EQ(run.exit_status, 1);
    std::map<std::string, std::string> line_of;  // by the entry's path
    for (const std::string& line : test::lines_of(run.err)) {
        const std::size_t path_end = line.find("\": ");
        if (line.starts_with("mosaiko-cli: entry \"") && path_end != std::string::npos)
            line_of[line.substr(20, path_end - 20)] = line;
    }
    for (const Damaged& file : damaged_files) {
        const std::string path = source / file.name;
        EXPECT_EQ(line_of[path],
                  "mosaiko-cli: entry " + quoted_path(path) + ": cannot decode the picture: " + file.reason);
    }
    EXPECT_EQ(line_of.size(), std::size(damaged_files)) << run.err;
}

}  // namespace
}  // namespace mosaiko

// The date a picture was taken: EXIF dates read as milliseconds since the epoch, and every format
// that carries EXIF delivering it through the imaging entry point. The blocks are written here
// byte by byte, and the expected instants are written out as numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging/exif.h"
#include "imaging/thumbnail.h"
#include "support/bytes.h"
#include "support/exif_block.h"
#include "support/file_parts.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

using test::date_time;
using test::date_time_original;
using test::exif_block;
using test::le32;
using test::offset_time_original;
using test::subsec_time_original;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::int64_t> time_ms(const std::string& date, const std::string& subsec = "",
                                    const std::string& offset = "") {
    return exif_time_ms(bytes_of(date), bytes_of(subsec), bytes_of(offset));
}

TEST(ExifTime, ReadsValidDatesAndRefusesMalformedOnes) {
    struct Case {
        std::string date;
        std::string subsec;
        std::string offset;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"2021:06:15 08:30:05", "", "", 1623745805000},
        {std::string("2021:06:15 08:30:05\0", 20), "", "", 1623745805000},  // with its terminating NUL
        {"2021:06:15 08:30:05", "25", "+02:00", 1623738605250},
        {"2021:06:15 08:30:05", "5  ", "-05:30", 1623765605500},  // a fraction padded with spaces
        {"2024:02:29 23:59:59", "999123", "", 1709251199999},     // a leap day; digits past the millisecond
        {"1969:12:31 23:59:59", "", "", -1000},
        {"0001:01:01 00:00:00", "", "", -62135596800000},
        {"9999:12:31 23:59:59", "", "", 253402300799000},
        {"2000:03:01 00:00:00", "123", "+14:00", 951818400123},
        {"1900:03:01 12:00:00", "", "", -2203848000000},
        // A malformed fraction or offset is left out; the date stands.
        {"2021:06:15 08:30:05", "2x", "+15:00", 1623745805000},
        {"2021:06:15 08:30:05", "", "  :  ", 1623745805000},
        // No date.
        {"0000:00:00 00:00:00", "", "", std::nullopt},
        {"    :  :     :  :  ", "", "", std::nullopt},
        {"", "", "", std::nullopt},
        {"2021:06:15 08:30", "", "", std::nullopt},
        {"2021-06-15 08:30:05", "", "", std::nullopt},
        {"2021:04:31 08:30:05", "", "", std::nullopt},
        {"2023:02:29 08:30:05", "", "", std::nullopt},
        {"1900:02:29 08:30:05", "", "", std::nullopt},
        {"2021:13:01 08:30:05", "", "", std::nullopt},
        {"2021:00:10 08:30:05", "", "", std::nullopt},
        {"2021:06:15 24:00:00", "", "", std::nullopt},
        {"2021:06:15 08:60:00", "", "", std::nullopt},
        {"2021:06:15 08:30:60", "", "", std::nullopt},
        {"2021:06:15 +8:30:05", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date + " | " + c.subsec + " | " + c.offset);
        EXPECT_EQ(time_ms(c.date, c.subsec, c.offset), c.expected);
    }
}

const std::string taken = "2021:06:15 08:30:05";
constexpr std::int64_t taken_ms = 1623745805000;

TEST(ExifFactsDate, ComesFromTheExifDirectoryOnly) {
    EXPECT_EQ(exif_facts(bytes_of(exif_block({}, {{date_time_original, taken}}))).taken_ms, taken_ms);
    EXPECT_EQ(exif_facts(bytes_of(exif_block({}, {{date_time_original, taken}}, false))).taken_ms, taken_ms);
    EXPECT_EQ(exif_facts(bytes_of(exif_block({{date_time, taken}}, {}))).taken_ms, std::nullopt);
    EXPECT_EQ(exif_facts(bytes_of(exif_block({{date_time_original, taken}}, {}))).taken_ms, std::nullopt);
}

TEST(ExifFactsDate, HostileBlocksGiveNoDateAndStayInside) {
    const std::string whole =
        exif_block({}, {{date_time_original, taken}, {offset_time_original, "+02:00"}, {subsec_time_original, "25"}});
    ASSERT_EQ(exif_facts(bytes_of(whole)).taken_ms, 1623738605250);
    EXPECT_EQ(exif_facts(bytes_of(whole)).taken_offset_minutes, 120);
    // Cut anywhere short of its end: the date with its fraction but not its offset (the last
    // text), or none.
    std::size_t dated_cuts = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::optional<std::int64_t> date = exif_facts(bytes_of(whole.substr(0, length))).taken_ms;
        if (!date) continue;
        ++dated_cuts;
        EXPECT_EQ(*date, taken_ms + 250) << length;
    }
    EXPECT_GT(dated_cuts, 0u);
    // The Exif directory pointing past the end, back at the first directory, or into the texts.
    const std::size_t pointer = 6 + 8 + 2 + 8;  // the value of the first directory's only entry
    for (const std::uint32_t target : {0xFFFFFFF0u, 8u, 68u}) {
        SCOPED_TRACE(target);
        std::string bent = whole;
        bent.replace(pointer, 4, le32(target));
        EXPECT_EQ(exif_facts(bytes_of(bent)).taken_ms, std::nullopt);
    }
    // The date's text said to lie outside the block (the value of the Exif directory's first entry).
    std::string outside = whole;
    outside.replace(6 + 26 + 2 + 8, 4, le32(0x7FFFFFFF));
    EXPECT_EQ(exif_facts(bytes_of(outside)).taken_ms, std::nullopt);
}

// Makers of the fixtures: each writes a small picture of its format at `path`, carrying `exif` when
// it is not empty.
using Maker = std::function<testing::AssertionResult(const std::string& path, const std::string& exif)>;

testing::AssertionResult make_jpeg(const std::string& path, const std::string& exif) {
    // 40 × 30: larger than the rendition asked for, so that the picture is fitted as it is decoded.
    test::write_jpeg(path + ".plain", test::pattern(40, 30, 3));
    test::write_file(path, test::jpeg_with_exif(test::read_file(path + ".plain"), exif));
    return testing::AssertionSuccess();
}

// An eXIf chunk (the TIFF header first, without "Exif\0\0") right after the IHDR chunk.
testing::AssertionResult make_png(const std::string& path, const std::string& exif) {
    test::write_png(path, test::pattern(40, 30, 3));
    if (exif.empty()) return testing::AssertionSuccess();
    const std::string png = test::read_file(path);
    const std::size_t after_header = 8 + 8 + 13 + 4;
    test::write_file(path,
                     png.substr(0, after_header) + test::png_chunk("eXIf", exif.substr(6)) + png.substr(after_header));
    return testing::AssertionSuccess();
}

testing::AssertionResult make_webp(const std::string& path, const std::string& exif) {
    test::write_png(path + ".png", test::pattern(40, 30, 3));
    if (exif.empty()) return test::run_tool({"cwebp", "-quiet", path + ".png", "-o", path});
    test::write_file(path + ".exif", exif);
    if (auto made = test::run_tool({"cwebp", "-quiet", path + ".png", "-o", path + ".bare"}); !made) return made;
    return test::run_tool({"webpmux", "-set", "exif", path + ".exif", path + ".bare", "-o", path});
}

// heif-enc carries the EXIF of the JPEG it encodes into the HEIF file.
testing::AssertionResult make_heif(const std::string& path, const std::string& exif) {
    make_jpeg(path + ".jpg", exif);
    return test::run_tool({"heif-enc", "-q", "50", path + ".jpg", "-o", path});
}

// exiftool writes the tags named in `tags` ("-DateTimeOriginal=…") into the TIFF's own directories.
Maker tiff_with(std::vector<std::string> tags) {
    return [tags](const std::string& path, const std::string&) {
        if (auto made = test::convert({"-size", "40x30", "gradient:red-blue", path}); !made || tags.empty())
            return made;
        std::vector<std::string> command = {"exiftool", "-q", "-overwrite_original"};
        command.insert(command.end(), tags.begin(), tags.end());
        command.push_back(path);
        return test::run_tool(command);
    };
}

// The instant and the offset of the camera's clock, in minutes east of UTC.
TEST(DateTaken, EveryFormatThatCarriesExifDeliversIt) {
    struct Case {
        const char* file;
        Maker make;
        std::string exif;
        std::optional<std::int64_t> expected;
        int offset_minutes = 0;
    };
    const std::string dated = exif_block({}, {{date_time_original, taken}});
    const std::string east = exif_block({}, {{date_time_original, taken}, {offset_time_original, "+09:00"}});
    const Case cases[] = {
        {"dated.jpg", make_jpeg, dated, taken_ms},
        {"dated.png", make_png, dated, taken_ms},
        {"dated.webp", make_webp, dated, taken_ms},
        {"dated.tif", tiff_with({"-DateTimeOriginal=" + taken}), "", taken_ms},
        {"dated.heic", make_heif, dated, taken_ms},
        {"offset.jpg", make_jpeg,
         exif_block({}, {{date_time_original, taken}, {offset_time_original, "+02:00"}, {subsec_time_original, "25"}}),
         1623738605250, 120},
        {"offset.webp", make_webp,
         exif_block({}, {{date_time_original, taken}, {offset_time_original, "-05:30"}, {subsec_time_original, "5"}}),
         1623765605500, -330},
        {"offset.png", make_png, east, 1623713405000, 540},
        {"offset.heic", make_heif, east, 1623713405000, 540},
        {"offset.tif", tiff_with({"-DateTimeOriginal=" + taken, "-OffsetTimeOriginal=+09:00"}), "", 1623713405000, 540},
        {"edited.jpg", make_jpeg, exif_block({{date_time, taken}}, {}), std::nullopt},
        {"edited.tif", tiff_with({"-ModifyDate=" + taken}), "", std::nullopt},
        {"zeros.jpg", make_jpeg, exif_block({}, {{date_time_original, "0000:00:00 00:00:00"}}), std::nullopt},
        {"blank.png", make_png, exif_block({}, {{date_time_original, "    :  :     :  :  "}}), std::nullopt},
        {"bare.jpg", make_jpeg, "", std::nullopt},
        {"bare.png", make_png, "", std::nullopt},
        {"bare.heic", make_heif, "", std::nullopt},
        {"bare.tif", tiff_with({}), "", std::nullopt},
    };
    test::TempDir dir;
    const RenditionRequest request{16, 65.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        ASSERT_TRUE(c.make(path, c.exif));
        const MadePicture made = test::make_renditions_of_file(path, std::span(&request, 1));
        EXPECT_EQ(made.taken_ms, c.expected);
        EXPECT_EQ(made.taken_offset_minutes, c.offset_minutes);
    }
}

}  // namespace
}  // namespace mosaiko

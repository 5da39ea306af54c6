// A photo cut short by an interrupted copy or a failing card shows the part that is there, as
// browsers show it, with one note naming the file: a JPEG as djpeg decodes the cut file (mid
// grey where its data is missing), a PNG's rows that came through with the rest transparent. Only
// a file that ends before the first row of its picture is refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/quoted.h"
#include "imaging/decode.h"
#include "support/fixtures.h"
#include "support/site_reader.h"

namespace mosaiko {
namespace {

namespace fs = std::filesystem;

constexpr const char* cut_note = "the file is cut short; the part that is there is shown";
constexpr const char* refused_reason = "the file is cut short before the first row of the picture";

void write_ppm(const std::string& path, const test::Pixels& rgb) {
    const std::string header = "P6\n" + std::to_string(rgb.width) + " " + std::to_string(rgb.height) + "\n255\n";
    test::write_file(path, header + std::string(rgb.samples.begin(), rgb.samples.end()));
}

// djpeg's own decoding of a JPEG file, as RGB samples (a grey one's too) (its PPM without the header). It ends with
// status 2 when libjpeg warned, as it does of a cut file.
std::string djpeg_samples(const std::string& jpeg, const std::string& ppm) {
    const test::CliRun run = test::run_program("djpeg", {"-rgb", "-ppm", "-outfile", ppm, jpeg});
    if (run.exit_status != 0 && run.exit_status != 2) {
        ADD_FAILURE() << "djpeg failed: " << run.err;
        return {};
    }
    const std::string bytes = test::read_file(ppm);
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) at = bytes.find_first_of(" \n", at) + 1;  // P6, width, height, 255
    return bytes.substr(at);
}

std::string samples_of(const Image& image) {
    return std::string(reinterpret_cast<const char*>(image.samples.data()), image.byte_size());
}

struct DecodedFile {
    std::string samples;
    bool cut_short = false;
    std::string failure;
};

DecodedFile decoded(const std::string& path) {
    Image image;
    SampleBuffer file;
    try {
        decode_picture(path, path, image, file);
    } catch (const ImagingError& error) {
        return {{}, false, error.what()};
    }
    return {samples_of(image), image.cut_short, {}};
}

// Where a JPEG's first scan data begins: after its first SOS segment.
std::size_t first_scan_data(const std::string& jpeg) {
    const std::size_t sos = jpeg.find("\xFF\xDA");
    return sos + 2 + (std::size_t(std::uint8_t(jpeg[sos + 2])) << 8 | std::uint8_t(jpeg[sos + 3]));
}

// The length of `jpeg` cut to `length` that djpeg reads the same way: a cut inside a marker
// segment (the tables or header of a later scan) leaves djpeg a segment it cannot read, so it is
// taken back to where that segment begins; a cut in entropy-coded data stays where it is.
std::size_t as_djpeg_reads(const std::string& jpeg, std::size_t length) {
    const auto byte = [&](std::size_t at) { return unsigned(std::uint8_t(jpeg[at])); };
    for (std::size_t at = 2; at + 4 <= jpeg.size();) {
        const unsigned marker = byte(at + 1);
        const std::size_t end = at + 2 + (byte(at + 2) << 8 | byte(at + 3));
        if (length > at && length < end) return at;
        at = end;
        if (marker != 0xDA) continue;
        // A scan's entropy-coded data runs to the next marker: 0xFF but before 0x00 or a restart.
        while (at + 1 < jpeg.size() && !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) & 0xF8) != 0xD0)) ++at;
    }
    return length;
}

struct JpegCut {
    const char* name;
    std::vector<std::string> cjpeg_options;
};

const JpegCut jpeg_kinds[] = {
    {"baseline 4:2:0", {}},
    {"baseline 4:4:4", {"-sample", "1x1"}},
    {"progressive", {"-progressive"}},
    {"grey", {"-grayscale"}},
};

TEST(CutShort, AJpegShowsWhatDjpegDecodesOfTheCutFile) {
    test::TempDir dir;
    write_ppm(dir / "source.ppm", test::pattern(320, 240, 3, 9));
    for (const JpegCut& kind : jpeg_kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<std::string> command{"cjpeg", "-quality", "90"};
        command.insert(command.end(), kind.cjpeg_options.begin(), kind.cjpeg_options.end());
        for (const std::string& word : {std::string("-outfile"), dir / "whole.jpg", dir / "source.ppm"})
            command.push_back(word);
        ASSERT_TRUE(test::run_tool(command));
        const std::string whole = test::read_file(dir / "whole.jpg");
        const DecodedFile all = decoded(dir / "whole.jpg");
        EXPECT_FALSE(all.cut_short);
        EXPECT_TRUE(all.samples == djpeg_samples(dir / "whole.jpg", dir / "whole.ppm"))
            << "the whole file differs from djpeg's";
        // Within the first scan, half way, near the end, and only the end of image marker missing.
        const std::size_t data = first_scan_data(whole);
        struct Cut {
            std::size_t length;
            std::size_t as_djpeg_reads;  // the length of the file djpeg decodes to the same
        };
        std::vector<Cut> cuts;
        for (const std::size_t length :
             {data + (whole.size() - data) / 10, whole.size() / 2, whole.size() - 40, whole.size() - 2})
            cuts.push_back({length, as_djpeg_reads(whole, length)});
        // Inside the Huffman tables of a later scan, which djpeg cannot read: the scans before them.
        if (const std::size_t tables = whole.rfind("\xFF\xC4"); tables > data) cuts.push_back({tables + 6, tables});
        for (const Cut& at : cuts) {
            SCOPED_TRACE(at.length);
            test::write_file(dir / "cut.jpg", whole.substr(0, at.length));
            test::write_file(dir / "as_djpeg_reads.jpg", whole.substr(0, at.as_djpeg_reads));
            const DecodedFile cut = decoded(dir / "cut.jpg");
            ASSERT_EQ(cut.failure, "");
            EXPECT_TRUE(cut.cut_short);
            const std::string expected = djpeg_samples(dir / "as_djpeg_reads.jpg", dir / "cut.ppm");
            ASSERT_EQ(cut.samples.size(), expected.size());
            EXPECT_TRUE(cut.samples == expected) << "the decoded samples differ from djpeg's";
        }
        // Cut in its header, and within the first row of blocks of its first scan: nothing to show.
        for (const std::size_t length : {data - 20, data + 3}) {
            SCOPED_TRACE(length);
            test::write_file(dir / "cut.jpg", whole.substr(0, length));
            EXPECT_EQ(decoded(dir / "cut.jpg").failure, std::string("JPEG: ") + refused_reason);
        }
    }
}

// A PNG whose IDAT chunks hold `chunk` bytes of the zlib stream each, written here.
std::string png_file(const test::Pixels& pixels, std::size_t chunk) {
    const auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk_of = [&](const char* type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
    };
    const char colour_type = pixels.channels == 4 ? 6 : 2;
    std::string png = "\x89PNG\r\n\x1A\n" + chunk_of("IHDR", be32(pixels.width) + be32(pixels.height) + char(8) +
                                                                 colour_type + '\0' + '\0' + '\0');
    std::string raw;
    const std::size_t stride = std::size_t(pixels.width) * pixels.channels;
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        raw += '\0' + std::string(pixels.samples.begin() + y * stride, pixels.samples.begin() + (y + 1) * stride);
    std::string compressed(compressBound(uLong(raw.size())), '\0');
    uLongf size = compressed.size();
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 6);
    compressed.resize(size);
    for (std::size_t at = 0; at < compressed.size(); at += chunk) png += chunk_of("IDAT", compressed.substr(at, chunk));
    return png + chunk_of("IEND", "");
}

// How many whole rows zlib inflates from the IDAT data in the first `length` bytes of `png`:
// from the chunks that are there whole, or from every byte of them that is there.
std::uint32_t rows_inflated(const std::string& png, std::size_t length, std::size_t stride, bool whole_chunks_only) {
    std::string stream;
    for (std::size_t at = 8; at + 8 <= length;) {
        const std::size_t size = std::size_t(std::uint8_t(png[at])) << 24 |
                                 std::size_t(std::uint8_t(png[at + 1])) << 16 |
                                 std::size_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
        const bool whole = at + 12 + size <= length;
        if (png.compare(at + 4, 4, "IDAT") == 0 && (whole || !whole_chunks_only))
            stream += png.substr(at + 8, std::min(size, length - std::min(length, at + 8)));
        at += 12 + size;
    }
    std::string out(stride * 4096, '\0');
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    const std::size_t inflated = z.total_out;
    inflateEnd(&z);
    return std::uint32_t(inflated / (stride + 1));
}

TEST(CutShort, APngShowsTheRowsThatCameThroughAndTheRestTransparent) {
    test::TempDir dir;
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const test::Pixels source = test::pattern(200, 150, channels, 4);
        const std::string whole = png_file(source, 1000);
        const std::size_t stride = std::size_t(source.width) * channels;
        for (const double fraction : {0.02, 0.3, 0.5, 0.97}) {
            const std::size_t length = std::size_t(double(whole.size()) * fraction);
            SCOPED_TRACE(length);
            test::write_file(dir / "cut.png", whole.substr(0, length));
            Image image;
            SampleBuffer file;
            decode_picture(dir / "cut.png", "cut.png", image, file);
            EXPECT_TRUE(image.cut_short);
            ASSERT_EQ(image.layout, PixelLayout::rgba8);
            ASSERT_EQ(image.width, source.width);
            ASSERT_EQ(image.height, source.height);
            // The rows that came through, each as it is in the file, then transparency.
            std::uint32_t shown = 0;
            while (shown < image.height && image.row(shown)[3] != 0) ++shown;
            for (std::uint32_t y = 0; y < image.height; ++y)
                for (std::uint32_t x = 0; x < image.width; ++x) {
                    const std::uint8_t* p = image.row(y) + 4 * x;
                    const std::uint8_t* s = source.samples.data() + y * stride + x * channels;
                    const std::vector<int> got(p, p + 4);
                    const std::vector<int> want = y >= shown
                                                      ? std::vector<int>{0, 0, 0, 0}
                                                      : std::vector<int>{s[0], s[1], s[2], channels == 4 ? s[3] : 255};
                    ASSERT_EQ(got, want) << "at " << x << "," << y << " (" << shown << " rows shown)";
                }
            // Every row of the chunks that are whole, and no row that zlib cannot inflate.
            EXPECT_GE(shown + 1, rows_inflated(whole, length, stride, true));
            EXPECT_LE(shown, rows_inflated(whole, length, stride, false));
            EXPECT_GT(shown, 0u);
        }
    }
}

TEST(CutShort, APngRefusedWhenNoRowCameThroughOrItIsInterlaced) {
    test::TempDir dir;
    const test::Pixels source = test::pattern(200, 150, 3, 4);
    const std::string whole = png_file(source, 1000);
    const std::size_t first_idat = whole.find("IDAT") - 4;
    write_ppm(dir / "source.ppm", source);
    ASSERT_TRUE(test::convert({dir / "source.ppm", "-interlace", "PNG", dir / "interlaced.png"}));
    const std::string interlaced = test::read_file(dir / "interlaced.png");
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"cut before its picture data", whole.substr(0, first_idat + 4), std::string("PNG: ") + refused_reason},
        {"cut in its first row", whole.substr(0, first_idat + 8 + 20), std::string("PNG data: ") + refused_reason},
        {"interlaced", interlaced.substr(0, interlaced.size() / 2),
         "PNG data: the file is cut short inside its interlaced picture data, which leaves no row whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / "cut.png", c.bytes);
        EXPECT_EQ(decoded(dir / "cut.png").failure, c.reason);
    }
}

// The plain job and the album site both make the tile of each cut photo and say so once.
TEST(CutShort, BothJobsMakeTheTileAndSayOnceThatTheFileIsCutShort) {
    test::TempDir dir;
    const std::string source = dir / "source";
    fs::create_directories(source);
    write_ppm(dir / "photo.ppm", test::pattern(160, 120, 3, 2));
    ASSERT_TRUE(test::run_tool({"cjpeg", "-quality", "90", "-outfile", dir / "photo.jpg", dir / "photo.ppm"}));
    const std::string jpeg = test::read_file(dir / "photo.jpg");
    test::write_file(source + "/jpeg.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string png = png_file(test::pattern(160, 120, 3, 3), 1000);
    test::write_file(source + "/png.png", png.substr(0, png.size() / 2));
    test::write_jpeg(source + "/whole.jpg", test::pattern(160, 120, 3, 4));

    for (const bool albums : {false, true}) {
        SCOPED_TRACE(albums ? "album site" : "plain job");
        const std::string site = dir / (albums ? "albums" : "plain");
        fs::create_directories(site);
        std::vector<std::string> arguments{"--no-progress", "--thumbnail-size", "160", source, site};
        if (albums) arguments.insert(arguments.begin(), "--albums");
        const test::CliRun run = test::run_cli(arguments);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        std::vector<std::string> notes;
        for (const std::string& line : test::lines_of(run.err))
            if (line.find("cut short") != std::string::npos) notes.push_back(line);
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, (std::vector<std::string>{
                             "mosaiko-cli: entry " + quoted_path(source + "/jpeg.jpg") + ": " + cut_note,
                             "mosaiko-cli: entry " + quoted_path(source + "/png.png") + ": " + cut_note}))
            << run.err;
        const std::string page = test::read_file(site + "/index.html");
        for (const char* stem : {"jpeg", "png", "whole"}) {
            SCOPED_TRACE(stem);
            EXPECT_EQ(test::webp_size(site + "/prev/" + stem + ".webp"), (test::WebPSize{160, 120}));
            EXPECT_NE(page.find(std::string("prev/") + stem + ".webp"), std::string::npos);
        }
        EXPECT_EQ(test::unreachable_links(site), std::vector<std::string>{});
        // The bottom of the cut PNG's tile is transparent, of the cut JPEG's mid grey.
        const test::Pixels png_tile = test::read_webp(site + "/prev/png.webp");
        const test::Pixels jpeg_tile = test::read_webp(site + "/prev/jpeg.webp");
        const std::size_t bottom_left = (std::size_t(119) * 160) * 4;
        EXPECT_EQ(png_tile.samples.at(bottom_left + 3), 0);
        EXPECT_NEAR(jpeg_tile.samples.at(bottom_left), 128, 4);
        EXPECT_EQ(jpeg_tile.samples.at(bottom_left + 3), 255);
    }
}

}  // namespace
}  // namespace mosaiko

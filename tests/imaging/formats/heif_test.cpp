// The HEIF reader (libheif: HEIC and AVIF): the kinds libheif 1.15 does not decode (uncompressed,
// JPEG 2000, JPEG or H.264 items) named for what they are, where libheif would only say that the
// primary picture does not exist; the container's orientation; 10 bits; damaged files and the
// limits on a picture's and a grid's size.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/quoted.h"
#include "imaging/decode.h"
#include "support/bytes.h"
#include "support/file_parts.h"
#include "support/fixtures.h"
#include "support/format_library.h"
#include "support/gallery_folders.h"
#include "support/pixel_at.h"

namespace mosaiko {
namespace {

using test::iso_box;
using test::iso_full_box;

// A HEIF file whose primary item (item 1) is of `item_type`, with what libheif needs to find
// it: ftyp, meta with hdlr, pitm, iinf and iloc, properties of no kind it knows.
std::string heif_of_item(const std::string& item_type) {
    const std::string ftyp = iso_box("ftyp", "mif1" + test::be32(0) + "mif1heic");
    const std::string hdlr = iso_full_box("hdlr", 0, test::be32(0) + "pict" + std::string(13, '\0'));
    const std::string pitm = iso_full_box("pitm", 0, test::be16(1));
    const std::string infe = iso_full_box("infe", 2, test::be16(1) + test::be16(0) + item_type + std::string(1, '\0'));
    const std::string iinf = iso_full_box("iinf", 0, test::be16(1) + infe);
    const std::string iprp =
        iso_box("iprp", iso_box("ipco", iso_box("ispe", std::string(4, '\0') + test::be32(8) + test::be32(8))) +
                            iso_full_box("ipma", 0, test::be32(1) + test::be16(1) + "\x01\x81"));
    const std::string iloc = iso_full_box("iloc", 0,
                                          std::string("\x44\x00", 2) + test::be16(1) + test::be16(1) + test::be16(0) +
                                              test::be16(1) + test::be32(0) + test::be32(4));
    return ftyp + iso_full_box("meta", 0, hdlr + pitm + iinf + iprp + iloc) + iso_box("mdat", std::string(4, '\0'));
}

TEST(HeifKinds, AreNamedForWhatTheyAre) {
    test::Gallery g;
    const std::map<std::string, std::string> kinds = {
        {"unci", "uncompressed"}, {"j2k1", "JPEG 2000"}, {"jpeg", "JPEG"}, {"avc1", "H.264"}};
    for (const auto& [type, kind] : kinds) test::write_file(g.in_source(type + ".heif"), heif_of_item(type));
    const test::CliRun run = g.run({"--no-progress"});
    EXPECT_EQ(run.exit_status, 1);
    for (const auto& [type, kind] : kinds)
        EXPECT_NE(run.err.find("entry " + quoted_path(g.in_source(type + ".heif")) +
                               ": cannot decode the picture: HEIF: a HEIF file of a kind Mosaiko cannot read (" + kind +
                               ")\n"),
                  std::string::npos)
            << run.err;
}

using test::be32;
using test::decode_error;
using test::decode_file;
using test::FormatLibrary;
using test::pixel_at;
using test::TempDir;

// A HEIC file written through libheif's API, for what heif-enc cannot write: the container's
// orientation (irot and imir boxes) and an EXIF block. `orientation` counts as EXIF's does.
void write_heic(const std::string& path, const test::Pixels& stored, int orientation, const std::string& exif) {
    const auto ok = [](heif_error error) {
        return error.code == heif_error_Ok ? std::string() : std::string(error.message);
    };
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder)), "");
    ASSERT_EQ(ok(heif_encoder_set_lossy_quality(encoder, 95)), "");
    heif_image* image = nullptr;
    const int width = int(stored.width), height = int(stored.height);
    ASSERT_EQ(ok(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)), "");
    ASSERT_EQ(ok(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8)), "");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + std::size_t(y) * stride, stored.samples.data() + std::size_t(y) * width * 3,
                    std::size_t(width) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(ok(heif_context_encode_image(context, image, encoder, options, &handle)), "");
    if (!exif.empty()) {
        ASSERT_EQ(ok(heif_context_add_exif_metadata(context, handle, exif.data(), int(exif.size()))), "");
    }
    ASSERT_EQ(ok(heif_context_write_to_file(context, path.c_str())), "");
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// The colours of the four quadrants, from the top left, as the picture is shown.
using Quadrants = std::array<std::array<int, 3>, 4>;
constexpr std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

struct TurnCase {
    const char* name;
    int irot_imir;  // the container's orientation, as EXIF counts
    int exif;       // an EXIF orientation beside it, 0: none
    std::uint32_t width, height;
    Quadrants shown;
};

// Stored 64 × 32: red, green on top; blue, white below.
const TurnCase turn_cases[] = {
    {"as stored", 1, 0, 64, 32, {red, green, blue, white}},
    {"mirrored (imir)", 2, 0, 64, 32, {green, red, white, blue}},
    {"half a turn (irot)", 3, 0, 64, 32, {white, blue, green, red}},
    {"a quarter turn clockwise (irot)", 6, 0, 32, 64, {blue, red, white, green}},
    {"three quarters clockwise (irot)", 8, 0, 32, 64, {green, white, red, blue}},
    {"EXIF alone says a quarter turn: not turned", 1, 6, 64, 32, {red, green, blue, white}},
    {"irot and EXIF both say a quarter turn: turned once", 6, 6, 32, 64, {blue, red, white, green}},
};

TEST(FormatLibraryHeif, TurnedAndMirroredByTheContainerNotByExif) {
    TempDir dir;
    test::Pixels stored{64, 32, 3, std::vector<std::uint8_t>(64 * 32 * 3)};
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::array<int, 3>& colour = y < 16 ? (x < 32 ? red : green) : (x < 32 ? blue : white);
            for (int c = 0; c < 3; ++c) stored.samples[(y * 64 + x) * 3 + c] = std::uint8_t(colour[c]);
        }
    for (const TurnCase& c : turn_cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "turned.heic";
        write_heic(file, stored, c.irot_imir, c.exif != 0 ? test::exif_with_orientation(std::uint16_t(c.exif)) : "");
        Image image;
        ASSERT_NO_THROW(decode_file(file, image));
        ASSERT_EQ(image.layout, PixelLayout::rgb8);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        const std::uint32_t w = c.width, h = c.height;
        const std::array<std::pair<std::uint32_t, std::uint32_t>, 4> centres{
            {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}};
        for (int q = 0; q < 4; ++q) {
            const std::vector<int> p = pixel_at(image, centres[q].first, centres[q].second);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(p[ch], c.shown[q][ch], 40) << "quadrant " << q << ", channel " << ch;
        }
    }
}

// A 10-bit HEIC comes out in 8 bits with the colours of the 8-bit one.
TEST_F(FormatLibrary, TenBitHeicComesOutIn8Bits) {
    const std::string deep = test::read_file(path("deep.heic"));
    heif_context* context = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(context, deep.data(), deep.size(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), 10) << "the fixture should be a 10-bit picture";
    heif_image_handle_release(handle);
    heif_context_free(context);

    Image ten, eight;
    ASSERT_NO_THROW(decode_file(path("deep.heic"), ten));
    ASSERT_NO_THROW(decode_file(path("rgb.heic"), eight));
    ASSERT_EQ(ten.layout, PixelLayout::rgb8);
    ASSERT_EQ(ten.byte_size(), eight.byte_size());
    for (std::size_t i = 0; i < ten.byte_size(); ++i)
        ASSERT_NEAR(ten.samples.data()[i], eight.samples.data()[i], 16) << "sample " << i;
}

// A damaged file fails with libheif's own reason; one that is no HEIF file fails on its head.
TEST_F(FormatLibrary, BrokenHeifFilesFailWithTheReason) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> cases;  // file, what the reason must hold
    for (const char* file : {"rgb.heic", "rgba.avif"}) {
        const std::string whole = test::read_file(path(file));
        const std::string extension = extension_of(file);
        cases.push_back({"end-cut." + extension, whole.substr(0, whole.size() - 10)});
        cases.push_back({"half." + extension, whole.substr(0, whole.size() / 2)});
        cases.push_back({"ftyp-only." + extension, whole.substr(0, 40)});
    }
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, bytes);
        const std::string reason = decode_error(dir / name);
        EXPECT_EQ(reason.rfind("HEIF: cannot ", 0), 0u) << reason;
        EXPECT_NE(reason.find("Invalid input"), std::string::npos) << reason;  // libheif's words
    }
    const std::vector<std::pair<std::string, std::string>> foreign = {
        {"png.heic", "\x89PNG\r\n\x1a\n" + std::string(40, '\0')},
        {"film.avif", std::string("\0\0\0\x18"
                                  "ftypisom\0\0\0\0isommp41",
                                  24) +
                          std::string(40, '\0')},
    };
    for (const auto& [name, bytes] : foreign) {
        SCOPED_TRACE(name);
        test::write_file(dir / name, bytes);
        EXPECT_EQ(decode_error(dir / name).rfind("HEIF: not a HEIF or AVIF file", 0), 0u) << decode_error(dir / name);
    }
}

// A picture whose ispe box says 30000 × 30000 (libheif itself takes up to 32768 on a side) is
// refused by the size limit before anything is decoded. heif-enc writes the picture as a grid of
// one larger tile, cropped: the primary picture's ispe box is the last one.
TEST_F(FormatLibrary, HugeHeifIsRefusedBeforeDecoding) {
    TempDir dir;
    std::string heic = test::read_file(path("rgb.heic"));
    const auto at = heic.rfind("ispe");
    ASSERT_NE(at, std::string::npos);
    heic.replace(at + 8, 8, be32(30000) + be32(30000));  // after the version and flags
    test::write_file(dir / "huge.heic", heic);
    const std::string reason = decode_error(dir / "huge.heic");
    EXPECT_EQ(reason.rfind("HEIF: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("would take more than 512 MiB"), std::string::npos) << reason;
}

// heif-enc writes a 40 × 30 picture as a grid of one 64 × 64 tile, cropped to the output size of
// the grid box (in idat: version, flags, rows and columns less one, then 16-bit width and height).
// A grid box asking for 20000 × 20000 behind the 40 × 30 picture is refused by libheif's limit,
// which the decoder sets from the picture's size, before the canvas is allocated.
TEST_F(FormatLibrary, HeifGridLargerThanItsPictureIsRefused) {
    TempDir dir;
    std::string heic = test::read_file(path("rgb.heic"));
    const auto at = heic.find("idat");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(heic.substr(at + 4, 8), std::string("\0\0\0\0\0\x28\0\x1e", 8)) << "a one-tile 40 × 30 grid";
    heic.replace(at + 8, 4, std::string("\x4e\x20\x4e\x20", 4));
    test::write_file(dir / "grid.heic", heic);
    const std::string reason = decode_error(dir / "grid.heic");
    EXPECT_EQ(reason.rfind("HEIF: cannot read the pixels: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("Security limit exceeded"), std::string::npos) << reason;
}

}  // namespace
}  // namespace mosaiko

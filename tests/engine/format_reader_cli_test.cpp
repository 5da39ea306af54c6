// Our own readers end to end: a folder with a file of each of their formats gives thumbnails of
// the right sizes, and a broken file fails as it should.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "format_reader_bytes.h"
#include "support/fixtures.h"

using namespace mosaiko::test;

namespace {

std::string raw_samples(std::size_t count) {
    std::string samples(count, '\0');
    // The pattern repeats after 251 bytes, so the rows of these small pictures differ from one
    // another.
    for (std::size_t i = 0; i < count; ++i) samples[i] = char(i * 7 % 251);
    return samples;
}

// A 32-bit bitmap icon entry of size×size, opaque grey, with its (unused) AND mask.
std::string icon_entry(std::uint32_t size) {
    // An icon's bitmap header gives twice the height, since it counts the colour rows and the AND
    // mask together. The 24 zero bytes fill the header up to its 40.
    std::string entry = le32(40) + le32(size) + le32(2 * size) + le16(1) + le16(32) + std::string(24, '\0');
    for (std::uint32_t i = 0; i < size * size; ++i) entry += "\x80\x80\x80\xFF";
    return entry + std::string((size + 31) / 32 * 4 * size, '\0');
}

std::string icon_file(std::uint32_t size) {
    const std::string entry = icon_entry(size);
    // The entry starts at 22, after 6 bytes of file header and one directory entry of 16. The
    // directory's width and height bytes are left 0, so the real size stands only in the entry's
    // own bitmap header.
    return le16(0) + le16(1) + le16(1) + std::string(4, '\0') + le16(1) + le16(32) + le32(entry.size()) + le32(22) +
           entry;
}

std::string dxt1_file(std::uint32_t width, std::uint32_t height) {
    std::string out = "DDS " + le32(124) + le32(0x1007) + le32(height) + le32(width) + std::string(56, '\0');
    out += le32(32) + le32(0x4) + "DXT1" + std::string(20, '\0') + le32(0x1000) + std::string(16, '\0');
    // Partial blocks count as whole ones: 8×4 takes 2 blocks of 8 bytes. The first colour is the
    // larger number, which selects DXT1's mode of four opaque colours.
    for (std::uint32_t i = 0; i < (width + 3) / 4 * ((height + 3) / 4); ++i) out += le16(0xF800) + le16(0x001F) + "\x1B\x1B\x1B\x1B";
    return out;
}

TEST(FormatReadersThroughTheCli, ThumbnailsOfEveryFormatAndTheExpectedFailures) {
    TempDir root;
    const std::string source = root / "source", destination = root / "gallery";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(destination);
    write_file(source + "/photo.ppm", "P6\n40 30\n255\n" + raw_samples(40 * 30 * 3));
    write_file(source + "/tall.pam",
               "P7\nWIDTH 30\nHEIGHT 40\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + raw_samples(30 * 40 * 4));
    write_file(source + "/wide.PBM", "P4 16 8\n" + raw_samples(2 * 8));
    write_file(source + "/deep.pgm", "P5 12 6 65535\n" + raw_samples(12 * 6 * 2));
    write_file(source + "/icon.ico", icon_file(16));
    write_file(source + "/texture.dds", dxt1_file(8, 4));
    write_file(source + "/samples.ff", "farbfeld" + be32(4) + be32(4) + raw_samples(4 * 4 * 8));
    // The headers take 128 bytes, so the cut leaves 12 of the 32 bytes that four blocks need.
    write_file(source + "/cut.dds", dxt1_file(8, 8).substr(0, 140));

    const CliRun run = run_cli({"--no-progress", "--thumbnail-size", "20", source, destination});
    // One broken file among good ones makes the exit status 1, but the thumbnails of the others
    // must still be written.
    EXPECT_EQ(run.exit_status, 1) << run.err;

    // The longer side becomes 20 and the shape is kept, also where that enlarges: 40×30 gives
    // 20×15 and 8×4 gives 20×10.
    const std::map<std::string, WebPSize> thumbnails = {
        {"photo", {20, 15}}, {"tall", {15, 20}}, {"wide", {20, 10}}, {"deep", {20, 10}},
        {"icon", {20, 20}},  {"texture", {20, 10}}, {"samples", {20, 20}},
    };
    for (const auto& [stem, size] : thumbnails) EXPECT_EQ(webp_size(destination + "/prev/" + stem + ".webp"), size) << stem;

    // The failure leaves an empty thumbnail and says why, on its entry's line.
    for (const auto& [stem, reason] : {std::pair{"cut", "DDS: the file holds"}}) {
        EXPECT_EQ(read_file(destination + "/prev/" + stem + ".webp"), "") << stem;
        bool found = false;
        // The reason counts only on a line that also names the file, so a message about another
        // entry cannot satisfy the check.
        for (const std::string& line : lines_of(run.err))
            if (line.find(std::string("/") + stem + ".") != std::string::npos)
                found = found || line.find(reason) != std::string::npos;
        EXPECT_TRUE(found) << stem << " should fail with " << reason << ":\n" << run.err;
    }
}

}  // namespace

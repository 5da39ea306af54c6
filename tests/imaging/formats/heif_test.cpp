// HEIF files of the kinds libheif 1.15 does not decode (uncompressed, JPEG 2000, JPEG or H.264
// items) are named for what they are, where libheif would only say that the primary picture
// does not exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "files/quoted.h"
#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/gallery_folders.h"

namespace mosaiko {
namespace {

std::string box(const std::string& type, const std::string& payload) { return test::be32(8 + payload.size()) + type + payload; }
std::string full_box(const std::string& type, unsigned version, const std::string& payload) {
    return box(type, std::string(1, char(version)) + std::string(3, '\0') + payload);
}

// A HEIF file whose primary item (item 1) is of `item_type`, with what libheif needs to find
// it: ftyp, meta with hdlr, pitm, iinf and iloc, properties of no kind it knows.
std::string heif_of_item(const std::string& item_type) {
    const std::string ftyp = box("ftyp", "mif1" + test::be32(0) + "mif1heic");
    const std::string hdlr = full_box("hdlr", 0, test::be32(0) + "pict" + std::string(13, '\0'));
    const std::string pitm = full_box("pitm", 0, test::be16(1));
    const std::string infe = full_box("infe", 2, test::be16(1) + test::be16(0) + item_type + std::string(1, '\0'));
    const std::string iinf = full_box("iinf", 0, test::be16(1) + infe);
    const std::string iprp = box("iprp", box("ipco", box("ispe", std::string(4, '\0') + test::be32(8) + test::be32(8))) +
                                             full_box("ipma", 0, test::be32(1) + test::be16(1) + "\x01\x81"));
    const std::string iloc = full_box("iloc", 0, std::string("\x44\x00", 2) + test::be16(1) + test::be16(1) +
                                                     test::be16(0) + test::be16(1) + test::be32(0) + test::be32(4));
    return ftyp + full_box("meta", 0, hdlr + pitm + iinf + iprp + iloc) + box("mdat", std::string(4, '\0'));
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

}  // namespace
}  // namespace mosaiko

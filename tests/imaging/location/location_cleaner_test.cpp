// The location cleaner on files built here byte by byte: exactly the GPS directory, its pointer,
// the serial numbers and the GPS properties of XMP change, in place, and nothing else; a film's
// location atom becomes a free box; and damaged or hostile structures are refused with a reason
// (a file whose metadata cannot be read to its end may hold the position), never read past.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/thumbnail.h"
#include "support/bytes.h"
#include "support/fixtures.h"

namespace mosaiko {
namespace {

using test::be16;
using test::be32;
using test::le16;
using test::le32;
using namespace std::string_literals;

// Builds one 12-byte directory entry. The value field is appended as given, so callers must pass
// exactly 4 bytes, either the value itself padded with NULs or the offset of a longer value; any
// other length would shift every offset written by hand below.
std::string entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const std::string& value) {
    return le16(tag) + le16(type) + le32(count) + value;
}

// A little-endian TIFF: IFD0 (Make, the Exif pointer, the GPS pointer, DNG's CameraSerialNumber),
// the Exif directory (BodySerialNumber, out of line), the GPS directory (a reference in line, a
// latitude out of line), as `clean` leaves them when it is true.
std::string tiff(bool clean) {
    // The offsets in this function are counted by hand from the start of the TIFF header: 8 bytes
    // of header, then IFD0 of 2 + 4 × 12 + 4 = 54 bytes, so the Exif directory starts at 62.
    // Adding or resizing an entry means recounting them all.
    std::string ifd0 = le16(clean ? 3 : 4) + entry(0x010F, 2, 4, "Cam\0"s) + entry(0x8769, 4, 1, le32(62));
    if (!clean) ifd0 += entry(0x8825, 4, 1, le32(88));
    // The serial number fits in the entry's own value field, so cleaning zeroes those 4 bytes and
    // keeps the entry.
    ifd0 += entry(0xC62F, 2, 4, clean ? std::string(4, '\0') : "XY1\0"s) + le32(0);
    // Without the GPS pointer the next entry and the next-directory offset move up by 12 bytes;
    // these zeros fill the gap at the end, so the Exif directory stays at 62.
    if (clean) ifd0 += std::string(12, '\0');
    // This directory takes 2 + 12 + 4 = 18 bytes, which puts the serial number at 62 + 18 = 80
    // and, 8 bytes later, the GPS directory at 88.
    const std::string exif = le16(1) + entry(0xA431, 2, 8, le32(80)) + le32(0);
    const std::string serial = clean ? std::string(8, '\0') : "SN123456"s;
    // Two entries make 2 + 24 + 4 = 30 bytes, so the latitude's three rationals (48/1, 51/1, 0/1)
    // lie at 88 + 30 = 118.
    const std::string gps = le16(2) + entry(0x0001, 2, 2, "N\0\0\0"s) + entry(0x0002, 5, 3, le32(118)) + le32(0);
    const std::string latitude = le32(48) + le32(1) + le32(51) + le32(1) + le32(0) + le32(1);
    return "II*\0"s + le32(8) + ifd0 + exif + serial +
           (clean ? std::string(gps.size() + latitude.size(), '\0') : gps + latitude);
}

std::string jpeg_with(const std::string& app1_payload) {
    // A JPEG segment's length counts its own two bytes but not the marker, hence the + 2: a
    // payload of 148 bytes is written as 150. The field has 16 bits, so a payload may hold at most
    // 65533 bytes.
    return "\xFF\xD8\xFF\xE1"s + be16(std::uint32_t(app1_payload.size() + 2)) + app1_payload + "\xFF\xD9"s;
}

// The `s` suffix keeps the closing NUL, which belongs to the signature; a plain literal would lose
// it on conversion.
const std::string xmp_head = "http://ns.adobe.com/xap/1.0/\0"s;

// Runs the cleaner on a copy of the bytes and returns that copy as the cleaner left it. The length
// is checked on every call, refused files included. `why` is overwritten each time, so a reason
// from an earlier call cannot linger.
std::string cleaned(std::string bytes, const std::string& name, std::optional<std::string>* why = nullptr) {
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    const std::optional<std::string> failed = remove_picture_location(file, name);
    if (why != nullptr) *why = failed;
    EXPECT_EQ(file.size(), bytes.size()) << name;
    return {file.begin(), file.end()};
}

TEST(LocationCleaner, TakesOutTheGpsDirectoryAndSerialsOfExifAndNothingElse) {
    // Both forms must come to 142 bytes; a difference would mean that the expected bytes are built
    // wrongly, not that the cleaner failed.
    ASSERT_EQ(tiff(false).size(), tiff(true).size());
    std::optional<std::string> why;
    EXPECT_EQ(cleaned(jpeg_with("Exif\0\0"s + tiff(false)), "a.jpg", &why), jpeg_with("Exif\0\0"s + tiff(true)));
    EXPECT_EQ(why, std::nullopt);
    EXPECT_EQ(cleaned(tiff(false), "a.dng", &why), tiff(true));
    EXPECT_EQ(why, std::nullopt);
}

TEST(LocationCleaner, BlanksGpsAndSerialPropertiesOfXmpKeepingItsLength) {
    // One property for each way of writing it: an attribute in double quotes, one in single
    // quotes, a plain element, an element with nested ones, and an empty element under another
    // prefix with `Gps` in mixed case. The make and the title stand between them to show that
    // neighbours survive.
    const std::string before =
        "<rdf:Description rdf:about='' exif:GPSLatitude=\"48,51.5N\" tiff:Make=\"Cam\"\n"
        " aux:SerialNumber='123'><exif:GPSLongitude>2,17.7E</exif:GPSLongitude><dc:title>Paris</dc:title>"
        "<exif:GPSVersionID><rdf:Seq><rdf:li>2</rdf:li></rdf:Seq></exif:GPSVersionID><drone-dji:GpsAltitude/>"
        "</rdf:Description>";
    std::string after = before;
    // Each text must match `before` to the letter: if one is not found, `replace` gets npos and
    // throws.
    for (const std::string removed :
         {"exif:GPSLatitude=\"48,51.5N\"", "aux:SerialNumber='123'", "<exif:GPSLongitude>2,17.7E</exif:GPSLongitude>",
          "<exif:GPSVersionID><rdf:Seq><rdf:li>2</rdf:li></rdf:Seq></exif:GPSVersionID>", "<drone-dji:GpsAltitude/>"})
        after.replace(after.find(removed), removed.size(), std::string(removed.size(), ' '));
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(cleaned(jpeg_with(xmp_head + before), "a.jpg"), jpeg_with(xmp_head + after));
}

// Extended XMP is one packet cut into pieces, which may come in any order: a property cut in two
// is blanked in both.
TEST(LocationCleaner, BlanksAPropertyAcrossThePiecesOfExtendedXmp) {
    const std::string guid(32, 'A'), head = "http://ns.adobe.com/xmp/extension/\0"s + guid + be32(62);
    // The cut falls inside the property's name, so neither piece contains `GPSLatitude` in its
    // opening tag; it can be recognised only once the pieces are joined.
    const std::string first = "<x:r><exif:GPSLat", second = "itude>48,51N</exif:GPSLatitude><dc:t/></x:r>";
    const std::string blanked_first = "<x:r>" + std::string(first.size() - 5, ' ');
    const std::string tail = "<dc:t/></x:r>", blanked_second = std::string(second.size() - tail.size(), ' ') + tail;
    const auto file = [&](const std::string& a, const std::string& b) {
        // The later piece is placed first in the file, with its offset in the packet, 17, after
        // the shared head. Joining in file order instead of by offset would not give the property
        // back.
        const std::string second_piece = head + be32(std::uint32_t(first.size())) + b;
        const std::string first_piece = head + be32(0) + a;
        return "\xFF\xD8\xFF\xE1"s + be16(std::uint32_t(second_piece.size() + 2)) + second_piece + "\xFF\xE1" +
               be16(std::uint32_t(first_piece.size() + 2)) + first_piece + "\xFF\xD9";
    };
    std::optional<std::string> why;
    EXPECT_EQ(cleaned(file(first, second), "a.jpg", &why), file(blanked_first, blanked_second));
    EXPECT_EQ(why, std::nullopt);
}

// Each is refused: its metadata cannot be read to its end.
TEST(LocationCleaner, RefusesWhatItCannotReadToTheEnd) {
    const std::string exif = "Exif\0\0"s;
    const std::string png = "\x89PNG\r\n\x1A\n"s;
    // The looping cases point a directory back at offset 8, where it starts itself, so a reader
    // that did not notice would never return instead of failing the check.
    struct Case {
        const char* what;
        std::string name, bytes;
    } cases[] = {
        {"a segment longer than the file", "a.jpg", "\xFF\xD8\xFF\xE1\x40\x00Exif"s},
        {"IFD0 past the end", "a.jpg", jpeg_with(exif + "II*\0"s + le32(4000))},
        {"a directory cut short", "a.jpg", jpeg_with(exif + "II*\0"s + le32(8) + le16(30))},
        {"a directory chain that loops", "a.tif", "II*\0"s + le32(8) + le16(0) + le32(8)},
        {"a GPS pointer of the wrong type", "a.tif",
         "II*\0"s + le32(8) + le16(1) + entry(0x8825, 3, 1, le32(8)) + le32(0)},
        {"a GPS directory past the end", "a.tif",
         "II*\0"s + le32(8) + le16(1) + entry(0x8825, 4, 1, le32(9000)) + le32(0)},
        {"Exif directories nested in a loop", "a.tif",
         "II*\0"s + le32(8) + le16(1) + entry(0x8769, 4, 1, le32(8)) + le32(0)},
        {"not TIFF inside the EXIF block", "a.jpg", jpeg_with(exif + "XX*\0"s + le32(8))},
        {"an XMP element that does not end", "a.jpg", jpeg_with(xmp_head + "<exif:GPSLatitude>48,51N")},
        {"an XMP attribute without quotes", "a.jpg", jpeg_with(xmp_head + "<x exif:GPSLatitude=48 />")},
        {"an XMP position as text", "a.jpg", jpeg_with(xmp_head + "</exif:GPSLatitude>")},
        {"compressed XMP in PNG", "a.png", png + be32(23) + "iTXt" + "XML:com.adobe.xmp\0\x01\0\0\0"s + "x" + be32(0)},
        {"EXIF as PNG text", "a.png", png + be32(26) + "zTXt" + "Raw profile type exif\0\0xyz"s + be32(0)},
        {"a PNG chunk past the end", "a.png", png + be32(1000) + "eXIf"},
        {"a WebP chunk past the end", "a.webp", "RIFF"s + le32(20) + "WEBPEXIF" + le32(500) + "II*\0"},
        {"a HEIF file without a meta box", "a.heic", be32(16) + "ftypheic" + be32(0)},
        {"a HEIF box past the end", "a.heic", be32(16) + "ftypheic" + be32(0) + be32(4000) + "meta"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> why;
        // The returned bytes are ignored: only the reason and, inside `cleaned`, the unchanged
        // length are checked for a refused file.
        cleaned(c.bytes, c.name, &why);
        EXPECT_NE(why, std::nullopt) << c.what;
    }
}

std::string box(const std::string& type, const std::string& contents) {
    // The size field counts its own 4 bytes and the 4 of the type: `frames` gives 6 + 8 = 14.
    return be32(std::uint32_t(contents.size() + 8)) + type + contents;
}

// The edits applied to the film's bytes, as its copy gets them.
std::string film_cleaned(const std::string& film, const std::string& name, std::optional<std::string>& why) {
    test::TempDir dir;
    test::write_file(dir / name, film);
    // The film is opened for reading only: the cleaner reports its changes as edits, which are
    // applied below to a copy in memory.
    const int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<ByteEdit> edits;
    why = film_location_edits(fd, film.size(), name, edits);
    ::close(fd);
    std::string copy = film;
    for (const ByteEdit& edit : edits) {
        // An edit reaching past the end would make `replace` lengthen the copy, or throw if it
        // starts there.
        EXPECT_LE(edit.offset + edit.bytes.size(), film.size());
        copy.replace(edit.offset, edit.bytes.size(), std::string(edit.bytes.begin(), edit.bytes.end()));
    }
    return copy;
}

TEST(LocationCleaner, FreesAFilmsLocationAtomsAndKeepsItsOtherMetadata) {
    const std::string ftyp = box("ftyp", "qt  \0\0\0\0qt  "s), mdat = box("mdat", "frames");
    const std::string title = box("\xA9nam", be16(5) + be16(0) + "Paris");
    // The text has its own 16-bit length, 18, and a 16-bit language before it, so the whole atom
    // takes 8 + 4 + 18 = 30 bytes.
    const std::string place = box("\xA9xyz", be16(18) + be16(0) + "+48.8577+002.2950/");
    const std::string loci = box("loci", std::string(4, '\0') + "Home\0"s);
    // The freed atom keeps its size of 30, with 22 zeros after the new type. Nothing behind it
    // moves, which matters because a film's sample tables hold absolute offsets into the file.
    const std::string freed = be32(std::uint32_t(place.size())) + "free" + std::string(place.size() - 8, '\0');
    const std::string freed_loci = be32(std::uint32_t(loci.size())) + "free" + std::string(loci.size() - 8, '\0');
    // The second location sits in a track's own `udta`, so a search of the film's top `udta` alone
    // would miss it.
    const std::string before = ftyp + box("moov", box("udta", title + place) + box("trak", box("udta", loci))) + mdat;
    const std::string after =
        ftyp + box("moov", box("udta", title + freed) + box("trak", box("udta", freed_loci))) + mdat;
    std::optional<std::string> why;
    EXPECT_EQ(film_cleaned(before, "a.mov", why), after);
    EXPECT_EQ(why, std::nullopt);

    // The inner atom claims 400 bytes but ends after its 8-byte header.
    film_cleaned(ftyp + box("moov", box("udta", be32(400) + "\xA9xyz")), "b.mov", why);
    EXPECT_NE(why, std::nullopt) << "a damaged moov box";
    // A Matroska size whose value bits are all ones means unknown, so the end of the tags cannot
    // be worked out from it.
    film_cleaned("\x1A\x45\xDF\xA3\x80"s + "\x18\x53\x80\x67\x88"s + "\x12\x54\xC3\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                 "c.mkv", why);
    EXPECT_NE(why, std::nullopt) << "tags of unknown size";
}

}  // namespace
}  // namespace mosaiko

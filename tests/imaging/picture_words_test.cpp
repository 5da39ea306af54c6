// A photo's own words (title and description) read from its file: files written by exiftool in
// each container the reader knows, the expected words written out; the pieces of the reader one
// by one (XMP properties, camera filler, cleaning the text); and hostile files, cut and bent,
// which must give plain, bounded text or nothing.
#include "imaging/picture_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace mosaiko {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct FileCase {
    const char* label;
    const char* extension;
    std::vector<std::string> exiftool;  // what exiftool writes into a fresh picture
    std::string title;
    std::string description;
};

const FileCase file_cases[] = {
    {"xmp_in_jpeg",
     "jpg",
     {"-XMP-dc:Title=Harbour at dawn", "-XMP-dc:Description=Boats coming in"},
     "Harbour at dawn",
     "Boats coming in"},
    {"iptc_in_jpeg",
     "jpg",
     {"-IPTC:ObjectName=Market day", "-IPTC:Caption-Abstract=Fish and bread"},
     "Market day",
     "Fish and bread"},
    // exiftool writes IPTC in Latin-1 unless told otherwise, as older programs do.
    {"latin1_iptc", "jpg", {"-IPTC:ObjectName=Café au lait"}, "Café au lait", ""},
    {"xmp_before_iptc",
     "jpg",
     {"-XMP-dc:Title=From XMP", "-IPTC:ObjectName=From IPTC", "-IPTC:Caption-Abstract=IPTC words"},
     "From XMP",
     "IPTC words"},
    {"exif_description", "jpg", {"-EXIF:ImageDescription=Lake at noon"}, "", "Lake at noon"},
    {"iptc_before_exif",
     "jpg",
     {"-EXIF:ImageDescription=EXIF words", "-IPTC:Caption-Abstract=IPTC words"},
     "",
     "IPTC words"},
    {"olympus_filler", "jpg", {"-EXIF:ImageDescription=OLYMPUS DIGITAL CAMERA         "}, "", ""},
    {"sony_filler", "jpg", {"-EXIF:ImageDescription=SONY DSC"}, "", ""},
    {"minolta_filler", "jpg", {"-EXIF:ImageDescription=KONICA MINOLTA DIGITAL CAMERA"}, "", ""},
    {"markup_characters",
     "jpg",
     {"-XMP-dc:Description=<b>bold</b> & \"quoted\" 'single' <script>x()</script>"},
     "",
     "<b>bold</b> & \"quoted\" 'single' <script>x()</script>"},
    {"language_alternatives",
     "jpg",
     {"-XMP-dc:Title-de=Hafen", "-XMP-dc:Title=Harbour", "-XMP-dc:Title-fr=Port"},
     "Harbour",
     ""},
    {"lines_and_tabs", "jpg", {"-XMP-dc:Description=First line\nsecond\tline  "}, "", "First line second line"},
    {"description_repeats_title",
     "jpg",
     {"-XMP-dc:Title=Same words", "-XMP-dc:Description=Same words"},
     "Same words",
     ""},
    {"xmp_in_png", "png", {"-XMP-dc:Title=PNG title", "-XMP-dc:Description=PNG words"}, "PNG title", "PNG words"},
    {"exif_in_png", "png", {"-EXIF:ImageDescription=PNG description"}, "", "PNG description"},
    {"xmp_in_webp", "webp", {"-XMP-dc:Title=WebP title"}, "WebP title", ""},
    {"tiff_tags",
     "tif",
     {"-IFD0:ImageDescription=TIFF description", "-XMP-dc:Title=TIFF title"},
     "TIFF title",
     "TIFF description"},
    {"xmp_in_heic",
     "heic",
     {"-XMP-dc:Title=HEIC title", "-XMP-dc:Description=HEIC <words>"},
     "HEIC title",
     "HEIC <words>"},
    {"none", "jpg", {}, "", ""},
};

class FileWords : public testing::TestWithParam<FileCase> {};

TEST_P(FileWords, AreReadFromTheFilesOwnMetadata) {
    const FileCase& c = GetParam();
    const test::TempDir dir;
    const std::string path = dir / (std::string("picture.") + c.extension);
    if (std::string(c.extension) == "heic") {  // by libheif's own encoder, which ImageMagick may lack
        ASSERT_TRUE(test::convert({"-size", "48x32", "gradient:steelblue-wheat", "PNG24:" + (dir / "picture.png")}));
        ASSERT_TRUE(test::run_tool({"heif-enc", "-q", "50", "-o", path, dir / "picture.png"}));
    } else {
        ASSERT_TRUE(test::convert({"-size", "48x32", "gradient:steelblue-wheat", path}));
    }
    if (!c.exiftool.empty()) {
        std::vector<std::string> command{"exiftool", "-q", "-q", "-overwrite_original"};
        command.insert(command.end(), c.exiftool.begin(), c.exiftool.end());
        command.push_back(path);
        ASSERT_TRUE(test::run_tool(command));
    }
    const std::string file = test::read_file(path);
    EXPECT_EQ(picture_words(bytes_of(file)), (PictureWords{c.title, c.description}));
}

INSTANTIATE_TEST_SUITE_P(Containers, FileWords, testing::ValuesIn(file_cases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.label); });

// The words reach the gallery through the imaging entry point, beside the picture's date.
TEST(FileWords, ComeBackWithTheRenditions) {
    const test::TempDir dir;
    const std::string path = dir / "photo.jpg";
    ASSERT_TRUE(test::convert({"-size", "48x32", "gradient:olive-khaki", path}));
    ASSERT_TRUE(test::run_tool(
        {"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=A title", "-IPTC:Caption-Abstract=A caption", path}));
    const RenditionRequest requests[] = {{64, 65.0f}};
    const MadePicture made = test::make_renditions_of_file(path, requests);
    EXPECT_EQ(made.title, "A title");
    EXPECT_EQ(made.description, "A caption");
}

TEST(XmpProperty, ReadsLanguageAlternativesSimplePropertiesAndReferences) {
    struct Case {
        std::string packet;
        std::string expected;
    };
    const std::string open = "<rdf:Description rdf:about=''>";
    const Case cases[] = {
        {open + "<dc:title><rdf:Alt><rdf:li xml:lang='de'>Hafen</rdf:li><rdf:li xml:lang='x-default'>Harbour</rdf:li>"
                "</rdf:Alt></dc:title>",
         "Harbour"},
        {open + "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Hafen</rdf:li></rdf:Alt></dc:title>", "Hafen"},
        {open + "<dc:title>Plain</dc:title>", "Plain"},
        {"<rdf:Description dc:title=\"As an attribute\"/>", "As an attribute"},
        {open + "<dc:title><rdf:Alt><rdf:li>&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos; &#233;&#xE9; &#x1F600;</rdf:li>"
                "</rdf:Alt></dc:title>",
         "<b> & \"q\" 'a' éé \U0001F600"},
        // References to no character, or to none XML knows, stay as they are written.
        {open + "<dc:title>&#0; &#xD800; &nbsp; &</dc:title>", "&#0; &#xD800; &nbsp; &"},
        // Another property whose name begins the same, one never closed, one holding elements.
        {open + "<dc:titles>Not this</dc:titles>", ""},
        {open + "<dc:title><rdf:Alt><rdf:li>Never closed", ""},
        {open + "<dc:title><rdf:Alt><rdf:li><b>x</b></rdf:li></rdf:Alt></dc:title>", ""},
        {open + "<dc:title/>", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(xmp_property(c.packet, "dc:title"), c.expected) << c.packet;
}

TEST(CameraFiller, IsToldFromAPersonsWords) {
    for (const char* filler : {"OLYMPUS DIGITAL CAMERA", "  SONY DSC ", "KONICA MINOLTA DIGITAL CAMERA", "",
                               "PENTAX DIGITAL CAMERA", "Exif_JPEG_PICTURE", "default"})
        EXPECT_TRUE(is_camera_filler(filler)) << filler;
    for (const char* words : {"Lake at noon", "My digital camera", "DIGITAL CAMERA shop at night", "DSC of Anna"})
        EXPECT_FALSE(is_camera_filler(words)) << words;
}

TEST(CleanWords, GivesBoundedValidOneLineText) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";
    std::string long_text;
    for (int i = 0; i < 1500; ++i) long_text += e_acute;  // 3,000 bytes
    const Case cases[] = {
        {"Caf\xE9", "Caf" + e_acute},                        // Latin-1
        {"Caf" + e_acute, "Caf" + e_acute},                  // UTF-8 as it is
        {"\xC0\xAF overlong", "\xC3\x80\xC2\xAF overlong"},  // not UTF-8: read as Latin-1
        {"a\x01\x1B[31mb\x7F"
         "c\r\nd",
         "a [31mb c d"},  // control characters
        {"a\xC2\x85"
         "b",
         "a b"},  // C1's next line
        {std::string("cut\0here", 8), "cut"},
        {"  \t ", ""},
        {long_text, long_text.substr(0, most_word_bytes)},  // between characters
        {"x" + long_text, "x" + long_text.substr(0, most_word_bytes - 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_words(bytes_of(c.bytes)), c.expected) << c.bytes;
}

// Handmade containers that end where a length says more is to come: no words, and no read past
// the end (AddressSanitizer's builds tell).
TEST(FileWords, ContainersCutShortOfWhatTheyDeclareGiveNone) {
    const std::string le_one("\x01\0\0\0", 4);
    const std::string cases[] = {
        // A WebP whose last chunk is one byte long and lacks its padding byte.
        std::string("RIFF\x0d\0\0\0WEBP", 12) + "XMP " + le_one + "x",
        // A JPEG segment longer than the file, a PNG chunk likewise, a Photoshop resource too.
        std::string("\xFF\xD8\xFF\xE1\x10\x00http://ns.adobe.com/xap/1.0/\0", 35),
        std::string("\x89PNG\r\n\x1A\n\0\0\x10\0iTXtXML:com.adobe.xmp\0", 34),
        std::string("\xFF\xD8\xFF\xED\x00\x1CPhotoshop 3.0\0"
                    "8BIM\x04\x04\x00\x00\x00\x00\x10\x00",
                    32),
    };
    for (const std::string& file : cases) {
        // Copied into a block of its own size, so that a read past it is a read past the block.
        const std::vector<std::uint8_t> exact(file.begin(), file.end());
        EXPECT_EQ(picture_words({exact.data(), exact.size()}), PictureWords{}) << file;
    }
}

// A hostile file: every cut of a JPEG with XMP and IPTC words, and every byte of its metadata bent
// in turn, gives the words whole or not at all (a cut), or plain bounded text (a bent byte).
TEST(FileWords, CutAndBentFilesGivePlainBoundedTextOrNone) {
    const test::TempDir dir;
    const std::string path = dir / "photo.jpg";
    ASSERT_TRUE(test::convert({"-size", "8x8", "xc:gray", path}));
    ASSERT_TRUE(test::run_tool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Whole title",
                                "-IPTC:Caption-Abstract=Whole caption", "-EXIF:ImageDescription=EXIF words", path}));
    const std::string whole = test::read_file(path);
    ASSERT_EQ(picture_words(bytes_of(whole)), (PictureWords{"Whole title", "Whole caption"}));
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const PictureWords words = picture_words(bytes_of(whole.substr(0, length)));
        EXPECT_TRUE(words.title.empty() || words.title == "Whole title") << length;
    }
    const std::size_t metadata_end = std::min<std::size_t>(whole.size(), 6000);
    for (std::size_t at = 2; at < metadata_end; ++at) {
        for (const char bent : {'\x00', '\xFF', '\x80'}) {
            std::string file = whole;
            file[at] = bent;
            const PictureWords words = picture_words(bytes_of(file));
            for (const std::string* text : {&words.title, &words.description}) {
                ASSERT_LE(text->size(), most_word_bytes) << at;
                for (const char c : *text) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << at;
            }
        }
    }
}

}  // namespace
}  // namespace mosaiko

/*
 * Feeds hand-built AlbumPage values to album_page_html and checks the string it returns, without
 * touching a disk or starting a program. One test compares a whole page byte for byte; the others
 * cut the page up with two small readers, tags for attributes and between for text, and check one
 * concern at a time. The table of awkward names pairs a raw name with its expected link and text
 * forms, so that several tests can push the same names through different places of the page. The
 * tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gallery/albums/album_page.h"

using namespace mosaiko;

namespace {

using Attributes = std::map<std::string, std::string>;

// The start tags named `name` in the page, in order, each with its attributes as written (still
// escaped). Enough of HTML for this page, whose attribute values never hold a raw '"' or '>'.
std::vector<Attributes> tags(const std::string& html, const std::string& name) {
    // Group 1 is the element's name and group 2 its whole run of attributes. The value part is
    // optional so that a bare attribute such as async still matches. End tags and the doctype fall
    // out because '/' and '!' cannot start a name here.
    static const std::regex tag(R"(<([a-z0-9]+)((?:\s+[a-z-]+(?:="[^"]*")?)*)\s*>)");
    // The raw string needs its own delimiter: the pattern contains a closing parenthesis followed
    // by a quote, which would end a plain raw string early.
    static const std::regex attribute(R"re(([a-z-]+)(?:="([^"]*)")?)re");
    std::vector<Attributes> found;
    // A default-constructed iterator is the end of any match sequence, so this one end serves the
    // inner loop too.
    for (std::sregex_iterator t(html.begin(), html.end(), tag), end; t != end; ++t) {
        // The name is compared whole, so asking for "a" does not return other elements that start
        // with that letter.
        if ((*t)[1] != name) continue;
        Attributes attributes;
        // Must be a named copy: the inner iterator keeps pointers into this string, and a
        // temporary would be gone while the loop still reads it.
        const std::string text = (*t)[2];
        // An attribute written without a value has no second group and is stored as an empty
        // string. Should a name occur twice in a tag, the later value wins.
        for (std::sregex_iterator a(text.begin(), text.end(), attribute); a != end; ++a) attributes[(*a)[1]] = (*a)[2];
        found.push_back(attributes);
    }
    return found;
}

// The text between the first `open` and the `close` after it.
std::string between(const std::string& html, const std::string& open, const std::string& close) {
    const auto start = html.find(open);
    // A missing marker comes back as readable text rather than an exception, so the comparison in
    // the calling test fails and its message names the marker that was not found.
    if (start == std::string::npos) return "(no " + open + ")";
    // The search starts behind the opening marker, so a closing marker that stands earlier in the
    // page is passed over.
    const auto end = html.find(close, start + open.size());
    if (end == std::string::npos) return "(no " + close + ")";
    // Both markers are left out. With "a[bc]d" and the markers "[" and "]", start is 1 and end is
    // 4, so two characters are taken from position 2: "bc".
    return html.substr(start + open.size(), end - start - open.size());
}

// A tile with a copy (or none: "") and a thumbnail, and no display image.
PictureTile tile(std::string copy, std::string thumbnail, std::uint32_t width, std::uint32_t height, std::string name) {
    // The view fields keep their defaults; a test that wants the viewer sets view_path, view_width
    // and view_height on the result.
    PictureTile made;
    made.copy_path = std::move(copy);
    made.thumbnail_path = std::move(thumbnail);
    made.width = width;
    made.height = height;
    made.file_name = std::move(name);
    return made;
}

}  // namespace

// The one test that pins whitespace, attribute order and the sequence of elements. An intended
// change of the markup has to be repeated in the expected text here, even where the tests of
// single parts still pass.
TEST(AlbumPage, WritesTheWholePageOfASubAlbum) {
    AlbumPage page;
    page.name = "Beach";
    // Leads from the album to the site's top folder and is put before the icon's path. The crumbs
    // carry complete links of their own, so it is not added to those.
    page.site_root = "../../";
    page.crumbs = {{"Holidays", "../../index.html"}, {"2024", "../index.html"}};
    // The folder "Day 1" becomes the link "Day 1/index.html", its space left as it is. 500 and 333
    // are written as the cover's width and height, and 12 becomes "12 pictures".
    page.albums = {{"Day 1", "Day 1", "Day 1/prev/sea.webp", 500, 333, 12}};
    page.pictures = {tile("img/cat.jpg", "prev/cat.webp", 375, 500, "cat.jpg")};
    EXPECT_EQ(album_page_html(page, "b {}"),
              "<!DOCTYPE html>\n"
              "<html lang=\"en\">\n"
              "<head>\n"
              "<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>Beach</title>\n"
              "<link rel=\"icon\" href=\"../../assets/icon.svg\" type=\"image/svg+xml\">\n"
              "<style>\n"
              "b {}\n"
              "</style>\n"
              "</head>\n"
              "<body>\n"
              "<header>\n"
              "<nav class=\"crumbs\" aria-label=\"Albums above\">"
              "<a href=\"../../index.html\">Holidays</a> <span aria-hidden=\"true\">›</span> "
              "<a href=\"../index.html\">2024</a> <span aria-hidden=\"true\">›</span> </nav>\n"
              "<h1>Beach</h1>\n"
              "</header>\n"
              "<main>\n"
              "<div class=\"albums\">\n"
              "<a class=\"album\" href=\"Day 1/index.html\"><img class=\"cover\" src=\"Day 1/prev/sea.webp\" "
              "width=\"500\" height=\"333\" loading=\"eager\" decoding=\"async\" alt=\"\">"
              "<span class=\"name\">Day 1</span><span class=\"count\">12 pictures</span></a>\n"
              "</div>\n"
              "<div class=\"pictures\">\n"
              "<a href=\"img/cat.jpg\"><img src=\"prev/cat.webp\" width=\"375\" height=\"500\" loading=\"eager\" "
              "decoding=\"async\" alt=\"cat.jpg\"></a>\n"
              "</div>\n"
              "</main>\n"
              "</body>\n"
              "</html>\n");
}

// The braces fill the page in the order name, site root, crumbs, albums, pictures. Searching for
// the unclosed start of a tag finds the element whatever attributes it might carry.
TEST(AlbumPage, TheTopAlbumHasNoBreadcrumbAndAnEmptyOneNoTiles) {
    const std::string html = album_page_html({"Photos", "", {}, {}, {}}, album_stylesheet);
    EXPECT_EQ(html.find("<nav"), std::string::npos);
    EXPECT_EQ(html.find("<div"), std::string::npos);
    EXPECT_EQ(between(html, "<h1>", "</h1>"), "Photos");
    EXPECT_EQ(between(html, "<title>", "</title>"), "Photos");
    // Browsers look for the charset in the first 1024 bytes only.
    EXPECT_LT(html.find("<meta charset=\"utf-8\">"), 1024u);
}

// A name and its two expected spellings. In "50%.png" the percent sign becomes %25 in a link,
// where a raw one would begin an escape, but stays in text. The bell character goes into a link as
// %07, while text, which cannot hold it, shows the replacement character U+FFFD instead; a tab is
// kept in text and becomes %09 in a link.
struct NameCase {
    const char* name;
    const char* link;  // the name as it stands in a link
    const char* text;  // the name as it stands in text and alt
};

// Percent-encoded in links (each path segment; the '/' between them stays), HTML-escaped in both.
const NameCase awkward_names[] = {
    {"a#b?.jpg", "a%23b%3F.jpg", "a#b?.jpg"},
    {"50%.png", "50%25.png", "50%.png"},
    {"Ünïcödé.jpg", "%C3%9Cn%C3%AFc%C3%B6d%C3%A9.jpg", "Ünïcödé.jpg"},
    {"say \"<hi>\" & it's.png", "say &quot;&lt;hi&gt;&quot; &amp; it&#39;s.png",
     "say &quot;&lt;hi&gt;&quot; &amp; it&#39;s.png"},
    {"tab\tbell\x07.jpg", "tab%09bell%07.jpg", "tab\tbell\xEF\xBF\xBD.jpg"},
    {"back\\slash.jpg", "back%5Cslash.jpg", "back\\slash.jpg"},
};

// The name stands at the end of the copy's path and in the middle of the thumbnail's, so the
// encoding is checked in both positions and the slash after the folder must survive it.
TEST(AlbumPage, EncodesPictureLinksAndEscapesAltText) {
    for (const NameCase& c : awkward_names) {
        const std::string name = c.name;
        const std::string html = album_page_html(
            {"A", "", {}, {}, {tile("img/" + name, "prev/" + name + ".webp", 64, 48, name)}}, album_stylesheet);
        const auto links = tags(html, "a");
        const auto images = tags(html, "img");
        // An assertion that stops the test, because the lines below index the first element.
        ASSERT_EQ(links.size(), 1u) << name;
        ASSERT_EQ(images.size(), 1u) << name;
        EXPECT_EQ(links[0].at("href"), std::string("img/") + c.link) << name;
        EXPECT_EQ(images[0].at("src"), std::string("prev/") + c.link + ".webp") << name;
        // The tags reader leaves escapes as written, so this compares with the escaped form and
        // not with the raw name.
        EXPECT_EQ(images[0].at("alt"), c.text) << name;
        EXPECT_EQ(images[0].at("width"), "64") << name;
        EXPECT_EQ(images[0].at("height"), "48") << name;
    }
}

TEST(AlbumPage, EncodesAlbumLinksAndEscapesAlbumNames) {
    for (const NameCase& c : awkward_names) {
        const std::string name = c.name;
        // One name goes everywhere an album's name can: the page's own title, a crumb's text and
        // link, a sub-album's text and folder, and the path of its cover.
        AlbumPage page{
            name, "", {{name, "../" + name + "/index.html"}}, {{name, name, name + "/p/x.webp", 4, 3, 1}}, {}};
        const std::string html = album_page_html(page, album_stylesheet);
        const auto links = tags(html, "a");
        // The crumb's link comes first in the page, then the sub-album's tile; the indexes below
        // rely on that order.
        ASSERT_EQ(links.size(), 2u) << name;
        EXPECT_EQ(links[0].at("href"), std::string("../") + c.link + "/index.html") << name;
        EXPECT_EQ(links[1].at("href"), std::string(c.link) + "/index.html") << name;
        EXPECT_EQ(tags(html, "img").at(0).at("src"), std::string(c.link) + "/p/x.webp") << name;
        EXPECT_EQ(between(html, "<title>", "</title>"), c.text) << name;
        EXPECT_EQ(between(html, "<h1>", "</h1>"), c.text) << name;
        // Starts inside the crumb's link, so the result is the rest of its address, the end of the
        // tag and then the visible text. It shows both encodings of the name side by side in one
        // element.
        EXPECT_EQ(between(html, "<a href=\"../", "</a>"), std::string(c.link) + "/index.html\">" + c.text) << name;
        EXPECT_EQ(between(html, "<span class=\"name\">", "</span>"), c.text) << name;
    }
}

// Covers and pictures draw on one allowance of eight eager images, counted in page order: here the
// 3 covers and the first 5 pictures load at once, and the other 15 pictures wait.
TEST(AlbumPage, FirstPicturesLoadAtOnceTheRestWhenNear) {
    AlbumPage page{"A", "", {}, {}, {}};
    for (int i = 0; i < 3; ++i)
        page.albums.push_back({"s" + std::to_string(i), "s" + std::to_string(i), "s/c.webp", 10, 7, 2});
    // The growing sizes tell the pictures apart, as their paths are all the same.
    for (int i = 0; i < 20; ++i)
        page.pictures.push_back(
            tile("img/p.jpg", "prev/p.webp", std::uint32_t(100 + i), std::uint32_t(50 + i), "p.jpg"));
    const auto images = tags(album_page_html(page, album_stylesheet), "img");
    ASSERT_EQ(images.size(), 23u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].at("loading"), i < 8 ? "eager" : "lazy") << i;
        EXPECT_EQ(images[i].at("decoding"), "async") << i;
    }
    // Image 3 is the first picture, after the three covers. Image 22 is the picture with i = 19,
    // hence 119 by 69.
    EXPECT_EQ(images[3].at("width"), "100");
    EXPECT_EQ(images[22].at("width"), "119");
    EXPECT_EQ(images[22].at("height"), "69");
}

// An empty cover path must give an empty placeholder and no image element, since an image with an
// empty address would have nothing to load. The count is still written when it is 0.
TEST(AlbumPage, ListsASubAlbumWithoutCoverWithoutPicture) {
    const std::string html = album_page_html({"A", "", {}, {{"Broken", "Broken", "", 0, 0, 0}}, {}}, album_stylesheet);
    EXPECT_TRUE(tags(html, "img").empty());
    EXPECT_EQ(between(html, "<div class=\"albums\">\n", "\n</div>"),
              "<a class=\"album\" href=\"Broken/index.html\"><span class=\"cover\"></span>"
              "<span class=\"name\">Broken</span><span class=\"count\">0 pictures</span></a>");
}

TEST(AlbumPage, TheStylesheetGivenReplacesTheBuiltInOne) {
    const AlbumPage page{"A", "", {}, {}, {tile("img/a.jpg", "prev/a.webp", 1, 1, "a.jpg")}};
    EXPECT_EQ(between(album_page_html(page, "img { width: 10px }"), "<style>", "</style>"), "\nimg { width: 10px }\n");
    // An empty stylesheet is taken as given and does not fall back to the built-in one; what
    // remains are the line breaks put before and after the text.
    EXPECT_EQ(between(album_page_html(page, ""), "<style>", "</style>"), "\n\n");
    const std::string built_in = album_page_html(page, album_stylesheet);
    EXPECT_EQ(between(built_in, "<style>", "</style>"), "\n" + std::string(album_stylesheet) + "\n");
    // What the browser test measures rests on these: a grid, and a dark scheme.
    EXPECT_NE(album_stylesheet.find("display: grid"), std::string_view::npos);
    EXPECT_NE(album_stylesheet.find("@media (prefers-color-scheme: dark)"), std::string_view::npos);
}

// A tile with a display image links it and carries what the viewer shows; the page then loads
// the viewer's files from the site's top folder, however deep the album.
TEST(AlbumPage, TilesWithDisplayImagesOpenTheViewer) {
    // Two levels deep, so the script's address below must begin with "../../".
    AlbumPage page{"Beach", "../../", {}, {}, {}};
    // The original is a HEIC and the display image a JPEG: the tile links the JPEG and names the
    // original in a data attribute of its own.
    PictureTile photo = tile("img/IMG_1.HEIC", "prev/IMG_1.webp", 64, 48, "IMG_1.HEIC");
    photo.view_path = "view/IMG_1.jpg";
    photo.view_width = 2048;
    photo.view_height = 1536;
    photo.taken_date = "2024-06-01";
    PictureTile film = tile("img/clip.mp4", "prev/clip.webp", 64, 36, "clip.mp4");
    film.view_path = "view/clip.jpg";
    film.view_width = 1920;
    film.view_height = 1080;
    // A film type is what turns a tile into a film: it adds the film data, the word in the alt
    // text and the play mark. This tile has no date, so the date attribute must be missing rather
    // than empty.
    film.film_types = "video/mp4";
    // With an empty copy path there is no original to offer, so that attribute is left out as
    // well.
    PictureTile undated_uncopied = tile("", "prev/scan.webp", 48, 64, "scan.png");
    undated_uncopied.view_path = "view/scan.jpg";
    undated_uncopied.view_width = 600;
    undated_uncopied.view_height = 800;
    page.pictures = {photo, film, undated_uncopied};
    const std::string html = album_page_html(page, "");
    // Takes everything from the end of the style element to the end of the head, so a second
    // script or a stylesheet link there would fail too.
    EXPECT_EQ(between(html, "</style>\n", "</head>"),
              "<script src=\"../../assets/mosaiko-viewer.js\" data-word-download=\"download original\" "
              "data-word-film-cannot-play=\"This browser cannot play this film.\" "
              "data-word-picture-cannot-load=\"This picture cannot be loaded.\" data-word-close=\"Close\" "
              "data-word-zoom=\"Zoom\" data-word-previous=\"Previous\" data-word-next=\"Next\" async></script>\n");
    EXPECT_EQ(
        between(html, "<div class=\"pictures\">\n", "\n</div>"),
        "<a href=\"view/IMG_1.jpg\" data-pswp-width=\"2048\" data-pswp-height=\"1536\" data-name=\"IMG_1.HEIC\" "
        "data-date=\"2024-06-01\" data-original=\"img/IMG_1.HEIC\"><img src=\"prev/IMG_1.webp\" width=\"64\" "
        "height=\"48\" loading=\"eager\" decoding=\"async\" alt=\"IMG_1.HEIC\"></a>\n"
        "<a href=\"view/clip.jpg\" data-pswp-width=\"1920\" data-pswp-height=\"1080\" data-name=\"clip.mp4\" "
        "data-original=\"img/clip.mp4\" data-film=\"video/mp4\"><img src=\"prev/clip.webp\" width=\"64\" height=\"36\" "
        "loading=\"eager\" decoding=\"async\" alt=\"clip.mp4, film\"><span class=\"film-mark\" "
        "aria-hidden=\"true\"><span class=\"play\">\u25B6\uFE0E</span></span></a>\n"
        "<a href=\"view/scan.jpg\" data-pswp-width=\"600\" data-pswp-height=\"800\" data-name=\"scan.png\">"
        "<img src=\"prev/scan.webp\" width=\"48\" height=\"64\" loading=\"eager\" decoding=\"async\" "
        "alt=\"scan.png\"></a>");
}

// Names reach the viewer's data escaped like alt text, and its paths encoded like links.
TEST(AlbumPage, ViewerDataEncodesPathsAndEscapesNames) {
    for (const NameCase& c : awkward_names) {
        const std::string name = c.name;
        // The thumbnail's path is plain here; the name under test goes into the copy, the display
        // image and the viewer's caption.
        PictureTile tile_of_name = tile("img/" + name, "prev/t.webp", 4, 3, name);
        tile_of_name.view_path = "view/" + name + ".jpg";
        tile_of_name.view_width = 4;
        tile_of_name.view_height = 3;
        const auto links = tags(album_page_html({"A", "", {}, {}, {tile_of_name}}, ""), "a");
        ASSERT_EQ(links.size(), 1u) << name;
        // For "a#b?.jpg" the link is "view/a%23b%3F.jpg.jpg", while the name in the viewer's data
        // stays "a#b?.jpg".
        EXPECT_EQ(links[0].at("href"), std::string("view/") + c.link + ".jpg") << name;
        EXPECT_EQ(links[0].at("data-original"), std::string("img/") + c.link) << name;
        EXPECT_EQ(links[0].at("data-name"), c.text) << name;
    }
}

// Every link of the page, whatever it points at, keeps a folder named like a scheme a path.
TEST(AlbumPage, NoFolderNameReadsAsAScheme) {
    // A browser reads letters before a colon at the start of an address as a scheme. With "./" in
    // front, a slash comes before the colon and the address is a relative path again.
    const std::string name = "javascript:x";
    PictureTile picture = tile("o:k/p.jpg", "t:n/p.webp", 4, 3, "p.jpg");
    picture.view_path = "v:w/p.jpg";
    picture.view_width = 4;
    picture.view_height = 3;
    const AlbumPage page{
        "A", "", {{"http:top", "../index.html"}}, {{name, name, name + "/prev/c.webp", 4, 3, 1}}, {picture}};
    const std::string html = album_page_html(page, "");
    const auto links = tags(html, "a");
    ASSERT_EQ(links.size(), 3u);
    // Just the crumb's text has a colon. Its link already starts with "..", so nothing is put
    // before it.
    EXPECT_EQ(links[0].at("href"), "../index.html");
    EXPECT_EQ(links[1].at("href"), "./javascript:x/index.html");
    EXPECT_EQ(links[2].at("href"), "./v:w/p.jpg");
    EXPECT_EQ(links[2].at("data-original"), "./o:k/p.jpg");
    const auto images = tags(html, "img");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].at("src"), "./javascript:x/prev/c.webp");
    EXPECT_EQ(images[1].at("src"), "./t:n/p.webp");
    EXPECT_EQ(tags(html, "script").at(0).at("src"), "assets/mosaiko-viewer.js");
}

// Without display images a tile links the copy, or the thumbnail when the site keeps no copies,
// and the page asks for no script at all.
TEST(AlbumPage, WithoutDisplayImagesTilesLinkWhatThereIsAndThePageHasNoScript) {
    // The second tile has no copy, which leaves the thumbnail as its target.
    const AlbumPage page{
        "A", "../", {}, {}, {tile("img/a.jpg", "prev/a.webp", 4, 3, "a.jpg"), tile("", "prev/b.webp", 4, 3, "b.png")}};
    const std::string html = album_page_html(page, "");
    const auto links = tags(html, "a");
    ASSERT_EQ(links.size(), 2u);
    // Compares the complete attribute sets, so any leftover viewer data on the link would fail.
    EXPECT_EQ(links[0], (Attributes{{"href", "img/a.jpg"}}));
    EXPECT_EQ(links[1], (Attributes{{"href", "prev/b.webp"}}));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Only the site's icon: no stylesheet of the viewer.
    const auto linked = tags(html, "link");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].at("rel"), "icon");
}

// The words an album page says of its own, in each language --language offers: the page's lang,
// the counts on album tiles, the breadcrumb's name, a film's alt text and the words the viewer
// takes from the page.
#include <gtest/gtest.h>

#include <string>

#include "gallery/albums/album_page.h"

using namespace mosaiko;

namespace {

// Returns the text between the first `from` and the next `to` behind it. A missing `from` gives a
// note naming it, so a failed comparison shows which piece the page lacks. A missing `to` leaves
// `end` at npos; substr then clamps the oversized length and returns the rest of the text. In
// "a[b]c" with "[" and "]", `start` is 1, `end` is 3 and the length is 3 - 1 - 1 = 1, which gives
// "b".
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "(no " + from + ")";
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

// Builds the same page for each language, so that differences in the HTML come from `language`
// alone. The counts 1 and 2 bring out the singular and the plural. The albums are given no cover
// and the film is the only picture, which keeps the film's alt text the first one in the page.
// `site_root` comes back as the "../" in front of the script's address that the test below
// searches for.
AlbumPage page_in(Store::PageLanguage language) {
    AlbumPage page;
    page.name = "Trip";
    page.site_root = "../";
    page.crumbs = {{"Photos", "../index.html"}};
    SubAlbumTile one;
    one.name = "One";
    one.folder = "One";
    one.picture_count = 1;
    SubAlbumTile many = one;
    many.name = many.folder = "Many";
    many.picture_count = 2;
    page.albums = {one, many};
    PictureTile film;
    film.copy_path = "img/clip.mp4";
    film.thumbnail_path = "prev/clip.webp";
    film.width = film.height = 10;
    film.file_name = "clip.mp4";
    film.view_path = "view/clip.jpg";
    film.view_width = film.view_height = 100;
    film.film_types = "video/mp4";
    film.film_length = "0:04";
    page.pictures = {film};
    page.language = language;
    return page;
}

TEST(PageWords, EachLanguageWritesItsOwnWords) {
    const struct {
        Store::PageLanguage language;
        const char* lang;
        const char* one;
        const char* two;
        const char* albums_above;
        const char* film_alt;
        // Starts with a space, because the text is cut right behind the quote that closes the
        // script's src attribute.
        const char* viewer_words;
    } cases[] = {
        {Store::PageLanguage::english, "en", "1 picture", "2 pictures", "Albums above", "clip.mp4, film, 0:04",
         " data-word-download=\"download original\" data-word-film-cannot-play=\"This browser cannot play this "
         "film.\" data-word-picture-cannot-load=\"This picture cannot be loaded.\" data-word-close=\"Close\" "
         "data-word-zoom=\"Zoom\" data-word-previous=\"Previous\" data-word-next=\"Next\""},
        {Store::PageLanguage::german, "de", "1 Bild", "2 Bilder", "Übergeordnete Alben", "clip.mp4, Film, 0:04",
         " data-word-download=\"Original herunterladen\" data-word-film-cannot-play=\"Dieser Browser kann diesen "
         "Film nicht abspielen.\" data-word-picture-cannot-load=\"Dieses Bild kann nicht geladen werden.\" "
         "data-word-close=\"Schließen\" data-word-zoom=\"Zoomen\" data-word-previous=\"Zurück\" "
         "data-word-next=\"Weiter\""},
        {Store::PageLanguage::french, "fr", "1 photo", "2 photos", "Albums parents", "clip.mp4, vidéo, 0:04",
         " data-word-download=\"télécharger l’original\" data-word-film-cannot-play=\"Ce navigateur ne peut pas "
         "lire cette vidéo.\" data-word-picture-cannot-load=\"Cette image ne peut pas être chargée.\" "
         "data-word-close=\"Fermer\" data-word-zoom=\"Zoomer\" data-word-previous=\"Précédente\" "
         "data-word-next=\"Suivante\""},
        {Store::PageLanguage::spanish, "es", "1 foto", "2 fotos", "Álbumes superiores", "clip.mp4, vídeo, 0:04",
         " data-word-download=\"descargar original\" data-word-film-cannot-play=\"Este navegador no puede "
         "reproducir este vídeo.\" data-word-picture-cannot-load=\"No se puede cargar esta imagen.\" "
         "data-word-close=\"Cerrar\" data-word-zoom=\"Ampliar\" data-word-previous=\"Anterior\" "
         "data-word-next=\"Siguiente\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const std::string html = album_page_html(page_in(c.language), "");
        // Compares all that stands between the tag's name and its closing bracket, so a further
        // attribute on the html element fails here just as a wrong language does.
        EXPECT_EQ(between(html, "<html", ">"), std::string(" lang=\"") + c.lang + "\"");
        EXPECT_EQ(between(html, "href=\"One/index.html\">", "</a>"),
                  std::string("<span class=\"cover\"></span><span class=\"name\">One</span><span class=\"count\">") +
                      c.one + "</span>");
        // Anchored on the album's name, since the first count in the page is that of One.
        EXPECT_EQ(between(html, "<span class=\"name\">Many</span><span class=\"count\">", "</span>"), c.two);
        EXPECT_EQ(between(html, "<nav class=\"crumbs\" aria-label=\"", "\""), c.albums_above);
        EXPECT_EQ(between(html, "alt=\"", "\""), c.film_alt);
        // Compares the whole run of attributes up to async, so their order matters too, and a new
        // word for the viewer must be added to each of the four cases.
        EXPECT_EQ(between(html, "<script src=\"../assets/mosaiko-viewer.js\"", " async></script>"), c.viewer_words);
    }
}

// French counts 0 and 1 in the singular; the others only 1.
TEST(PageWords, CountsTakeEachLanguagesNumber) {
    // The French zero is the telling case: "0 photo" stands against "0 pictures", "0 Bilder" and
    // "0 fotos", so a single rule of "1 is singular" for all languages would break it. The count
    // of 1000 holds the number to plain digits without a separator.
    const struct {
        Store::PageLanguage language;
        std::uint64_t count;
        const char* said;
    } cases[] = {
        {Store::PageLanguage::english, 0, "0 pictures"}, {Store::PageLanguage::english, 1000, "1000 pictures"},
        {Store::PageLanguage::german, 0, "0 Bilder"},    {Store::PageLanguage::french, 0, "0 photo"},
        {Store::PageLanguage::french, 1, "1 photo"},     {Store::PageLanguage::french, 2, "2 photos"},
        {Store::PageLanguage::spanish, 0, "0 fotos"},    {Store::PageLanguage::spanish, 1, "1 foto"},
    };
    for (const auto& c : cases) {
        AlbumPage page = page_in(c.language);
        // Leaves One as the only sub-album and replaces its count, so the count found below is the
        // one from the case.
        page.albums.resize(1);
        page.albums[0].picture_count = c.count;
        EXPECT_EQ(between(album_page_html(page, ""), "<span class=\"count\">", "</span>"), c.said);
    }
}

}  // namespace

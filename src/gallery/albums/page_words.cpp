/*
 * Keeps each language's words as one row of a constant table, which every lookup here scans from
 * the top. page_words goes from a language to its words and page_language_of from a code to a
 * language; the words found then feed count_of_pictures and append_viewer_words. The table lasts
 * as long as the program, so the references and views into it stay valid for the whole run.
 */
#include "gallery/albums/page_words.h"

#include <array>

#include "gallery/site/site_text.h"

namespace mosaiko {

namespace {

// The rows below fill PageWords by position, and all its fields are string views: two words
// swapped in a row would still compile and show up in the wrong place.
struct LanguageRow {
    Store::PageLanguage language;
    PageWords words;
};

// A page's words in every language it can be written in. The viewer's buttons keep PhotoSwipe's
// own English in the English row.
constexpr std::array<LanguageRow, 4> languages{{
    {Store::PageLanguage::english,
     {"en", "picture", "pictures", "Albums above", "film", "download original", "This browser cannot play this film.",
      "This picture cannot be loaded.", "Close", "Zoom", "Previous", "Next", "Download all", "."}},
    {Store::PageLanguage::german,
     {"de", "Bild", "Bilder", "Übergeordnete Alben", "Film", "Original herunterladen",
      "Dieser Browser kann diesen Film nicht abspielen.", "Dieses Bild kann nicht geladen werden.", "Schließen",
      "Zoomen", "Zurück", "Weiter", "Alle herunterladen", ","}},
    {Store::PageLanguage::french,
     {"fr", "photo", "photos", "Albums parents", "vidéo", "télécharger l’original",
      "Ce navigateur ne peut pas lire cette vidéo.", "Cette image ne peut pas être chargée.", "Fermer", "Zoomer",
      "Précédente", "Suivante", "Tout télécharger", ","}},
    {Store::PageLanguage::spanish,
     {"es", "foto", "fotos", "Álbumes superiores", "vídeo", "descargar original",
      "Este navegador no puede reproducir este vídeo.", "No se puede cargar esta imagen.", "Cerrar", "Ampliar",
      "Anterior", "Siguiente", "Descargar todo", ","}},
}};

// Only the word goes through append_html_text; the name is written as it stands, so it must be fit
// for an attribute name.
void append_word(std::string& out, std::string_view name, std::string_view word) {
    out += " data-word-";
    out += name;
    out += "=\"";
    append_html_text(out, word);
    out += '"';
}

}  // namespace

const PageWords& page_words(Store::PageLanguage language) {
    for (const LanguageRow& row : languages)
        if (row.language == language) return row.words;
    // A language without a row falls back to the first one, so English must stay at the top.
    return languages.front().words;
}

// The match is exact: "de" finds German, while "DE" and "de-AT" find none.
std::optional<Store::PageLanguage> page_language_of(std::string_view code) {
    for (const LanguageRow& row : languages)
        if (row.words.code == code) return row.language;
    return std::nullopt;
}

std::string page_language_codes() {
    std::string codes;
    for (const LanguageRow& row : languages) {
        if (!codes.empty()) codes += ", ";
        codes += row.words.code;
    }
    return codes;
}

std::string count_of_pictures(std::uint64_t count, const PageWords& words) {
    // Zero is singular in French alone: "0 photo", but "0 Bilder".
    const bool singular = words.code == "fr" ? count < 2 : count == 1;
    return std::to_string(count) + " " + std::string(singular ? words.picture : words.pictures);
}

void append_viewer_words(std::string& out, const PageWords& words) {
    append_word(out, "download", words.download_original);
    append_word(out, "film-cannot-play", words.film_cannot_play);
    append_word(out, "picture-cannot-load", words.picture_cannot_load);
    append_word(out, "close", words.close);
    append_word(out, "zoom", words.zoom);
    append_word(out, "previous", words.previous);
    append_word(out, "next", words.next);
}

}  // namespace mosaiko

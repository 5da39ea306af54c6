#pragma once

// The words an album site's pages say of their own, in the reader's language (--language): the
// counts on album tiles, the names of the page's landmarks, the film mark of an alt text, and the
// viewer's link, notes and buttons. One table holds them all: the viewer's script takes its words
// from the page (page_words.cpp says how), so a language is added in one place. Days and times
// are not here: the viewer writes them as the reader's browser writes them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/store.h"

namespace mosaiko {

struct PageWords {
    std::string_view code;          // the page's lang, BCP 47: "en"
    std::string_view picture;       // a count of one: "1 picture"
    std::string_view pictures;      // any other count: "3 pictures"
    std::string_view albums_above;  // the breadcrumb's name for screen readers
    std::string_view film;          // in a film's alt text: "clip.mp4, film, 0:04"
    // The viewer's.
    std::string_view download_original;
    std::string_view film_cannot_play;
    std::string_view picture_cannot_load;
    std::string_view close;
    std::string_view zoom;
    std::string_view previous;
    std::string_view next;
    // An album's download link: "Download all (12 pictures, 4.2 MB)", the size's decimal mark
    // as the language writes it.
    std::string_view download_all;
    std::string_view decimal_mark;
};

const PageWords& page_words(Store::PageLanguage language);

// The language of a code as --language takes it ("de"), or none.
std::optional<Store::PageLanguage> page_language_of(std::string_view code);

// The codes of every language there are words for, as --language lists them.
std::string page_language_codes();

// "1 picture", "3 pictures", "1 Bild", "0 photo": the count and the noun in the form the
// language gives that count (French takes the singular for 0 and 1).
std::string count_of_pictures(std::uint64_t count, const PageWords& words);

// The viewer's words as data-word-* attributes of the element that loads it, which its script
// reads (" data-word-download=\"…\" …").
void append_viewer_words(std::string& out, const PageWords& words);

}  // namespace mosaiko

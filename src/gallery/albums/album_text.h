#pragma once

// An album's own words, from the file album.md in its folder:
//
//     # Summer in Brittany
//     cover: 2019/IMG_2041.jpg
//
//     We drove along the *coast* for two weeks…
//
// A first line "# TITLE" names the album (plain text, in place of its folder's name); a line
// "cover: NAME" after it (or first, without a title) picks the picture whose tile is the album's
// cover, NAME being its file name in the album's folder or its path below it; the rest is the
// album's text, Markdown, shown on its page, its first paragraph on the album's tile. Each part
// may be left out. The file is read with the album tree, never published, and is neither a
// picture nor a file left out.

#include <string>
#include <string_view>

#include "gallery/report/job_report.h"

namespace mosaiko {

inline constexpr std::string_view album_text_name = "album.md";

// A larger album.md is surely no album's text: it is left out.
inline constexpr std::size_t max_album_text_bytes = 1 << 20;

struct AlbumText {
    std::string path;     // the album.md read; empty when the album has none
    std::string title;    // plain text; empty: the album goes by its folder's name
    std::string cover;    // as written; empty: the album's first picture
    std::string html;     // the text, as HTML the page can carry (album_markdown.h)
    std::string summary;  // the text's first paragraph, plain text
};

// The parts of an album.md's text (UTF-8, without a byte-order mark or with one).
AlbumText album_text_of(std::string_view text);

// Reads the album.md at `path`. What cannot be read is reported as a failure (answering true in
// `failed`), and a file that is not UTF-8 text or is too large as a note; the album then has no
// words of its own.
AlbumText read_album_text(const std::string& path, JobReport& report, bool& failed);

}  // namespace mosaiko

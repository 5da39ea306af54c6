#pragma once

// An album's text (the Markdown of its album.md) as HTML its page can carry: CommonMark through
// cmark with its safe rendering, so that nothing in the text can become markup of its own. Raw
// HTML in the text shows as the text it is (an HTML block as a block of code, inline HTML as
// words) rather than vanishing, so its author sees what the page will not do; a link or image
// whose address has a scheme other than http, https or mailto loses its address; the text's
// headings begin one level below the page's own title.

#include <string>
#include <string_view>

namespace mosaiko {

struct AlbumMarkdown {
    std::string html;     // block elements, LF line ends; empty for a text of blank lines
    std::string summary;  // the words of its first paragraph (not one in a list), plain text, on one line
};

// `markdown` is UTF-8 (invalid sequences show as U+FFFD).
AlbumMarkdown render_album_markdown(std::string_view markdown);

// Whether an address the text links may stand in the page: no scheme (a relative address), or
// http, https or mailto, read as a browser reads it (leading spaces and controls dropped, tabs
// and line breaks removed anywhere, the scheme in any case).
bool is_allowed_text_link(std::string_view url);

}  // namespace mosaiko

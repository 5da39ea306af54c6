#pragma once

// An album of more pictures than a page shows, as several pages ("index.html", "page-2.html",
// ...) that link to each other. A shared address of a picture ("#p=NAME") may name one on
// another page than the one it opens: each page of such an album carries the list of the album's
// pages, and a small script that, when the named picture is not on its page, hands the address on
// to the next page, round the album's pages once. It needs no list of names (which would weigh
// as much as the pages themselves) and no fetch (which file:// refuses); an address that names
// no picture of the album ends on the page it opened, as on an album of one page.

#include <cstddef>
#include <string>
#include <vector>

#include "gallery/albums/album_page.h"

namespace mosaiko {

// The pages `page` is shown on: its text and sub-albums on the first, its pictures `page_size` at a time
// (at least one page, even with no picture).
std::vector<AlbumPage> split_into_pages(AlbumPage page, std::size_t page_size);

// The links to an album's other pages, with the page's own number among them; nothing for an
// album of one page.
void append_page_links(std::string& out, const AlbumPage& page);

// The script that takes a shared address on to the page that shows its picture; nothing for an
// album of one page. In the head, before the viewer's script, which must see the address as
// shared ("#p=NAME", without the round's "?from=N").
void append_page_seeker(std::string& out, const AlbumPage& page);

}  // namespace mosaiko

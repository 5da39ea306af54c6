#include "gallery/albums/album_page_split.h"

#include <algorithm>

#include "gallery/site/site_layout.h"
#include "gallery/site/site_text.h"

namespace mosaiko {

std::vector<AlbumPage> split_into_pages(AlbumPage page, std::size_t page_size) {
    page_size = std::max<std::size_t>(page_size, 1);
    const std::size_t count = std::max<std::size_t>(1, (page.pictures.size() + page_size - 1) / page_size);
    std::vector<PictureTile> pictures = std::move(page.pictures);
    page.pictures.clear();
    page.page_count = count;
    std::vector<AlbumPage> pages;
    pages.reserve(count);
    for (std::size_t number = 1; number <= count; ++number) {
        AlbumPage piece = page;
        // The album's text and sub-albums lead the first page only: the later pages continue its
        // pictures.
        if (number > 1) {
            piece.albums.clear();
            piece.text_html.clear();
        }
        piece.page_number = number;
        const std::size_t first = (number - 1) * page_size;
        const std::size_t end = std::min(pictures.size(), first + page_size);
        for (std::size_t p = first; p < end; ++p) piece.pictures.push_back(std::move(pictures[p]));
        pages.push_back(std::move(piece));
    }
    return pages;
}

void append_page_links(std::string& out, const AlbumPage& page) {
    if (page.page_count < 2) return;
    out += "<nav class=\"pages\" aria-label=\"Pages\">";
    for (std::size_t number = 1; number <= page.page_count; ++number) {
        if (number > 1) out += ' ';
        if (number == page.page_number) {
            out += "<span aria-current=\"page\">" + std::to_string(number) + "</span>";
            continue;
        }
        out += "<a href=\"";
        out += link_to(page_file_name(number));
        out += '"';
        if (number + 1 == page.page_number) out += " rel=\"prev\"";
        if (number == page.page_number + 1) out += " rel=\"next\"";
        out += '>' + std::to_string(number) + "</a>";
    }
    out += "</nav>\n";
}

// The round: a page that shows no tile of the picture named goes on to the next page, giving the
// page where the round began ("?from=0"); the page before that one hands the address back to it
// with the round over ("?from=-1"). Each page takes the round off its address at once, so that
// the viewer, and an address shared from there, see "#p=NAME" alone; the viewer then finds the
// picture on its page by that name, as on an album of one page.
void append_page_seeker(std::string& out, const AlbumPage& page) {
    if (page.page_count < 2) return;
    out += "<script>\n(function () {\n  var pages = [";
    for (std::size_t number = 1; number <= page.page_count; ++number) {
        if (number > 1) out += ", ";
        out += '"' + page_file_name(number) + '"';
    }
    out += "];\n  var here = " + std::to_string(page.page_number - 1) + ";\n";
    out += R"js(  var from = /^\?from=(-?\d+)$/.exec(location.search);
  var start = from ? Number(from[1]) : here;
  if (from) {
    try {
      history.replaceState(history.state, "", location.pathname + location.hash);
    } catch (error) {}
  }
  if (start < 0 || location.hash.slice(0, 3) !== "#p=") return;
  var name;
  try {
    name = decodeURIComponent(location.hash.slice(3));
  } catch (error) {
    return;
  }
  document.addEventListener("DOMContentLoaded", function () {
    var tiles = document.querySelectorAll("a[data-name]");
    for (var i = 0; i < tiles.length; ++i) if (tiles[i].getAttribute("data-name") === name) return;
    var next = (here + 1) % pages.length;
    location.replace(pages[next] + "?from=" + (next === start ? -1 : start) + location.hash);
  });
})();
</script>
)js";
}

}  // namespace mosaiko

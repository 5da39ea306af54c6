#include "gallery/albums/album_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "gallery/albums/natural_order.h"
#include "imaging/thumbnail.h"

namespace mosaiko {

namespace {

int browser_rank(std::string_view file_name) {
    const std::string extension = extension_of_name(file_name);
    if (extension == "jpg" || extension == "jpeg") return 0;
    if (extension == "png") return 1;
    if (extension == "webp") return 2;
    if (extension == "gif") return 3;
    if (extension == "avif") return 4;
    // A film comes last: a Live Photo's tile opens its still.
    return is_film_name(file_name) ? 6 : 5;
}

// "2024-06-01": the day a picture was taken as its camera's clock read it, which is the day its
// taker lived; the day in UTC would move a morning in Tokyo to the day before.
std::string day_of(std::int64_t taken_ms, std::int32_t offset_minutes) {
    using namespace std::chrono;
    const milliseconds on_the_clock = milliseconds(taken_ms) + minutes(offset_minutes);
    const year_month_day day{floor<days>(sys_time<milliseconds>(on_the_clock))};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()), unsigned(day.day()));
    return text;
}

// The way from the folder of the album at `relative` to the site's top: "../" per folder.
std::string climb_from(std::string_view relative) {
    if (relative.empty()) return "";
    std::string climb = "../";
    for (const char c : relative)
        if (c == '/') climb += "../";
    return climb;
}

// A picture tile before it is placed: where it sorts, and what it shows.
struct Placed {
    std::int64_t order_ms;
    PictureTile tile;
    std::string album;  // the album's site folder, for the covers of the albums above
};

// The picture tiles of `album`, in page order.
std::vector<Placed> place_pictures(const Album& album, const SiteRenditions& renditions, const SiteLayout& layout) {
    std::vector<Placed> placed;
    for (const PictureGroup& group : album.groups) {
        const GroupOutcome& result = group.outcome;
        if (!result.thumbnail || std::find(result.made.begin(), result.made.end(), true) == result.made.end()) continue;
        std::vector<std::string> names;
        for (const std::size_t member : group.members) names.push_back(album.pictures[member].listed.entry.file_name);
        const std::size_t shown = best_shown(names, result.made);
        const AlbumPicture& picture = album.pictures[group.members[shown]];
        Placed tile;
        tile.order_ms = result.facts.taken_ms ? *result.facts.taken_ms : picture.modified_ms;
        tile.tile.file_name = names[shown];
        const auto path_of = [&](Rendition kind) {
            return rendition_path(layout, kind, picture.listed.stem, picture.listed.entry.file_name);
        };
        if (renditions.copy_of(tile.tile.file_name) != SiteRenditions::CopyKind::none)
            tile.tile.copy_path = path_of(Rendition::copy);
        tile.tile.thumbnail_path = path_of(Rendition::thumbnail);
        tile.tile.width = result.facts.thumbnail_width;
        tile.tile.height = result.facts.thumbnail_height;
        if (renditions.makes(Rendition::display) && result.facts.display_width != 0) {
            tile.tile.view_path = path_of(Rendition::display);
            tile.tile.view_width = result.facts.display_width;
            tile.tile.view_height = result.facts.display_height;
        }
        tile.tile.film_types = film_mime_types(names[shown]);
        if (result.facts.taken_ms)
            tile.tile.taken_date = day_of(*result.facts.taken_ms, result.facts.taken_offset_minutes);
        tile.album = layout.album_folder(album.relative);
        placed.push_back(std::move(tile));
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.order_ms != b.order_ms) return a.order_ms < b.order_ms;
        return natural_less(a.tile.file_name, b.tile.file_name);
    });
    return placed;
}

// The path of `target_album`'s folder as seen from `from_album`'s page, which lies above it.
std::string below(const std::string& from_album, const std::string& target_album) {
    if (from_album.empty()) return target_album;
    return target_album.substr(from_album.size() + 1);
}

}  // namespace

std::size_t best_shown(const std::vector<std::string>& names, const std::vector<bool>& made) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (made[i] && (!best || browser_rank(names[i]) < browser_rank(names[*best]))) best = i;
    return best.value_or(0);
}

std::vector<AlbumPage> lay_out_albums(const AlbumTree& tree, const SiteRenditions& renditions, const SiteLayout& layout) {
    const std::size_t count = tree.albums.size();
    std::vector<AlbumPage> pages(count);
    // Each album's cover (its first picture in page order, at any depth, with the album that picture
    // lies in) and the number of tiles at any depth, found from the deepest albums up: every album
    // comes after its parent.
    std::vector<std::optional<Placed>> cover(count);
    std::vector<std::uint64_t> tiles_below(count, 0);
    std::vector<std::size_t> parent(count, 0);
    for (std::size_t a = 0; a < count; ++a)
        for (const std::size_t sub : tree.albums[a].sub_albums) parent[sub] = a;
    for (std::size_t a = count; a-- > 0;) {
        const Album& album = tree.albums[a];
        AlbumPage& page = pages[a];
        page.name = album.name;
        page.site_root = climb_from(album.relative);
        for (Placed& placed : place_pictures(album, renditions, layout))
            page.pictures.push_back(std::move(placed.tile));
        tiles_below[a] = page.pictures.size();
        for (const std::size_t sub : album.sub_albums) {
            tiles_below[a] += tiles_below[sub];
            if (!cover[a] && cover[sub]) cover[a] = cover[sub];
        }
        if (!cover[a] && !page.pictures.empty()) cover[a] = Placed{0, page.pictures.front(), layout.album_folder(album.relative)};
    }
    for (std::size_t a = 0; a < count; ++a) {
        const Album& album = tree.albums[a];
        for (const std::size_t sub : album.sub_albums) {
            if (tiles_below[sub] == 0) continue;  // nothing of it could be made: no tile, no page
            SubAlbumTile tile;
            tile.name = tree.albums[sub].name;
            const std::string sub_folder = layout.album_folder(tree.albums[sub].relative);
            tile.folder = sub_folder.substr(sub_folder.find_last_of('/') + 1);
            tile.picture_count = tiles_below[sub];
            if (cover[sub]) {
                tile.cover_path = below(layout.album_folder(album.relative), cover[sub]->album) + "/" +
                                  cover[sub]->tile.thumbnail_path;
                tile.cover_width = cover[sub]->tile.width;
                tile.cover_height = cover[sub]->tile.height;
            }
            pages[a].albums.push_back(std::move(tile));
        }
        // The way up: every album above, the top first, each by its page.
        std::vector<std::size_t> above;
        for (std::size_t up = a; up != 0;) above.push_back(up = parent[up]);
        std::string climb;
        for (std::size_t i = 0; i < above.size(); ++i) climb += "../";
        for (std::size_t i = above.size(); i-- > 0;) {
            climb.erase(0, 3);
            pages[a].crumbs.push_back({tree.albums[above[i]].name, climb + "../index.html"});
        }
    }
    return pages;
}

}  // namespace mosaiko

#include "gallery/albums/album_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "gallery/albums/album_covers.h"
#include "files/counted.h"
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

// "14:03:05": the time of day on the camera's clock, as day_of reads the day.
std::string time_of_day(std::int64_t taken_ms, std::int32_t offset_minutes) {
    using namespace std::chrono;
    const milliseconds on_the_clock = milliseconds(taken_ms) + minutes(offset_minutes);
    const sys_time<milliseconds> instant(on_the_clock);
    const hh_mm_ss time{floor<seconds>(instant - floor<days>(instant))};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return text;
}

// "0:04", "12:30", "1:02:10": a film's length as players show it, to the nearest second (a
// clip shorter than half a second is still one).
std::string film_length(std::int64_t duration_ms) {
    std::int64_t seconds = (duration_ms + 500) / 1000;
    if (seconds == 0) seconds = 1;
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

// What a tile says of its picture beyond its files: when it was taken, its own words, a film's length.
void describe(PictureTile& tile, const PictureFacts& facts) {
    if (facts.taken_ms) {
        tile.taken_date = day_of(*facts.taken_ms, facts.taken_offset_minutes);
        tile.taken_time = time_of_day(*facts.taken_ms, facts.taken_offset_minutes);
    }
    tile.title = facts.title;
    tile.description = facts.description;
    if (!tile.film_types.empty() && facts.duration_ms && *facts.duration_ms > 0)
        tile.film_length = film_length(*facts.duration_ms);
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
// Whether `a` comes before `b` on a page that orders its pictures by `order`: by when they were
// taken (undated ones by their file's time), or by name, the other telling ties apart.
bool comes_before(const Placed& a, const Placed& b, Store::PictureOrder order) {
    const bool by_name = order == Store::PictureOrder::name;
    if (!by_name && a.order_ms != b.order_ms)
        return order == Store::PictureOrder::date_descending ? a.order_ms > b.order_ms : a.order_ms < b.order_ms;
    if (natural_less(a.tile.file_name, b.tile.file_name)) return true;
    if (natural_less(b.tile.file_name, a.tile.file_name)) return false;
    return by_name && a.order_ms < b.order_ms;
}

std::vector<Placed> place_pictures(const Album& album, const SiteRenditions& renditions, const SiteLayout& layout,
                                   Store::PictureOrder order) {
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
        if (renditions.makes(Rendition::small_thumbnail) && result.facts.small_width != 0) {
            tile.tile.small_path = path_of(Rendition::small_thumbnail);
            tile.tile.small_width = result.facts.small_width;
        }
        if (renditions.makes(Rendition::display) && result.facts.display_width != 0) {
            tile.tile.view_path = path_of(Rendition::display);
            tile.tile.view_width = result.facts.display_width;
            tile.tile.view_height = result.facts.display_height;
        }
        tile.tile.film_types = film_mime_types(names[shown]);
        if (renditions.makes(Rendition::web_film) && result.facts.web_film)
            (tile.tile.film_types.empty() ? tile.tile.live_path : tile.tile.web_path) = path_of(Rendition::web_film);
        describe(tile.tile, result.facts);
        tile.album = layout.album_folder(album.relative);
        placed.push_back(std::move(tile));
    }
    std::sort(placed.begin(), placed.end(),
              [order](const Placed& a, const Placed& b) { return comes_before(a, b, order); });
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

namespace {

// Each album's sub-albums in the order its page shows them: by name, as the tree holds them, or by
// the date of each one's first picture at any depth (`first_ms`), ties kept in name order.
std::vector<std::size_t> ordered_subs(const Album& album, const std::vector<std::optional<std::int64_t>>& first_ms,
                                      Store::AlbumOrder order) {
    std::vector<std::size_t> subs = album.sub_albums;
    if (order == Store::AlbumOrder::name) return subs;
    const bool newest_first = order == Store::AlbumOrder::date_descending;
    std::stable_sort(subs.begin(), subs.end(), [&](std::size_t a, std::size_t b) {
        if (!first_ms[a] || !first_ms[b]) return first_ms[a].has_value() && !first_ms[b].has_value();
        return newest_first ? *first_ms[a] > *first_ms[b] : *first_ms[a] < *first_ms[b];
    });
    return subs;
}

// The tile of the picture that album `a`'s words choose as its cover, with the album it lies in;
// none when they choose none, or a picture that has no tile (its failure was reported). Every
// album below `a` has its page in `pages` already.
std::optional<Placed> chosen_cover_tile(const AlbumTree& tree, const std::vector<AlbumPage>& pages, std::size_t a,
                                        const SiteLayout& layout) {
    const std::optional<PictureAt> at = chosen_cover(tree, a);
    if (!at) return std::nullopt;
    const Album& album = tree.albums[at->album];
    for (const std::size_t member : album.groups[at->group].members)
        for (const PictureTile& tile : pages[at->album].pictures)
            if (tile.file_name == album.pictures[member].listed.entry.file_name)
                return Placed{0, tile, layout.album_folder(album.relative)};
    return std::nullopt;
}

// "12 pictures, from 2024-06-01 to 2024-06-30", "1 picture, on 2024-06-01", "3 pictures" (none dated).
std::string holdings(std::uint64_t pictures, const std::string& first_day, const std::string& last_day) {
    std::string text = counted(pictures, "picture");
    if (first_day.empty()) return text;
    if (first_day == last_day) return text + ", on " + first_day;
    return text + ", from " + first_day + " to " + last_day;
}

// Each page's description, where nothing gave it one: how many pictures its album holds at any
// depth, and the days the first and the last dated one were taken.
void describe_holdings(const AlbumTree& tree, std::vector<AlbumPage>& pages) {
    const std::size_t count = tree.albums.size();
    std::vector<std::uint64_t> held(count, 0);
    std::vector<std::string> first(count), last(count);  // "2024-06-01": such days sort as the days do
    // From the deepest albums up: every album comes after its parent.
    for (std::size_t a = count; a-- > 0;) {
        const auto take = [&](const std::string& earliest, const std::string& latest) {
            if (!earliest.empty() && (first[a].empty() || earliest < first[a])) first[a] = earliest;
            if (latest > last[a]) last[a] = latest;
        };
        held[a] = pages[a].pictures.size();
        for (const PictureTile& picture : pages[a].pictures) take(picture.taken_date, picture.taken_date);
        for (const std::size_t sub : tree.albums[a].sub_albums) {
            held[a] += held[sub];
            take(first[sub], last[sub]);
        }
        if (pages[a].description.empty()) pages[a].description = holdings(held[a], first[a], last[a]);
    }
}

}  // namespace

std::vector<AlbumPage> lay_out_albums(const AlbumTree& tree, const SiteRenditions& renditions, const SiteLayout& layout,
                                      const PageOrder& order) {
    const std::size_t count = tree.albums.size();
    std::vector<AlbumPage> pages(count);
    std::vector<std::optional<std::int64_t>> first_ms(count);  // of each album's earliest picture, at any depth
    std::vector<std::vector<std::size_t>> subs(count);         // in page order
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
        page.name = shown_name(album);
        page.text_html = album.text.html;
        page.description = album.text.summary;
        page.site_root = climb_from(album.relative);
        for (Placed& placed : place_pictures(album, renditions, layout, order.pictures)) {
            if (!first_ms[a] || placed.order_ms < *first_ms[a]) first_ms[a] = placed.order_ms;
            page.pictures.push_back(std::move(placed.tile));
        }
        tiles_below[a] = page.pictures.size();
        for (const std::size_t sub : album.sub_albums)
            if (first_ms[sub] && (!first_ms[a] || *first_ms[sub] < *first_ms[a])) first_ms[a] = first_ms[sub];
        subs[a] = ordered_subs(album, first_ms, order.albums);
        for (const std::size_t sub : subs[a]) {
            tiles_below[a] += tiles_below[sub];
            if (!cover[a] && cover[sub]) cover[a] = cover[sub];
        }
        if (!cover[a] && !page.pictures.empty())
            cover[a] = Placed{0, page.pictures.front(), layout.album_folder(album.relative)};
        if (std::optional<Placed> chosen = chosen_cover_tile(tree, pages, a, layout)) cover[a] = std::move(chosen);
    }
    for (std::size_t a = 0; a < count; ++a) {
        const Album& album = tree.albums[a];
        for (const std::size_t sub : subs[a]) {
            if (tiles_below[sub] == 0) continue;  // nothing of it could be made: no tile, no page
            SubAlbumTile tile;
            tile.name = shown_name(tree.albums[sub]);
            tile.summary = tree.albums[sub].text.summary;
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
            pages[a].crumbs.push_back({shown_name(tree.albums[above[i]]), climb + "../index.html"});
        }
    }
    describe_holdings(tree, pages);
    return pages;
}

}  // namespace mosaiko

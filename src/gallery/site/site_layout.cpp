/*
 * Derives a site's folder and file names from its settings and keeps albums out of the names the
 * site uses itself. site_layout_of fills a SiteLayout, and album_folder then maps an album's path
 * one component at a time, asking is_site_name which names are taken. The mapping depends only on
 * the layout and constants, not on which other albums exist.
 */
#include "gallery/site/site_layout.h"

#include "files/quoted.h"
#include "files/site_folders.h"

namespace mosaiko {

namespace {

constexpr std::string_view renamed_suffix = "_album";

std::string first_component(std::string_view relative) { return std::string(relative.substr(0, relative.find('/'))); }

// `name` with every "_album" at its end taken off.
std::string_view without_suffixes(std::string_view name) {
    // The strict comparison leaves a name that is just "_album" whole instead of emptying it.
    while (name.size() > renamed_suffix.size() && name.ends_with(renamed_suffix))
        name.remove_suffix(renamed_suffix.size());
    return name;
}

}  // namespace

std::string page_file_name(std::size_t number) {
    return number <= 1 ? std::string(page_name) : "page-" + std::to_string(number) + ".html";
}

bool is_page_file_name(std::string_view name) {
    if (name == page_name) return true;
    if (!name.starts_with("page-") || !name.ends_with(".html")) return false;
    // 10 is the length of "page-" and ".html" together: "page-12.html" leaves "12", and
    // "page-.html" leaves nothing and is turned down.
    const std::string_view digits = name.substr(5, name.size() - 10);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string small_preview_of(std::string_view preview) { return site_join(std::string(preview), small_preview_dir); }

// Only first components are compared, since an album folder "thumbs" would already mix with the
// output folder "thumbs/small".
bool SiteLayout::is_site_name(std::string_view name, bool top) const {
    return is_page_file_name(name) || name == album_zip_name || name == first_component(preview) ||
           name == first_component(image) || name == first_component(display) ||
           name == first_component(small_preview) || (top && name == assets_dir);
}

std::string SiteLayout::album_folder(std::string_view album) const {
    std::string folder;
    bool top = true;
    while (!album.empty()) {
        const auto slash = album.find('/');
        const std::string_view part = album.substr(0, slash);
        std::string name(part);
        // The test strips the suffixes but the new one goes after the full name: at the top
        // "assets" becomes "assets_album", and an album already called "assets_album" becomes
        // "assets_album_album".
        if (is_site_name(without_suffixes(part), top)) name += renamed_suffix;
        folder = site_join(folder, name);
        top = false;
        // Ends the loop at the last component; npos + 1 is 0, so remove_prefix would take nothing
        // off and the loop would not end.
        if (slash == std::string_view::npos) break;
        album.remove_prefix(slash + 1);
    }
    return folder;
}

LayoutOrRefusal site_layout_of(const Store& settings) {
    LayoutOrRefusal result;
    const FolderName preview = parse_folder_name(settings.preview_dir);
    const FolderName image = parse_folder_name(settings.image_dir);
    if (!preview.refusal.empty())
        result.refusal =
            "the preview folder name " + quoted_path(settings.preview_dir) + " is refused: " + preview.refusal;
    else if (!image.refusal.empty())
        result.refusal = "the image folder name " + quoted_path(settings.image_dir) + " is refused: " + image.refusal;
    // The layout is filled even after a refusal, so callers must look at refusal first. If both
    // names are refused, only the preview's is reported.
    result.layout.preview = preview.relative();
    result.layout.image = image.relative();
    result.layout.display = display_dir;
    result.layout.small_preview = small_preview_of(result.layout.preview);
    return result;
}

}  // namespace mosaiko

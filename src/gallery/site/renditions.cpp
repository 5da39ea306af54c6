/*
 * Answers which renditions a site has, how each is made and where its file lies. site_renditions
 * turns the settings into a SiteRenditions, whose methods then decide by kind or file name from
 * its fields alone. Folder, extension and encoder come from rendition_rows through row_of, so a
 * new kind needs a row there as well as a case in makes.
 */
#include "gallery/site/renditions.h"

#include <algorithm>

#include "files/site_folders.h"

namespace mosaiko {

const RenditionRow& row_of(Rendition kind) {
    for (const RenditionRow& row : rendition_rows)
        if (row.kind == kind) return row;
    // A kind without a row passes for the first one, the thumbnail, and would share its folder and
    // extension.
    return rendition_rows.front();
}

bool SiteRenditions::makes(Rendition kind) const {
    switch (kind) {
    case Rendition::thumbnail: return true;
    case Rendition::copy: return copies;
    case Rendition::display:
    case Rendition::web_film: return display_size > 0;
    case Rendition::small_thumbnail: return small_thumbnails;
    }
    return false;
}

SiteRenditions::CopyKind SiteRenditions::copy_of(std::string_view file_name) const {
    const LocationCleaning cleaning = location_cleaning_of(file_name);
    // Asked before copies, which site_renditions sets to false together with this value: films
    // must still get their copy.
    if (originals == Originals::films_without_location)
        return cleaning == LocationCleaning::film ? CopyKind::without_location : CopyKind::none;
    if (!copies) return CopyKind::none;
    if (originals == Originals::whole) return CopyKind::whole;
    // From here on the location must go, so a file that cannot be cleaned gets no copy at all.
    switch (cleaning) {
    case LocationCleaning::nothing_to_clean: return CopyKind::whole;
    case LocationCleaning::picture:
    case LocationCleaning::film: return CopyKind::without_location;
    case LocationCleaning::impossible: return CopyKind::none;
    }
    return CopyKind::none;
}

std::string_view SiteRenditions::originals_text() const {
    switch (originals) {
    case Originals::whole: return "originals copied";
    case Originals::without_location: return "originals copied without their location";
    case Originals::films_without_location: return "no originals";
    }
    return "";
}

// Meant for rows marked encoded: copy and web_film would fall through to the thumbnail's request.
// The half bound rounds down, so 301 gives 150.
RenditionRequest SiteRenditions::request(Rendition kind) const {
    if (kind == Rendition::display) return {display_size, float(display_quality), row_of(kind).encoder};
    // A bound of 1 has no half; the fit still needs a square of a pixel.
    if (kind == Rendition::small_thumbnail) return {std::max(thumbnail_size / 2, 1u), quality, row_of(kind).encoder};
    return {thumbnail_size, quality, row_of(Rendition::thumbnail).encoder};
}

SiteRenditions site_renditions(const Store& settings, bool albums) {
    // The remaining fields keep their defaults, so a plain gallery has no display images, web
    // films or small thumbnails and copies its entries whole.
    SiteRenditions renditions{settings.thumbnail_size, settings.quality, 0, true};
    if (albums) {
        renditions.display_size = settings.display_size;
        renditions.copies = settings.keep_originals;
        renditions.small_thumbnails = true;
        using enum SiteRenditions::Originals;
        // keep_originals is asked first; without originals, originals_without_location changes
        // nothing.
        renditions.originals = !settings.keep_originals              ? films_without_location
                               : settings.originals_without_location ? without_location
                                                                     : whole;
    }
    return renditions;
}

std::string rendition_path(const SiteLayout& layout, Rendition kind, std::string_view stem,
                           std::string_view file_name) {
    const RenditionRow& row = row_of(kind);
    // The row holds a pointer to a SiteLayout member, so one table serves any layout: a thumbnail
    // with stem "cat" and preview folder "prev" lies at "prev/cat.webp".
    const std::string& folder = layout.*row.folder;
    if (row.extension.empty()) return site_join(folder, file_name);
    return site_join(folder, std::string(stem) + std::string(row.extension));
}

}  // namespace mosaiko

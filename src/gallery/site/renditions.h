#pragma once

// Which renditions a picture gets on a site, written once: a row per kind, as imaging/decode.cpp
// has a row per format. The steps, the record, the update checks, prune and the page layout all
// read the rows, so that where a rendition lies, how it is made and whether the site has it cannot
// disagree between them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gallery/site/site_layout.h"
#include "imaging/thumbnail.h"
#include "state/store.h"

namespace mosaiko {

enum class Rendition {
    thumbnail,  // every site's: the tile's picture
    copy,       // the entry's own bytes, for visitors who want the original
    display,    // of an album site: what the viewer shows at full screen
    // Of an album site: the thumbnail at half the bound, which a tile on a phone's screen needs
    // (its page offers both through srcset; a plain gallery's page has no srcset and gets none).
    small_thumbnail,
    // Of an album site's films that not every browser plays as they are: H.264 and AAC in MP4,
    // which the viewer plays instead of the copy. Made by imaging (write_web_film), not encoded
    // from the decoded picture.
    web_film,
};

struct RenditionRow {
    Rendition kind;
    std::string SiteLayout::*folder;  // which of an album's output folders holds it
    std::string_view extension;       // after the stem; empty: the entry keeps its file name
    bool encoded;                     // made by imaging (make_renditions); else the file's bytes copied
    RenditionKind encoder;            // imaging's kind, when encoded
};

// In the order their folders are listed and their files recorded.
inline constexpr std::array<RenditionRow, 5> rendition_rows = {{
    {Rendition::thumbnail, &SiteLayout::preview, ".webp", true, RenditionKind::thumbnail},
    {Rendition::copy, &SiteLayout::image, "", false, RenditionKind::thumbnail},
    {Rendition::display, &SiteLayout::display, ".jpg", true, RenditionKind::display},
    {Rendition::small_thumbnail, &SiteLayout::small_preview, ".webp", true, RenditionKind::thumbnail},
    {Rendition::web_film, &SiteLayout::display, ".mp4", false, RenditionKind::display},
}};

const RenditionRow& row_of(Rendition kind);

// The quality of display images: JPEG's own scale.
inline constexpr int display_quality = 85;

// What one site makes of each picture, from its settings.
struct SiteRenditions {
    std::uint32_t thumbnail_size = 0;
    float quality = 0;               // the thumbnails'
    std::uint32_t display_size = 0;  // the display images' long edge; 0: none
    bool copies = true;              // whether the pictures get copies (the image folder is the site's)
    bool small_thumbnails = false;
    // Which entries get one, and how, when the settings keep no originals or want them without
    // their location (`--originals none`, `no-location`): without originals, films still get a
    // copy without their location, the file a visitor plays.
    enum class Originals { whole, without_location, films_without_location };
    Originals originals = Originals::whole;

    bool makes(Rendition kind) const;
    // How the entry `file_name` is copied: as it is, without its location, or not at all.
    enum class CopyKind { none, whole, without_location };
    CopyKind copy_of(std::string_view file_name) const;
    // What the record's settings say of the copies, which tells a run that they must be made again.
    std::string_view originals_text() const;
    // What imaging is asked to make for an encoded rendition.
    RenditionRequest request(Rendition kind) const;
};

// A plain gallery makes thumbnails and copies; an album site, small thumbnails too, display images
// and web versions of films unless the display size is 0, and copies as the settings keep the originals (whole,
// without their location, or of films only, without their location).
SiteRenditions site_renditions(const Store& settings, bool albums);

// Where a rendition of the entry `file_name`, with `stem`, lies in an album's site folder.
std::string rendition_path(const SiteLayout& layout, Rendition kind, std::string_view stem, std::string_view file_name);

}  // namespace mosaiko

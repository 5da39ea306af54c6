#pragma once

// What a page needs to know of a picture: learnt while its step made the renditions, kept in the
// record so that an unchanged picture is never decoded again.

#include <cstdint>
#include <optional>
#include <string>

namespace mosaiko {

struct PictureFacts {
    std::uint32_t thumbnail_width = 0;
    std::uint32_t thumbnail_height = 0;
    std::optional<std::int64_t> taken_ms;   // when it was taken (EXIF), in milliseconds since the epoch
    std::int32_t taken_offset_minutes = 0;  // the camera clock's offset from UTC then, which gives its day
    std::uint32_t display_width = 0;        // of its display image; 0 when none was made
    std::uint32_t display_height = 0;
    std::uint32_t small_width = 0;  // of its small thumbnail; 0 when none was made
    std::uint32_t small_height = 0;
    // The picture's own title and description (its XMP, IPTC or EXIF words), plain text that a
    // page escapes; empty when it gives none.
    std::string title;
    std::string description;
    std::optional<std::int64_t> duration_ms;  // how long a film runs, in milliseconds; empty for a picture
    bool web_film = false;                    // a film of it has a web version (Rendition::web_film)
    bool operator==(const PictureFacts&) const = default;
};

}  // namespace mosaiko

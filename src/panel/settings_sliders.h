#pragma once

// The thumbnail-size and quality sliders with their number boxes: every edit, dragged or typed, is
// brought into the settings' ranges before it is stored.

#include <cstdint>

#include "state/store.h"

namespace mosaiko::panel {

inline constexpr std::uint32_t min_thumbnail_size = Store::min_thumbnail_size;
inline constexpr std::uint32_t max_thumbnail_size = Store::max_thumbnail_size;
inline constexpr float min_quality = Store::min_quality;
inline constexpr float max_quality = Store::max_quality;

// What an edit writes: the value brought into the slider's range, and for the thumbnail size to
// a whole number. Values that are not numbers (a typed "nan") write nothing.
bool thumbnail_size_from_edit(double edited, std::uint32_t& field);
bool quality_from_edit(double edited, float& field);

// A slider with a number box beside it, and the label. The box changes when dragged across, and
// takes typing after a double-click, a Ctrl+click or when Tab moves into it. Each writes its field
// only when the user changes the value.
void thumbnail_size_slider(std::uint32_t& thumbnail_size);
void quality_slider(float& quality);

}  // namespace mosaiko::panel

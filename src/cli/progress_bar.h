#pragma once

#include <string>

namespace mosaiko::cli {

// "[#########           ]  45%" for a progress value; values outside 0 … 1 are clamped.
std::string progress_bar_text(float value, int width = 30);

}  // namespace mosaiko::cli

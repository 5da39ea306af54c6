#pragma once

#include <string>

namespace mosaiko::cli {

// "[#########           ]  45%" for a progress value; values outside 0 … 1 are clamped.
std::string progress_bar_text(float value, int width = 30);

// The bar's width that keeps the whole line within a terminal `columns` wide (0 when unknown), so
// that it never wraps onto a second line that the next redraw could not erase.
int progress_bar_width(int columns);

// The width of the terminal on `fd`, or 0 when it is not one or does not say.
int terminal_columns(int fd);

}  // namespace mosaiko::cli

#pragma once

// The command line's progress bar on standard error: one line redrawn in place, kept narrower
// than the terminal so that it never wraps into a line it cannot erase.

#include <cstdint>
#include <string>
#include <string_view>

namespace mosaiko::cli {

// "[#########           ]  45%" for a progress value; values outside 0 … 1 are clamped.
std::string progress_bar_text(float value, int width = 30);

// What an album run's status line says beside its bar: how many of its pictures are done, how
// many a second, and about how long the rest will take, from `seconds` since the job began
// ("  1420 of 3157 pictures, 118/s, 0:15 left"); empty until the job knows its pictures.
std::string progress_count_text(float value, std::uint64_t total, double seconds);

// The status line of an album run: the bar and, where the terminal has room for both, the count.
std::string album_status_line(float value, std::uint64_t total, double seconds, int columns);

// The bar's width that keeps the whole line within a terminal `columns` wide (0 when unknown), so
// that it never wraps onto a second line that the next redraw could not erase.
int progress_bar_width(int columns);

// The width of the terminal on `fd`, or 0 when it is not one or does not say.
int terminal_columns(int fd);

// Takes a terminal's current line away: back to its start, then erase to its end.
inline constexpr char erase_line[] = "\r\033[K";

// Keeps `text` as the status line at the bottom of the terminal on standard error, lines printed
// meanwhile going above it; empty text takes it away.
void set_status_line(std::string_view text);

}  // namespace mosaiko::cli

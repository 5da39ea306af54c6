/*
 * Turns a progress value into a bar of text, fits its width to the terminal and hands the line to
 * set_bottom_line, which keeps it below other output.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

#include "files/console.h"
#include "state/progress_cell.h"

namespace mosaiko::cli {

std::string progress_bar_text(float value, int width) {
    const float clamped = shown_progress(value);
    // Both conversions cut off the fraction: a clamped 0.999 at width 30 gives 29 marks and 99%.
    const int filled = static_cast<int>(clamped * static_cast<float>(width));
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(clamped * 100.0f));
    bar += percent;
    return bar;
}

int progress_bar_width(int columns) {
    constexpr int widest = 30;
    // "[", "]" and " 100%" around the bar, and the last column left free: some terminals wrap
    // as soon as it is written.
    constexpr int around = 8;
    if (columns <= 0) return widest;
    // 80 columns are capped at 30 and 20 leave 12; the lower bound keeps a tiny terminal from
    // giving a negative width.
    return std::clamp(columns - around, 1, widest);
}

int terminal_columns(int fd) {
    winsize size {};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void set_status_line(std::string_view text) { set_bottom_line(erase_line, text); }

}  // namespace mosaiko::cli

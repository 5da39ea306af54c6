/*
 * Builds the status line as plain strings from a progress value, a picture total and the elapsed
 * seconds, and hands finished text to the console. The terminal's column count decides the layout:
 * it sets the bar's width and whether the count fits beside it. A column count of 0 means unknown
 * and gives the widest bar.
 */
#include "cli/progress_bar.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

#include "files/console.h"
#include "files/counted.h"
#include "state/progress_cell.h"

namespace mosaiko::cli {

std::string progress_bar_text(float value, int width) {
    const float clamped = shown_progress(value);
    const int filled = static_cast<int>(clamped * static_cast<float>(width));
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(clamped * 100.0f));
    bar += percent;
    return bar;
}

std::string progress_count_text(float value, std::uint64_t total, double seconds) {
    if (total == 0) return "";
    const double share = shown_progress(value);
    const auto done = static_cast<std::uint64_t>(share * static_cast<double>(total) + 0.5);
    std::string text = "  " + std::to_string(done) + " of " + counted(total, "picture");
    // With nothing done the rate would be zero, and the time left a division by it.
    if (done == 0 || seconds <= 0) return text;
    const double rate = static_cast<double>(done) / seconds;
    // 1420 of 3157 done in 12 seconds is 118.3 a second; the other 1737 take 14.7, shown as 0:15.
    const auto left = static_cast<std::uint64_t>(static_cast<double>(total - done) / rate + 0.5);
    char figures[64];
    std::snprintf(figures, sizeof figures, ", %.0f/s, %llu:%02llu left", rate,
                  static_cast<unsigned long long>(left / 60), static_cast<unsigned long long>(left % 60));
    return text + figures;
}

std::string album_status_line(float value, std::uint64_t total, double seconds, int columns) {
    const std::string count = progress_count_text(value, total, seconds);
    // The bar keeps at least ten columns; the count goes when there is no room for it beside them.
    if (columns > 0 && columns - static_cast<int>(count.size()) < 18)
        return progress_bar_text(value, progress_bar_width(columns));
    // At least 18 here when the width is known: 60 columns less a 41-character count leave 19, so
    // a bar of 11.
    const int rest = columns > 0 ? columns - static_cast<int>(count.size()) : 0;
    return progress_bar_text(value, progress_bar_width(rest)) + count;
}

int progress_bar_width(int columns) {
    constexpr int widest = 30;
    // "[", "]" and " 100%" around the bar, and the last column left free: some terminals wrap
    // as soon as it is written.
    constexpr int around = 8;
    if (columns <= 0) return widest;
    // The lower bound keeps the width positive, since progress_bar_text turns it into an unsigned
    // length.
    return std::clamp(columns - around, 1, widest);
}

int terminal_columns(int fd) {
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void set_status_line(std::string_view text) { set_bottom_line(erase_line, text); }

}  // namespace mosaiko::cli

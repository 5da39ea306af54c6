#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace mosaiko::cli {

std::string progress_bar_text(float value, int width) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    const int filled = static_cast<int>(clamped * static_cast<float>(width));
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(clamped * 100.0f));
    bar += percent;
    return bar;
}

}  // namespace mosaiko::cli

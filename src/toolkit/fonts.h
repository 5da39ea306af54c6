#pragma once

#include "toolkit/frame_context.h"

namespace mosaiko::toolkit {

// Loads the body, heading and monospace fonts into the current ImGui context at `scale` times
// their logical size: DejaVu when installed, ImGui's built-in font otherwise.
Fonts load_fonts(float scale);

}  // namespace mosaiko::toolkit

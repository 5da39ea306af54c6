#include "toolkit/frame_context.h"

namespace mosaiko::toolkit {

void FrameContext::request_repaint_after(Clock::duration delay) {
    const Clock::time_point at = Clock::now() + delay;
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

std::optional<FrameContext::Clock::time_point> FrameContext::take_repaint() {
    std::optional<Clock::time_point> at = repaint_at_;
    repaint_at_.reset();
    return at;
}

}  // namespace mosaiko::toolkit

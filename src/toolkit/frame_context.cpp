/*
 * Passes shown text to the atlas and keeps a single repaint deadline, the earliest asked for,
 * until it is taken.
 */
#include "toolkit/frame_context.h"

#include "toolkit/fonts.h"

namespace mosaiko::toolkit {

Fonts FrameContext::fonts() const { return atlas_ != nullptr ? atlas_->fonts() : Fonts{}; }

void FrameContext::show_text(std::string_view text) {
    if (atlas_ != nullptr && atlas_->note_text(text)) request_repaint();
}

void FrameContext::request_repaint_after(Clock::duration delay) {
    const Clock::time_point at = Clock::now() + delay;
    // With 100 ms pending, asking for 500 ms changes nothing.
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

std::optional<FrameContext::Clock::time_point> FrameContext::take_repaint() {
    std::optional<Clock::time_point> at = repaint_at_;
    repaint_at_.reset();
    return at;
}

}  // namespace mosaiko::toolkit

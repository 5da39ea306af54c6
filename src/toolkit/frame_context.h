#pragma once

#include <chrono>
#include <optional>

struct ImFont;

namespace mosaiko::toolkit {

// The fonts the application may switch to; null stands for ImGui's default font.
struct Fonts {
    ImFont* heading = nullptr;
    ImFont* monospace = nullptr;
};

// What the application gets on every frame besides ImGui itself: its fonts and the two ways to
// ask for another frame. Without a request the next frame comes only with the next input.
class FrameContext {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameContext(Fonts fonts = {}) : fonts_(fonts) {}

    const Fonts& fonts() const { return fonts_; }

    // Draws another frame as soon as possible.
    void request_repaint() { request_repaint_after(Clock::duration::zero()); }
    // Draws another frame no later than `delay` from now.
    void request_repaint_after(Clock::duration delay);

    // The earliest frame asked for since the last `take_repaint`, if any; clears the request.
    std::optional<Clock::time_point> take_repaint();
    std::optional<Clock::time_point> pending_repaint() const { return repaint_at_; }

private:
    Fonts fonts_;
    std::optional<Clock::time_point> repaint_at_;
};

}  // namespace mosaiko::toolkit

#pragma once

// What one frame may ask of the toolkit: the fonts, showing a text (so its characters are added to
// the atlas), and a repaint now or later, since the loop otherwise sleeps until an event.

#include <chrono>
#include <optional>
#include <string_view>

struct ImFont;

namespace mosaiko::toolkit {

class FontAtlas;

// The fonts the application may switch to; null stands for ImGui's default font.
struct Fonts {
    // The font ImGui uses unless told otherwise.
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* monospace = nullptr;
};

// What the application gets on every frame besides ImGui itself: its fonts, the two ways to ask
// for another frame, and a way to have any character of a text drawn. Without a request the next
// frame comes only with the next input.
class FrameContext {
public:
    using Clock = std::chrono::steady_clock;

    // Without an atlas the application draws with ImGui's default font, and `show_text` does
    // nothing.
    explicit FrameContext(FontAtlas* atlas = nullptr) : atlas_(atlas) {}

    Fonts fonts() const;

    // Tells that this frame shows `text`, which may hold characters of any script (a folder
    // name, typed text). When the fonts lack one of them, the toolkit adds it before the next
    // frame and asks for that frame at once; until then it is drawn as "?".
    void show_text(std::string_view text);

    // Draws another frame as soon as possible.
    void request_repaint() { request_repaint_after(Clock::duration::zero()); }
    // Draws another frame no later than `delay` from now.
    void request_repaint_after(Clock::duration delay);

    // The earliest frame asked for since the last `take_repaint`, if any; clears the request.
    std::optional<Clock::time_point> take_repaint();
    std::optional<Clock::time_point> pending_repaint() const { return repaint_at_; }

private:
    FontAtlas* atlas_;
    std::optional<Clock::time_point> repaint_at_;
};

}  // namespace mosaiko::toolkit

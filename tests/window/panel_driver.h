#pragma once

#include <imgui.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "panel/item_probe.h"
#include "state/mosaiko.h"
#include "toolkit/fonts.h"
#include "toolkit/frame_context.h"

// Runs the real panel in a bare ImGui context (no window, no renderer) and plays a user: mouse
// clicks at the places where the widgets were drawn, typed text, key presses.
class PanelDriver {
public:
    // With ImGui's default font; or with the window's fonts from `fonts`, whose atlas grows
    // between frames as in the window.
    PanelDriver();
    explicit PanelDriver(const mosaiko::toolkit::FontFiles& fonts);
    ~PanelDriver();
    PanelDriver(const PanelDriver&) = delete;
    PanelDriver& operator=(const PanelDriver&) = delete;

    // One frame; answers the text that the frame drew (labels, editors, bar text).
    std::string frame();

    // Moves the mouse onto the widget, presses and releases (with Ctrl held when asked): answers
    // the text of the release frame, the frame in which a button reacts.
    std::string click(const std::string& item, float at_x = 0.5f, bool ctrl = false);
    // Two clicks in quick succession: answers the text of the second release frame.
    std::string double_click(const std::string& item);
    // Presses on the middle of the widget, moves the mouse `dx` pixels sideways a few pixels per
    // frame, releases: answers the text of the release frame.
    std::string drag(const std::string& item, float dx);
    // Clicks into the editor, selects all, types `text`: answers the text of the typing frame.
    std::string type_into(const std::string& item, const std::string& text);
    // The same for a number box, which takes typing after a double-click.
    std::string type_into_number_box(const std::string& item, const std::string& text);
    // Types `text` into whatever has the keyboard, where its cursor stands: answers the typing
    // frame's text.
    std::string type(const std::string& text);
    // Selects all and types `text` into whatever has the keyboard: answers the typing frame's text.
    std::string select_all_and_type(const std::string& text);
    // Holds `key` down for one frame (with Ctrl when asked); answers that frame's text.
    std::string press(ImGuiKey key, bool ctrl = false);

    const mosaiko::panel::ItemRecord& item(const std::string& name) const;
    bool drawn(const std::string& name) const { return items_.count(name) != 0; }

    mosaiko::Mosaiko record;
    // The window's fonts, when the driver was made with them.
    std::unique_ptr<mosaiko::toolkit::FontAtlas> fonts;
    mosaiko::toolkit::FrameContext context;
    // What the folder chooser answers, one per use; a use beyond them fails the test.
    std::deque<std::optional<mosaiko::FolderPath>> chooser_answers;
    int chooser_uses = 0;

private:
    explicit PanelDriver(const std::optional<mosaiko::toolkit::FontFiles>& fonts);

    // Puts the mouse on the widget and draws a frame, so that the widget sees it hovered.
    void move_onto(const std::string& item, float at_x = 0.5f);

    std::map<std::string, mosaiko::panel::ItemRecord, std::less<>> items_;
};

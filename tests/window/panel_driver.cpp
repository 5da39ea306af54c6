/*
 * Feeds made-up input into ImGui's IO state and draws the panel frame by frame, so that tests can
 * act on widgets by name. While a frame is drawn, the item probe files each reported widget's
 * record under its name; the next mouse move takes its coordinates from there. The gestures are
 * built from frame(), with input changed between frames, because ImGui notices a press or release
 * by comparing one frame with the next. The ImGui context lives exactly as long as the driver.
 */
#include "panel_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "panel/panel.h"

PanelDriver::PanelDriver() : PanelDriver(std::nullopt) {}

PanelDriver::PanelDriver(const mosaiko::toolkit::FontFiles& font_files)
    : PanelDriver(std::optional<mosaiko::toolkit::FontFiles>(font_files)) {}

PanelDriver::PanelDriver(const std::optional<mosaiko::toolkit::FontFiles>& font_files) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from reading or writing settings and log files, so no run depends
    // on an earlier one.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // As in the real window: sliders take arrow keys, Tab moves between widgets.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.DisplaySize = ImVec2(640.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // Each ImGui key is mapped to its own number, which lets press() index KeysDown with the
    // ImGuiKey itself.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    if (font_files) {
        fonts = std::make_unique<mosaiko::toolkit::FontAtlas>(1.0f, *font_files);
        context = mosaiko::toolkit::FrameContext(fonts.get());
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // ImGui needs a built font atlas before NewFrame; asking for the pixels builds it, as no
    // renderer does so here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The probe keeps this driver's address, so the destructor has to take it back. A name
    // reported twice in a frame keeps the later record.
    mosaiko::panel::set_item_probe([this](std::string_view name, const mosaiko::panel::ItemRecord& record) {
        items_.insert_or_assign(std::string(name), record);
    });
}

PanelDriver::~PanelDriver() {
    mosaiko::panel::set_item_probe(nullptr);
    // As a member the atlas would otherwise be destroyed after this body, when the ImGui context
    // is already gone.
    fonts.reset();
    ImGui::DestroyContext();
}

std::string PanelDriver::frame() {
    // item() and drawn() thereby speak of the latest frame only.
    items_.clear();
    // As the window does between frames; it would upload the new texture here.
    if (fonts) fonts->rebuild_if_needed();
    ImGui::NewFrame();
    // ImGui's log ends with the window that was current when it started, and hands its text to
    // the clipboard (a private one in a context without a backend).
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    const mosaiko::panel::FolderChooser chooser = [this]() -> std::optional<mosaiko::FolderPath> {
        ++chooser_uses;
        if (chooser_answers.empty()) {
            ADD_FAILURE() << "the folder chooser was used more often than the test expected";
            return std::nullopt;
        }
        // The answer may itself be std::nullopt, a cancelled choice; only an empty queue is a
        // failure.
        auto answer = chooser_answers.front();
        chooser_answers.pop_front();
        return answer;
    };
    mosaiko::panel::update(context, record, chooser);
    ImGui::LogFinish();
    std::string text = ImGui::GetClipboardText();
    ImGui::Render();
    return text;
}

const mosaiko::panel::ItemRecord& PanelDriver::item(const std::string& name) const {
    const auto found = items_.find(name);
    if (found == items_.end()) throw std::runtime_error("the panel drew no item named " + name);
    return found->second;
}

void PanelDriver::move_onto(const std::string& name, float at_x) {
    // Before the first frame nothing has been recorded yet. If the widget is still absent after
    // this frame, item() throws.
    if (!drawn(name)) frame();
    // This refers into items_, which the next frame clears, so the position is worked out before
    // frame() is called.
    const mosaiko::panel::ItemRecord& where = item(name);
    ImGui::GetIO().MousePos = ImVec2(where.min_x + (where.max_x - where.min_x) * at_x, (where.min_y + where.max_y) / 2);
    frame();
}

std::string PanelDriver::click(const std::string& name, float at_x, bool ctrl) {
    move_onto(name, at_x);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    std::string text = frame();
    io.KeyCtrl = false;
    return text;
}

std::string PanelDriver::double_click(const std::string& name) {
    move_onto(name);
    ImGuiIO& io = ImGui::GetIO();
    std::string text;
    // Four frames of 1/60 s: well within ImGui's double-click time.
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        text = frame();
    }
    return text;
}

std::string PanelDriver::drag(const std::string& name, float dx) {
    move_onto(name);
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    constexpr float pixels_per_frame = 5.0f;
    // The last step is cut to what remains: a dx of 12 moves by 5, 5 and 2, a dx of -12 by the
    // same steps leftwards, and 0 not at all.
    for (float moved = 0.0f; std::abs(moved) < std::abs(dx);) {
        const float step = std::clamp(dx - moved, -pixels_per_frame, pixels_per_frame);
        io.MousePos.x += step;
        moved += step;
        frame();
    }
    io.MouseDown[0] = false;
    return frame();
}

std::string PanelDriver::press(ImGuiKey key, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[key] = true;
    std::string text = frame();
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    // This frame lets ImGui see the key up; without it, a second press of the same key would look
    // like one long hold.
    frame();
    return text;
}

std::string PanelDriver::type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    return frame();
}

std::string PanelDriver::select_all_and_type(const std::string& text) {
    press(ImGuiKey_A, true);
    // Typing no characters would leave the selected text in place, so an empty text deletes it
    // instead.
    if (text.empty()) return press(ImGuiKey_Backspace);
    return type(text);
}

std::string PanelDriver::type_into(const std::string& name, const std::string& text) {
    click(name);
    return select_all_and_type(text);
}

std::string PanelDriver::type_into_number_box(const std::string& name, const std::string& text) {
    double_click(name);
    return select_all_and_type(text);
}

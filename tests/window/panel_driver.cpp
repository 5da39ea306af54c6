#include "panel_driver.h"

#include <gtest/gtest.h>

#include "panel/panel.h"

PanelDriver::PanelDriver() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(640.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    mosaiko::panel::set_item_probe([this](std::string_view name, const mosaiko::panel::ItemRecord& record) {
        items_.insert_or_assign(std::string(name), record);
    });
}

PanelDriver::~PanelDriver() {
    mosaiko::panel::set_item_probe(nullptr);
    ImGui::DestroyContext();
}

std::string PanelDriver::frame() {
    items_.clear();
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

std::string PanelDriver::click(const std::string& name, float at_x) {
    if (!drawn(name)) frame();
    const mosaiko::panel::ItemRecord& where = item(name);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(where.min_x + (where.max_x - where.min_x) * at_x, (where.min_y + where.max_y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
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
    frame();
    return text;
}

std::string PanelDriver::type_into(const std::string& name, const std::string& text) {
    click(name);
    press(ImGuiKey_A, true);
    if (text.empty()) return press(ImGuiKey_Backspace);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    return frame();
}

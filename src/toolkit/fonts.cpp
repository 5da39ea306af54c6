#include "toolkit/fonts.h"

#include <imgui.h>

#include <filesystem>

namespace mosaiko::toolkit {

namespace {

constexpr float body_size = 15.0f;
constexpr float heading_size = 21.0f;
constexpr float monospace_size = 14.0f;

constexpr const char* dejavu_folder = "/usr/share/fonts/truetype/dejavu/";

ImFont* load(const char* file, float size) {
    ImGuiIO& io = ImGui::GetIO();
    const std::filesystem::path path = std::filesystem::path(dejavu_folder) / file;
    std::error_code ignored;
    // ImGui asserts on a missing file, so look first.
    if (std::filesystem::is_regular_file(path, ignored))
        if (ImFont* font = io.Fonts->AddFontFromFileTTF(path.c_str(), size)) return font;
    ImFontConfig config;
    config.SizePixels = size;
    return io.Fonts->AddFontDefault(&config);
}

}  // namespace

Fonts load_fonts(float scale) {
    // The first font added is the body font: ImGui uses it unless told otherwise.
    load("DejaVuSans.ttf", body_size * scale);
    Fonts fonts;
    fonts.heading = load("DejaVuSans-Bold.ttf", heading_size * scale);
    fonts.monospace = load("DejaVuSansMono.ttf", monospace_size * scale);
    return fonts;
}

}  // namespace mosaiko::toolkit

#include "panel/settings_sliders.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "panel/item_probe.h"

namespace mosaiko::panel {

namespace {

constexpr float number_box_width = 56.0f;

// How much a number box changes per pixel that the mouse is dragged across it: fine enough to hit
// any value, and the whole range within a few screen widths (Shift speeds up, Alt slows down).
constexpr float thumbnail_size_per_pixel = 1.0f;
constexpr float quality_per_pixel = 0.1f;

// Grows with the font, so that four digits fit on HiDPI screens too.
float number_box_width_now() { return number_box_width * ImGui::GetFontSize() / 15.0f; }

// Slider, number box and label share one line; the slider takes what the other two leave.
float slider_width(const char* label) {
    const float taken =
        number_box_width_now() + ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().ItemInnerSpacing.x;
    return std::max(ImGui::GetContentRegionAvail().x - taken, 3 * ImGui::GetFrameHeight());
}

}  // namespace

bool thumbnail_size_from_edit(double edited, std::uint32_t& field) {
    if (std::isnan(edited)) return false;
    const double clamped = std::clamp(edited, double(min_thumbnail_size), double(max_thumbnail_size));
    // Steps of 1 from the lower end: the nearest whole number.
    field = static_cast<std::uint32_t>(std::round(clamped));
    return true;
}

bool quality_from_edit(double edited, float& field) {
    if (std::isnan(edited)) return false;
    field = static_cast<float>(std::clamp(edited, double(min_quality), double(max_quality)));
    return true;
}

void thumbnail_size_slider(std::uint32_t& thumbnail_size) {
    constexpr const char* label = "Thumbnail size";
    // The widgets edit copies, so that merely drawing them can never change the field.
    int slider_value = static_cast<int>(std::min<std::uint32_t>(thumbnail_size, max_thumbnail_size));
    ImGui::SetNextItemWidth(slider_width(label));
    if (ImGui::SliderInt("##thumbnail_size_slider", &slider_value, int(min_thumbnail_size), int(max_thumbnail_size),
                         "%d", ImGuiSliderFlags_AlwaysClamp))
        thumbnail_size_from_edit(slider_value, thumbnail_size);
    record_item("thumbnail_size_slider");

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    // A signed copy: a typed "-20" must clamp to the lower end, not wrap around to a huge size.
    int box_value = static_cast<int>(std::min<std::uint32_t>(thumbnail_size, max_thumbnail_size));
    ImGui::SetNextItemWidth(number_box_width_now());
    if (ImGui::DragInt("##thumbnail_size_box", &box_value, thumbnail_size_per_pixel, int(min_thumbnail_size),
                       int(max_thumbnail_size), "%d", ImGuiSliderFlags_AlwaysClamp))
        thumbnail_size_from_edit(box_value, thumbnail_size);
    record_item("thumbnail_size_box");

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(label);
}

void quality_slider(float& quality) {
    constexpr const char* label = "Quality";
    float slider_value = quality;
    ImGui::SetNextItemWidth(slider_width(label));
    // The quality has no step: the format only decides what is shown.
    if (ImGui::SliderFloat("##quality_slider", &slider_value, min_quality, max_quality, "%.1f",
                           ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat))
        quality_from_edit(slider_value, quality);
    record_item("quality_slider");

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    float box_value = quality;
    ImGui::SetNextItemWidth(number_box_width_now());
    if (ImGui::DragFloat("##quality_box", &box_value, quality_per_pixel, min_quality, max_quality, "%.1f",
                         ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat))
        quality_from_edit(box_value, quality);
    record_item("quality_box");

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::TextUnformatted(label);
}

}  // namespace mosaiko::panel

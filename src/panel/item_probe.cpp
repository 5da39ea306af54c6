/*
 * Keeps one probe for the whole process and hands it the rectangle and state of ImGui's last item.
 */
#include "panel/item_probe.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace mosaiko::panel {

namespace {
ItemProbe the_probe;
}

void set_item_probe(ItemProbe probe) { the_probe = std::move(probe); }

void record_item(std::string_view name) {
    if (!the_probe) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // ImGui sets this flag on items drawn inside BeginDisabled(true).
    const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    the_probe(name, ItemRecord{min.x, min.y, max.x, max.y, enabled});
}

}  // namespace mosaiko::panel

/*
 * Draws four rows into a two-column table that the caller must already have begun: buttons and
 * labels on the left, values on the right. It keeps no state between frames, so choices and edits
 * go straight into the caller's variables.
 */
#include "panel/folder_grid.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "files/counted.h"
#include "panel/count_entries.h"
#include "panel/item_probe.h"

namespace mosaiko::panel {

namespace {

void text_editor(const char* id, std::string& text) {
    // Applies to the next widget only, so it must come before InputText; the tiny negative width
    // stretches the field to the column's right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText(id, &text);
    record_item(id);
}

}  // namespace

void folder_grid(std::optional<std::uint64_t>& found_files, std::string& image_dir, std::string& preview_dir,
                 std::optional<FolderPath>& destination, std::optional<FolderPath>& source,
                 const FolderChooser& choose_folder, const std::optional<std::uint64_t>* found_pictures) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // The click is held in a variable so that the button is recorded before the chooser blocks
    // this frame.
    const bool source_clicked = ImGui::Button("Select source");
    record_item("Select source");
    if (source_clicked) {
        source = choose_folder();
        // A cancelled choice keeps the count of the folder chosen before.
        if (source)
            if (const auto count = count_entries(*source)) found_files = count;
    }
    ImGui::TableSetColumnIndex(1);
    // An album site counts the pictures of the whole tree, which is what its job makes.
    if (found_pictures != nullptr) {
        // An empty picture count leaves the cell blank instead of falling back to the file count.
        if (*found_pictures) ImGui::TextUnformatted(("Found " + counted(**found_pictures, "picture")).c_str());
    } else if (found_files) {
        ImGui::Text("Found %llu files", static_cast<unsigned long long>(*found_files));
    }

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    const bool destination_clicked = ImGui::Button("Select destination");
    record_item("Select destination");
    if (destination_clicked) destination = choose_folder();
    ImGui::TableSetColumnIndex(1);
    // Goes through "%s" because a folder's name may itself contain a percent sign.
    if (destination) ImGui::TextWrapped("%s", destination->c_str());

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Lowers the label to line up with the framed text field beside it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Image path");
    ImGui::TableSetColumnIndex(1);
    text_editor("##image_dir", image_dir);

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Preview path");
    ImGui::TableSetColumnIndex(1);
    text_editor("##preview_dir", preview_dir);
}

}  // namespace mosaiko::panel

#pragma once

// The grid of the panel's folder rows: choosing the source and the destination, and naming the two
// output folders.

#include <cstdint>
#include <optional>
#include <string>

#include "panel/folder_chooser.h"
#include "state/store.h"

namespace mosaiko::panel {

// The two folder buttons with what they found, and the editors of the two output folder names.
// Drawn inside the panel's "options" grid; ends each of its four rows.
void folder_grid(std::optional<std::uint64_t>& found_files, std::string& image_dir, std::string& preview_dir,
                 std::optional<FolderPath>& destination, std::optional<FolderPath>& source,
                 const FolderChooser& choose_folder, const std::optional<std::uint64_t>* found_pictures = nullptr);

}  // namespace mosaiko::panel

#pragma once

#include <optional>

#include "state/store.h"

namespace mosaiko::panel {

// The desktop's native folder chooser, through GTK 3. Blocks until the dialog is closed.
std::optional<FolderPath> choose_folder_with_gtk();

}  // namespace mosaiko::panel
